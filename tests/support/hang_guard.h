// A watchdog for tests whose runs could hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ts {

// Ends the test program with a message when the guarded part outlasts its
// limit: a run that never ends (a lock never given back, say) fails the
// suite at once instead of stalling it.
class HangGuard {
public:
    explicit HangGuard(std::chrono::seconds limit);
    ~HangGuard();
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watcher_;
};

} // namespace ts
