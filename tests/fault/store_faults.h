// The failures injected into storing a CRL in a slot (tests/fault/shim),
// each with the message that reports it, for every way of storing one.
#pragma once

#include <string>
#include <vector>

namespace fault_test {

struct StoreFault {
    const char *fault;
    std::string err;  // a regular expression of the whole standard error
};

inline std::vector<StoreFault> store_faults()
{
    // Writing names the directory; getting at it is the database's.
    const std::string directory = "^/.*/crls: ";
    const std::string database = "^Unable to open CRL database\\.: ";
    return {
        {"write-short", directory + "No space left on device\n$"},
        {"write-enospc", directory + "No space left on device\n$"},
        {"write-edquot", directory + "Disk quota exceeded\n$"},
        {"write-zero", directory + "Input/output error\n$"},
        {"fsync-eio", directory + "Input/output error\n$"},
        {"close-eio", directory + "Input/output error\n$"},
        {"open-eacces", database + "Permission denied\n$"},
        {"open-enospc", database + "No space left on device\n$"},
        {"link-eio", database + "Input/output error\n$"},
        {"link-emlink", database + "Too many links\n$"},
        {"flock-enolck", database + "No locks available\n$"},
    };
}

} // namespace fault_test
