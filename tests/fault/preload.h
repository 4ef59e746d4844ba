// Runs of revstore with the system-call shim (tests/fault/shim) preloaded,
// and runs that the shim holds at one call until the test releases them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "tests/support/hang_guard.h"
#include "tests/support/run.h"

namespace fault_test {

// The environment that preloads the shim, with the shim's own variables.
// A sanitized revstore wants its runtime first in the library list; the
// shim needs no part of it.
std::map<std::string, std::string>
preload(const std::map<std::string, std::string> &vars);

std::string read_text(const std::filesystem::path &path);

using HangGuard = ts::HangGuard;

// A revstore run in its own thread.
class BackgroundRun {
public:
    BackgroundRun(const ts::TempStore &store, const std::vector<std::string> &args,
                  const std::string &input, const std::map<std::string, std::string> &env);
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun &) = delete;
    BackgroundRun &operator=(const BackgroundRun &) = delete;

    bool ended();
    // Waits for the end of the run.
    const ts::Result &result();

private:
    ts::Result result_;
    bool ended_ = false;
    std::mutex mutex_;
    std::thread thread_;
};

// A revstore run stopped by the shim at its first use of call ("stat",
// "link", "unlink") on a name under crls/ until the test releases it.
class HeldRun {
public:
    HeldRun(const ts::TempStore &store, const std::vector<std::string> &args,
            const std::string &call, const std::string &input = "");
    ~HeldRun();
    HeldRun(const HeldRun &) = delete;
    HeldRun &operator=(const HeldRun &) = delete;

    // Waits until the run has reached the call and gives its process id;
    // 0 when the run ended without reaching it.
    pid_t wait_until_held();
    void release();
    const ts::Result &result() { return run_->result(); }

private:
    std::filesystem::path dir_;
    std::unique_ptr<BackgroundRun> run_;
};

// A revstore run whose arrival at the directory lock the shim tells: once
// it has arrived, it takes its turn after any run that holds the lock now.
class LoggedRun {
public:
    LoggedRun(const ts::TempStore &store, const std::vector<std::string> &args,
              const std::string &input = "");

    // Waits until the run has come to the lock or has ended.
    void wait_for_lock_or_end();
    const ts::Result &result() { return run_->result(); }

private:
    std::filesystem::path log_;
    std::unique_ptr<BackgroundRun> run_;
};

} // namespace fault_test
