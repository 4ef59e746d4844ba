#include "ops/outfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/certlib.h"

namespace {

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string directory_part(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The target of the link at path, or an empty text.
std::string link_target(const std::string &path)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

// The path that opening name reaches, its last component's links followed
// to their end; as many as the kernel follows before it gives up.
std::string final_path(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        const std::string target = link_target(path);
        if (target.empty())
            return path;
        path = target[0] == '/' ? target : directory_part(path) + "/" + target;
    }
    return path;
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
