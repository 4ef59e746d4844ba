#include "platform/store/mapped.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace certlib {

namespace {

struct Range {
    uintptr_t begin;
    uintptr_t end;
    std::atomic<bool> *faulted;  // lock-free, so the handler may set it
};
static_assert(std::atomic<bool>::is_always_lock_free);

// Written outside the handler only; a fault never comes while it changes,
// since nothing maps or unmaps while reading mapped bytes.
std::vector<Range> ranges;
bool handler_installed = false;
uintptr_t page_size = 0;  // looked up before the handler can run

void on_sigbus(int sig, siginfo_t *info, void *)
{
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    auto ours = std::find_if(ranges.begin(), ranges.end(), [&](const Range &r) {
        return address >= r.begin && address < r.end;
    });
    if (ours != ranges.end()) {
        ours->faulted->store(true, std::memory_order_relaxed);
        void *at = reinterpret_cast<void *>(address & ~(page_size - 1));
        if (mmap(at, page_size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0) !=
            MAP_FAILED)
            return;
    }
    // Not a stored file's page: the fault is a real one.
    signal(sig, SIG_DFL);
}

void install_handler()
{
    if (handler_installed)
        return;
    page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    handler_installed = sigaction(SIGBUS, &action, nullptr) == 0;
}

} // namespace

const unsigned char *map_stored(int fd, size_t size, std::atomic<bool> &faulted)
{
    install_handler();
    if (!handler_installed || size == 0)
        return nullptr;
    void *address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED)
        return nullptr;
    const auto begin = reinterpret_cast<uintptr_t>(address);
    ranges.push_back(Range{begin, begin + size, &faulted});
    return static_cast<const unsigned char *>(address);
}

void unmap_stored(const unsigned char *data, size_t size)
{
    const auto begin = reinterpret_cast<uintptr_t>(data);
    std::erase_if(ranges, [&](const Range &r) { return r.begin == begin; });
    munmap(const_cast<unsigned char *>(data), size);
}

} // namespace certlib
