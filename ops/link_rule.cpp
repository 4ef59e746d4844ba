#include "ops/link_rule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

std::string link_target_of(const std::string &link)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

void push_front_parts(std::deque<std::string> &parts, const std::string &path)
{
    std::vector<std::string> split;
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > at)
            split.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    parts.insert(parts.begin(), split.begin(), split.end());
}

// The kernel's rule (fs/namei.c, may_follow_link): the follower's own
// links and the directory owner's are followed in a shared sticky
// directory, no one else's.
bool may_follow(const struct stat &link, const struct stat &dir, link_rule rule)
{
    const uid_t me = geteuid();
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    if (shared && link.st_uid != me && link.st_uid != dir.st_uid)
        return false;
    return rule == link_rule::protected_symlinks || link.st_uid == me || link.st_uid == 0;
}

// A link of /proc that names no path ("pipe:[4711]": /dev/stdout into a
// pipe) leads where only the kernel can follow it: to an open file.
bool opaque_proc_link(const std::string &dir, const std::string &target)
{
    constexpr long proc_magic = 0x9fa0;  // PROC_SUPER_MAGIC
    struct statfs fs;
    return target[0] != '/' && target.find(':') != std::string::npos &&
           statfs(dir.empty() ? "/" : dir.c_str(), &fs) == 0 &&
           static_cast<long>(fs.f_type) == proc_magic;
}

std::string parent_of(const std::string &done)
{
    if (done.empty())
        return done;  // the root is its own parent
    if (done == "." || done.ends_with("/..") || done == "..")
        return done + "/..";
    const size_t slash = done.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return done.substr(0, slash);  // "" is the root
}

} // namespace

bool followed_path(const std::string &path, link_rule rule, std::string &out,
                   std::string *refused_link)
{
    std::deque<std::string> parts;
    push_front_parts(parts, path);
    // The resolved part so far: "" for the root, "." for the working
    // directory, and names without links after either.
    std::string done = !path.empty() && path[0] == '/' ? "" : ".";
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            done = parent_of(done);
            continue;
        }
        const std::string next = done + "/" + part;
        struct stat st;
        if (lstat(next.c_str(), &st) != 0) {
            // What is not there is for the open (or the making) to report.
            if (errno != ENOENT && errno != ENOTDIR)
                return false;
            done = next;
            for (const std::string &rest : parts)
                done += "/" + rest;
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        struct stat dir;
        if (stat(done.empty() ? "/" : done.c_str(), &dir) != 0)
            return false;
        if (!may_follow(st, dir, rule)) {
            if (refused_link)
                *refused_link = next;
            errno = EACCES;
            return false;
        }
        if (++links > 40) {
            errno = ELOOP;
            return false;
        }
        const std::string target = link_target_of(next);
        if (target.empty())
            return false;
        if (opaque_proc_link(done, target)) {
            done = next;
            for (const std::string &rest : parts)
                done += "/" + rest;
            break;
        }
        push_front_parts(parts, target);
        if (target[0] == '/')
            done = "";
    }
    out = done.empty() ? "/" : done;
    return true;
}

unique_fd open_directory_without_links(const std::string &path)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    unique_fd at(open(!path.empty() && path[0] == '/' ? "/" : ".", flags));
    for (size_t start = 0; at && start < path.size();) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        at = unique_fd(openat(at.get(), part.c_str(), flags));
    }
    return at;
}
