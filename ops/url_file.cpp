#include "ops/url_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ops/dir_failure.h"
#include "ops/link_rule.h"
#include "ops/replaced_file.h"
#include "platform/certlib.h"
#include "platform/store/crl_dir.h"
#include "platform/values/fd.h"
#include "runtime/diag.h"

namespace {

// Far beyond any list of URLs a person keeps; what is larger is no such
// list, and is not read whole.
constexpr off_t size_limit = off_t{16} << 20;

void report(const char *format, const std::string &path, const char *why)
{
    std::fprintf(stderr, _(format), path.c_str(), why);
    std::fputc('\n', stderr);
}

// Whoever may read the store may read the file; a URL with a user or a
// password in it is for the store's owner alone.
mode_t mode_for(const std::string &url)
{
    const size_t scheme = url.find("://");
    const size_t host_end = url.find_first_of("/?#", scheme == std::string::npos ? 0 : scheme + 3);
    const size_t at = url.rfind('@', host_end);
    return scheme != std::string::npos && at != std::string::npos && at > scheme ? 0600 : 0644;
}

std::vector<url_line> lines_of(const std::string &text);

// A list that holds a password is the caller's alone, whatever mode it had.
bool secret(const std::string &text)
{
    for (const url_line &line : lines_of(text))
        if (mode_for(line.text) == 0600)
            return true;
    return false;
}

// The file's bytes; empty where it does not exist.  False after a message
// when it cannot be read.  Never through another user's link: a link to
// a file of root's that another user planted would have root read it.
bool read_whole(const std::string &path, std::string &text)
{
    text.clear();
    std::string real;
    if (!followed_path(path, link_rule::callers_own, real)) {
        report(N_("revstore: cannot read %s: %s"), path,
               errno == EACCES ? _("a symbolic link on the way is another user's; not followed")
                               : std::strerror(errno));
        return false;
    }
    // O_NONBLOCK: a FIFO under the name must not stall a cron job.
    unique_fd fd(open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return true;
        report(N_("revstore: cannot read %s: %s"), path, std::strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        report(N_("revstore: cannot read %s: %s"), path, std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        report(N_("revstore: cannot read %s: %s"), path, _("not a regular file"));
        return false;
    }
    if (st.st_size > size_limit) {
        report(N_("revstore: cannot read %s: %s"), path, std::strerror(EFBIG));
        return false;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            report(N_("revstore: cannot read %s: %s"), path, std::strerror(errno));
            return false;
        }
        if (n == 0) {
            // One written by hand, or by a version that kept the mode.
            if (st.st_uid == geteuid() && (st.st_mode & 077) && secret(text))
                (void)fchmod(fd.get(), 0600);
            return true;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > static_cast<size_t>(size_limit)) {
            report(N_("revstore: cannot read %s: %s"), path, std::strerror(EFBIG));
            return false;
        }
    }
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<url_line> lines_of(const std::string &text)
{
    std::vector<url_line> lines;
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        number++;
        size_t first = at, last = end;
        while (first < last && blank(text[first]))
            first++;
        while (last > first && blank(text[last - 1]))
            last--;
        if (first < last && text[first] != '#')
            lines.push_back({number, text.substr(first, last - first)});
        at = end + 1;
    }
    return lines;
}

} // namespace

std::string url_file_path()
{
    std::string dir = certlib_store_dir();
    return (dir == "/" ? "" : dir) + "/refresh-urls";
}

bool read_url_file(std::vector<url_line> &lines)
{
    std::string text;
    if (!read_whole(url_file_path(), text))
        return false;
    lines = lines_of(text);
    return true;
}

bool remember_url(const std::string &url)
{
    const std::string path = url_file_path();
    CrlDir dir;
    if (!dir.lock()) {
        report_crl_dir({false, errno});
        return false;
    }
    std::string text;
    if (!read_whole(path, text))
        return false;
    for (const url_line &line : lines_of(text))
        if (line.text == url)
            return true;
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += url;
    text += '\n';
    ReplacedFile file;
    // Whoever may plant a link in the store must not make an add write
    // the file it leads to.
    if (!file.open(path, mode_for(url), false) ||
        (secret(text) && fchmod(file.fd(), 0600) != 0) ||
        !write_all(file.fd(), {reinterpret_cast<const unsigned char *>(text.data()),
                               text.size()}) ||
        !file.replace()) {
        report(N_("revstore: cannot write %s: %s"), path, std::strerror(errno));
        return false;
    }
    return true;
}
