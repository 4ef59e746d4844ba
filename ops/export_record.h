// The record that --export-hashed keeps in its directory of the files it
// wrote there, so that a later export removes those and no others: a
// hashed directory may hold the system's own hash links beside them.
#pragma once

#include <optional>
#include <set>
#include <string>

// The hidden name of the record in the directory.
inline constexpr char export_record_name[] = ".revstore-exported";

// The names that the record in the directory (open as dir_fd) holds;
// none where there is no record, or where it is not the caller's own
// regular file in the record's form (then nothing in it is believed).
std::optional<std::set<std::string>> read_export_record(int dir_fd);

// Replaces the record with the names: written under scratch (a new name
// in the directory, of the caller's choosing), synced and renamed.  False,
// with errno set, where it could not be; the old record stays then.
bool write_export_record(int dir_fd, const std::string &scratch,
                         const std::set<std::string> &names);
