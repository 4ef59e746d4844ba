#include "report/sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "platform/values/fd.h"

sink::destination sink::appending_to(std::string &text)
{
    return {[](void *to, const char *bytes, size_t length) {
                static_cast<std::string *>(to)->append(bytes, length);
            },
            &text};
}

sink::sink() : line_mode_(isatty(STDOUT_FILENO) == 1) {}

sink::~sink() { flush(); }

void sink::write_long(const char *bytes, size_t length)
{
    while (length != 0) {
        if (used_ == capacity)
            drain();
        const size_t part = std::min(length, capacity - used_);
        copy(bytes, part);
        bytes += part;
        length -= part;
    }
}

bool sink::flush()
{
    drain();
    return error_ == 0;
}

sink::destination sink::redirect(destination to)
{
    drain();
    const destination before = to_;
    to_ = to;
    return before;
}

void sink::drain()
{
    if (used_ == 0)
        return;
    deliver(bytes_, used_);
    used_ = 0;
}

// A failed write loses its bytes and the run goes on, as with stdio: the
// end of the run reports the first failure (main/main.cpp), and later bytes
// are written all the same.  errno is the caller's, whatever happens here.
void sink::deliver(const char *bytes, size_t length)
{
    if (to_.write) {
        to_.write(to_.context, bytes, length);
        return;
    }
    const int saved = errno;
    if (!write_all(STDOUT_FILENO, {reinterpret_cast<const unsigned char *>(bytes), length}) &&
        error_ == 0)
        error_ = errno != 0 ? errno : EIO;
    errno = saved;
}
