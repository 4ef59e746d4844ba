// The store's messages on standard error.
#pragma once

namespace certlib {

// Prints the format (already looked up in the catalogue), filled in and
// escaped as xtk_escape_text does, and a line end on standard error.
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace certlib
