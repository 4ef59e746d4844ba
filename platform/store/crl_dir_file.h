// One file of the CRL directory: where a slot's file lies, and by what a
// later step knows that a file is still the one that was read.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/certlib.h"

namespace certlib {

// The path of the slot's file: the CRL directory's path and the slot.
std::string slot_path(std::string_view slot);

// Keeps the identity of the file read for the CRL: its device, inode and
// modification time; datalen is its size.
void keep_identity(crl_entry &e, const struct stat &st);

// True when st is the file that was read for the CRL: the same device,
// inode, size and modification time.  The size and the time tell a new
// file that got the freed inode number from the one that was read.
bool is_file_read(const crl_entry &e, const struct stat &st);

} // namespace certlib
