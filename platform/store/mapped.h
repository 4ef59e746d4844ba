// Large stored files mapped rather than read, so that a listing touches
// only the pages it looks at.  A mapped file that shrinks under the run
// would raise SIGBUS on the pages past its new end; the store's handler
// puts zero pages there instead, which the strict decoders then refuse as
// they refuse any broken CRL, so no reader is killed by a change that
// another process makes to a stored file.
#pragma once

#include <atomic>
#include <cstddef>

namespace certlib {

// Files from this size on are mapped.
inline constexpr size_t map_threshold = size_t{1} << 20;

// A read-only private mapping of the whole file, or null where the system
// refuses one (the caller then reads the file).  faulted is set when a page
// of it had to be made zeros: what it holds from then on is not the file.
// It must stay where it is until the mapping goes.
const unsigned char *map_stored(int fd, size_t size, std::atomic<bool> &faulted);
void unmap_stored(const unsigned char *data, size_t size);

} // namespace certlib
