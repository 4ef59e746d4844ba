// Reading one stored file whole, without blocking on what is no file.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "platform/store/store_state.h"

namespace certlib {

// The outcome of reading a stored file.
struct Read {
    enum { ok, not_a_file, too_big, failed } result;
    int error = 0;  // the system error of failed
};

// Reads the file at path (a symbolic link is followed) whole into bytes, or
// maps it when it is large, and its identity into st.  Only a regular file is opened for reading, and so
// that a FIFO or device put in its place meanwhile cannot block; anything
// else is not_a_file.  A file of more than limit bytes (also one that grows
// past it while read) is too_big and is not kept.
// listed_regular says that the directory listed the name as a regular
// file, which spares looking at it before it is opened.
Read read_stored_file(const std::string &path, size_t limit, FileBytes &bytes,
                      struct stat &st, bool listed_regular = false);

} // namespace certlib
