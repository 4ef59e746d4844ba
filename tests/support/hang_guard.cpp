/*
 * Starts a thread that sleeps until the destructor sets finished_ and wakes it, or until the limit
 * passes, when it ends the whole process with status 1.
 */
#include "tests/support/hang_guard.h"

#include <cstdio>
#include <cstdlib>

namespace ts {

HangGuard::HangGuard(std::chrono::seconds limit)
    : watcher_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate covers spurious wakeups and a finish set before the wait began.
          if (done_.wait_for(lock, limit, [this] { return finished_; }))
              return;
          std::fprintf(stderr, "test still running after %lld s: hung\n",
                       static_cast<long long>(limit.count()));
          std::_Exit(1);
      })
{
}

HangGuard::~HangGuard()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    done_.notify_one();
    watcher_.join();
}

} // namespace ts
