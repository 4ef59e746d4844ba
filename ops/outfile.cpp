#include "ops/outfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ops/replaced_file.h"
#include "platform/certlib.h"

namespace {

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct dir_close {
    void operator()(DIR *d) const { closedir(d); }
};

// True when a name of the directory is the file.
bool linked_in(const char *directory, const struct stat &file)
{
    std::unique_ptr<DIR, dir_close> dir(opendir(directory));
    if (!dir)
        return false;
    while (const dirent *e = readdir(dir.get())) {
        struct stat st;
        if (fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && same_file(st, file))
            return true;
    }
    return false;
}

} // namespace

bool in_crl_directory(const char *name)
{
    const char *crls = certlib_crls_dir();
    struct stat dir;
    if (stat(crls, &dir) != 0)
        return false;
    const std::string path = final_path(name);
    // The directory by what it is, not by how it is spelled: "..", links
    // and bind mounts all lead to the same device and inode.
    if (char *real = realpath(directory_part(path).c_str(), nullptr)) {
        struct stat st;
        const bool inside = stat(real, &st) == 0 && same_file(st, dir);
        std::free(real);
        if (inside)
            return true;
    }
    // A file with one name has it outside; only one with more can have
    // another in the directory.
    struct stat file;
    return stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
           file.st_nlink > 1 && linked_in(crls, file);
}
