// The floors of bench/run's write cases: only the file work that the
// case cannot do without, on the same files, so that what stays between
// revstore and the machine shows.
//
//   floor durable DIR SRC   each file of SRC stored in DIR as a durable add
//                           stores one: a scratch file created, written and
//                           fsynced, linked under its slot, unlinked, the
//                           directory fsynced
//   floor batched DIR SRC   the same for all at once: every scratch file
//                           written, one syncfs, each linked and unlinked,
//                           one directory fsync
//   floor export DIR SRC    each file of SRC read, and written to DIR under
//                           a scratch name and renamed to its own
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string &what)
{
    std::perror(what.c_str());
    _exit(1);
}

std::vector<std::string> names(const std::string &dir)
{
    std::vector<std::string> all;
    DIR *d = opendir(dir.c_str());
    if (!d)
        die(dir);
    while (const dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            all.push_back(e->d_name);
    closedir(d);
    return all;
}

std::string slurp(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        die(path);
    std::string bytes;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        bytes.append(buf, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

int create(int dir, const std::string &name)
{
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        die(name);
    return fd;
}

void put(int fd, const std::string &bytes)
{
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        die("write");
}

void store(int dir, const std::vector<std::string> &crls, bool batched)
{
    for (size_t i = 0; i < crls.size(); i++) {
        const std::string scratch = ".add." + std::to_string(i), slot = std::to_string(i);
        const int fd = create(dir, scratch);
        put(fd, crls[i]);
        if (batched) {
            close(fd);
            continue;
        }
        if (fsync(fd) != 0 || linkat(dir, scratch.c_str(), dir, slot.c_str(), 0) != 0 ||
            unlinkat(dir, scratch.c_str(), 0) != 0 || close(fd) != 0 || fsync(dir) != 0)
            die(slot);
    }
    if (!batched)
        return;
    if (syncfs(dir) != 0)
        die("syncfs");
    for (size_t i = 0; i < crls.size(); i++) {
        const std::string scratch = ".add." + std::to_string(i), slot = std::to_string(i);
        if (linkat(dir, scratch.c_str(), dir, slot.c_str(), 0) != 0 ||
            unlinkat(dir, scratch.c_str(), 0) != 0)
            die(slot);
    }
    if (fsync(dir) != 0)
        die("fsync");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor durable|batched|export DIR SRC\n");
        return 2;
    }
    const std::string mode = argv[1], src = std::string(argv[3]) + "/";
    const int dir = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        die(argv[2]);
    if (mode == "export") {
        for (const std::string &name : names(src)) {
            const std::string bytes = slurp(src + name), scratch = "." + name + ".new";
            const int fd = create(dir, scratch);
            put(fd, bytes);
            if (close(fd) != 0 || renameat(dir, scratch.c_str(), dir, name.c_str()) != 0)
                die(name);
        }
        return 0;
    }
    std::vector<std::string> crls;
    for (const std::string &name : names(src))
        crls.push_back(slurp(src + name));
    store(dir, crls, mode == "batched");
    return 0;
}
