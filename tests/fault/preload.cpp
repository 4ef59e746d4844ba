/*
 * Runs revstore on threads of their own with the shim preloaded, and follows them through small
 * files in fresh directories under the store's root. The environment tells the shim where those
 * files are; the test polls for what the shim writes there, and creating "go" lets a held run
 * continue. Results are read after the run's thread is joined, so a held run has to be released
 * first or the join waits for the shim to give up.
 */
#include "tests/fault/preload.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fault_test {
namespace fs = std::filesystem;

namespace {

// Long enough for any loaded machine, short of the shim's own two minutes.
constexpr auto patience = std::chrono::seconds(90);

fs::path make_dir(const ts::TempStore &store, const std::string &prefix)
{
    // mkdtemp replaces the six X's in place, so tmpl holds the real path afterwards.
    std::string tmpl = (store.root() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp " + tmpl);
    return tmpl;
}

// Polls until done() or the patience is used up; false then.
template <typename Done>
bool wait_until(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

std::map<std::string, std::string>
preload(const std::map<std::string, std::string> &vars)
{
    const char *asan = std::getenv("ASAN_OPTIONS");
    // An inherited "a=1" becomes "a=1:verify_asan_link_order=0"; unset or empty gives the new
    // option alone.
    std::string options = asan && *asan ? std::string(asan) + ":" : "";
    std::map<std::string, std::string> env = vars;
    env["LD_PRELOAD"] = FAULT_SHIM;
    env["ASAN_OPTIONS"] = options + "verify_asan_link_order=0";
    return env;
}

// A file that does not exist yet reads as "", which lets the pollers call this before the shim has
// written.
std::string read_text(const fs::path &path)
{
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The thread keeps a reference to store, which must outlive this object; the other arguments are
// copied. thread_ is declared last, so the members it writes exist before it starts.
BackgroundRun::BackgroundRun(const ts::TempStore &store,
                             const std::vector<std::string> &args,
                             const std::string &input,
                             const std::map<std::string, std::string> &env)
    : thread_([this, &store, args, input, env] {
          // Runs without the mutex, so that ended() can answer meanwhile.
          ts::Result r = ts::run(store, args, input, env);
          std::lock_guard<std::mutex> lock(mutex_);
          result_ = r;
          ended_ = true;
      })
{
}

BackgroundRun::~BackgroundRun()
{
    if (thread_.joinable())
        thread_.join();
}

bool BackgroundRun::ended()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

const ts::Result &BackgroundRun::result()
{
    // Joining makes the unlocked read of result_ sound; later calls skip it.
    if (thread_.joinable())
        thread_.join();
    return result_;
}

HeldRun::HeldRun(const ts::TempStore &store, const std::vector<std::string> &args,
                 const std::string &call, const std::string &input)
    : dir_(make_dir(store, "hold-")),
      run_(std::make_unique<BackgroundRun>(
          store, args, input,
          preload({{"REVSTORE_HOLD", call}, {"REVSTORE_HOLD_DIR", dir_.string()}})))
{
}

// A run still held goes on, so that its thread can end.
HeldRun::~HeldRun() { release(); }

pid_t HeldRun::wait_until_held()
{
    // The shim writes the process id and a line end into "held".
    std::string held;
    // The line end shows that the id is complete. A timeout also falls through to the 0 below.
    wait_until([&] {
        held = read_text(dir_ / "held");
        return held.find('\n') != std::string::npos || run_->ended();
    });
    if (held.find('\n') == std::string::npos)
        return 0;
    return static_cast<pid_t>(std::stol(held));
}

// The shim checks only that "go" exists, so a second release, as from the destructor, changes
// nothing.
void HeldRun::release() { std::ofstream(dir_ / "go").close(); }

LoggedRun::LoggedRun(const ts::TempStore &store, const std::vector<std::string> &args,
                     const std::string &input)
    : log_(make_dir(store, "wait-") / "log"),
      run_(std::make_unique<BackgroundRun>(
          store, args, input, preload({{"REVSTORE_WAIT_LOG", log_.string()}})))
{
}

void LoggedRun::wait_for_lock_or_end()
{
    bool arrived = wait_until([&] { return run_->ended() || !read_text(log_).empty(); });
    EXPECT_TRUE(arrived) << "the run neither came to the lock nor ended";
}

} // namespace fault_test
