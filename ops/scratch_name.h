// Scratch names that nobody can guess, for the files that a run writes into
// a directory that others may write into too.
#pragma once

#include <cstddef>
#include <string>

// Sixteen hex digits of their own for each name; false, with errno set,
// where the system gives no random bytes.  Whoever may write into the
// directory must not be able to lay a link under the next scratch name.
// The bytes are drawn for many names at once.
class unguessable_names {
public:
    bool next(std::string &text);

private:
    unsigned char random_[256];
    size_t used_ = sizeof random_;
};
