// The CRL directory as the runs that change it hold it: the advisory lock
// that gives them their turns, syncing its entries to disk, and removing a
// CRL whose file is still the one that was read.
#pragma once

#include <string>

#include "platform/certlib.h"
#include "platform/values/fd.h"

// The CRL directory's path as messages name it, without the separator at
// its end.
std::string crl_dir_path();

// Why a change of the CRL directory failed, for the operation to report and
// end the run: the system error, and whether it came from writing a CRL or
// syncing the directory (messages name the directory) or from getting at
// the directory at all (opening or locking it, making a file or a link in
// it: "Unable to open CRL database.").
struct crl_dir_failure {
    bool writing = false;
    int error = 0;
};

// Adds and removes take turns through an exclusive flock() on the directory
// itself, so nothing shows on disk and a killed run leaves no lock behind.
// Runs that only read never take it.
class CrlDir {
public:
    // Opens the directory; where it cannot be opened, lock() fails with
    // the error of opening it.
    CrlDir();
    // Closing the directory releases the lock.
    ~CrlDir();
    CrlDir(const CrlDir &) = delete;
    CrlDir &operator=(const CrlDir &) = delete;

    // Waits until no other run holds the lock; false, with errno set, where
    // the directory is not open or the file system cannot lock.  The caller
    // then ends the run: changing the store unguarded could delete a CRL
    // that another run just stored.
    bool lock();
    // Makes every link and unlink done so far durable; false with errno set.
    bool sync() const;
    // Makes the data of every file written so far durable: the whole file
    // system's, in one call; false with errno set.
    bool sync_files() const;

private:
    unique_fd fd_;
    int open_error_ = 0;
};

// What remove_if_unchanged came to.
enum class slot_removal {
    removed,  // the file that the store read is deleted now
    gone,     // the slot is gone, or another file took it since
    failed,   // errno tells why the check or the deletion failed
};

// Deletes the CRL's file where the slot still holds the file that the store
// read.  A slot that is gone, or that another file took since, held the
// CRL, which is gone either way; a file deleted meanwhile counts as
// removed.  For a run that holds the lock, so that no add refills the slot
// between the check and the deletion.
slot_removal remove_if_unchanged(const crl_entry &crl);
