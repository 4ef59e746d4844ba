// Files replaced whole: the new content goes to a scratch file beside the
// old one, which is renamed over it once the content is complete and
// synced, so that a reader (a server reloading its CRLs, an administrator's
// editor) sees the old file or the new one and never a part, and a
// failure leaves the old one as it was.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/values/fd.h"

// The path that opening path for writing reaches: the symbolic links of its
// last component followed to their end, a dangling one's target included,
// as many as the kernel follows before it gives up.
std::string final_path(std::string path);

// The directory part of a path; "." where it has no slash.
std::string directory_part(const std::string &path);

// True when there is nothing to replace at path, or a regular file (through
// its links): a device, a FIFO or a directory is written in place or not
// at all, never renamed over.
bool replaceable(const std::string &path);

class ReplacedFile {
public:
    ReplacedFile() = default;
    // Removes the scratch file unless it replaced its file.
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile &) = delete;
    ReplacedFile &operator=(const ReplacedFile &) = delete;

    // Creates the scratch file in the directory of the file that path
    // reaches (followed_path with the protected_symlinks rule: EACCES for
    // a link of another user's in a shared sticky directory), with
    // O_CREAT | O_EXCL | O_NOFOLLOW under a name nobody can guess, so that
    // no link planted there beforehand is followed; a link at path itself
    // stays, and the file it leads to is replaced.  Without through_links
    // a link at path is refused (ELOOP): a file of the store's own is not
    // written wherever a link there leads.  First removes the scratch
    // files of killed runs in that directory: the caller's, of this
    // class's names, that no live run holds.  The scratch file gets
    // the mode and, where the run may give them, the owner and group of the
    // file it replaces; new_mode under the umask where there is none.  Until
    // it is renamed or removed, an exit of the run removes it.  False, with
    // errno set, when it cannot be made.
    bool open(const std::string &path, mode_t new_mode = 0644, bool through_links = true);
    int fd() const { return file_.get(); }
    // Syncs the scratch file, renames it over the file and syncs the
    // directory.  False, with errno set, on a failure: before the rename
    // the scratch file is removed and the old file stays; a failed sync of
    // the directory comes after it, and the new file is in place.  With
    // changed, a file that holds the scratch file's bytes already is left
    // as it is (a server watching it sees nothing happen), and *changed
    // says which it was.
    bool replace(bool *changed = nullptr);

private:
    void discard();
    bool holds_the_same() const;

    unique_fd dir_;             // where the file is, opened without links
    std::string name_;          // the file's name in it
    std::string scratch_;       // the scratch file's path, for the exit's removal
    std::string scratch_name_;  // its name in dir_
    unique_fd file_;
};
