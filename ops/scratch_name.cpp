/*
 * Draws 256 random bytes from the kernel at a time and spends eight on each name, so one refill
 * serves 32 names.
 */
#include "ops/scratch_name.h"

#include <sys/random.h>

#include <cerrno>

bool unguessable_names::next(std::string &text)
{
    if (used_ + 8 > sizeof random_) {
        size_t got = 0;
        while (got < sizeof random_) {
            const ssize_t n = getrandom(random_ + got, sizeof random_ - got, 0);
            if (n < 0 && errno != EINTR)
                return false;
            if (n > 0)
                got += static_cast<size_t>(n);
        }
        // Reached only after a full refill; a failed one leaves the pool spent.
        used_ = 0;
    }
    static const char digits[] = "0123456789abcdef";
    text.clear();
    for (size_t i = 0; i < 8; i++) {
        text += digits[random_[used_ + i] >> 4];
        text += digits[random_[used_ + i] & 15];
    }
    used_ += 8;
    return true;
}
