// The CRL directory as the runs that change it hold it: the advisory lock
// that gives them their turns, and syncing its entries to disk.
#pragma once

#include <string>

#include "platform/values/fd.h"

// The CRL directory's path as messages name it, without the separator at
// its end.
std::string crl_dir_path();

// Adds and removes take turns through an exclusive flock() on the directory
// itself, so nothing shows on disk and a killed run leaves no lock behind.
// Runs that only read never take it.
class CrlDir {
public:
    // Opens the directory; a failure ends the run, reported through perror
    // with "Unable to open CRL database.".
    CrlDir();
    // Closing the directory releases the lock.
    ~CrlDir();
    CrlDir(const CrlDir &) = delete;
    CrlDir &operator=(const CrlDir &) = delete;

    // Waits until no other run holds the lock; false, with errno set, where
    // the file system cannot lock.  The caller then ends the run: changing
    // the store unguarded could delete a CRL that another run just stored.
    bool lock();
    void unlock();
    // Makes every link and unlink done so far durable; false with errno set.
    bool sync() const;

private:
    unique_fd fd_;
};
