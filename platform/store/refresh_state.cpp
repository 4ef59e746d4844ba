#include "platform/store/refresh_state.h"

#include <fcntl.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/crl_dir.h"
#include "platform/store/scratch.h"
#include "platform/store/warn.h"

namespace {

// Far beyond the records of the web PKI's few thousand URLs.
constexpr off_t size_limit = off_t{16} << 20;
// Longer than any validator a server sends; what is longer is not kept.
constexpr size_t field_limit = 1024;
// A record not heard of for this long is dropped: its URL is no longer
// fetched, and the file must not grow without end.
constexpr int64_t kept_for = int64_t{90} * 24 * 60 * 60;

const char scratch_prefix[] = ".refresh-state.";

void not_believed(const std::string &path, const char *why)
{
    certlib::warn(gettext("revstore: %s: not believed: %s"), path.c_str(), why);
}

bool digits(std::string_view text, size_t most)
{
    if (text.size() > most)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool hex_digest(std::string_view text)
{
    if (text.empty())
        return true;
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::vector<std::string_view> split(std::string_view line, char by)
{
    std::vector<std::string_view> parts;
    for (size_t at = 0;;) {
        const size_t end = line.find(by, at);
        parts.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos)
            return parts;
        at = end + 1;
    }
}

std::optional<std::pair<std::string, url_record>> parse_line(std::string_view line)
{
    const std::vector<std::string_view> f = split(line, '\t');
    if (f.size() != 6 || f[0].empty() || !refresh_state_field_ok(f[0], false) ||
        !refresh_state_field_ok(f[1], false) || !refresh_state_field_ok(f[2], true) ||
        f[3].empty() || !digits(f[3], 12) || !digits(f[4], 12) || !hex_digest(f[5]) ||
        f[4].empty() != f[5].empty())
        return std::nullopt;
    url_record r{std::string(f[1]), std::string(f[2]), 0, std::string(f[4]), std::string(f[5])};
    std::from_chars(f[3].data(), f[3].data() + f[3].size(), r.said_at);
    return std::pair{std::string(f[0]), std::move(r)};
}

// Whose state a run takes: its own, and for root also that of the owner
// of crls/, the refresh service's user, whose runs keep the state of the
// store they refresh; root's writes give the file to that user, as its
// adds give it their CRLs, so that the state stays one user's.
struct StateOwner {
    uid_t uid;
    gid_t gid;
};

StateOwner state_owner()
{
    struct stat st;
    if (geteuid() == 0 && stat(certlib_crls_dir(), &st) == 0)
        return {st.st_uid, st.st_gid};
    return {geteuid(), getegid()};
}

// The file's bytes; none, after a warning unless quiet, where it is not to
// be believed, and none without one where there is no file.
std::optional<std::string> read_file(const std::string &path, bool quiet)
{
    auto refuse = [&](const char *why) -> std::optional<std::string> {
        if (!quiet)
            not_believed(path, why);
        return std::nullopt;
    };
    // O_NOFOLLOW: what a link leads to is somebody else's; O_NONBLOCK: a
    // FIFO under the name must not stall a cron job.
    unique_fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT ? std::nullopt : refuse(std::strerror(errno));
    struct stat st;
    if (fstat(fd.get(), &st) != 0)
        return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(gettext("not a regular file"));
    // Whoever else may write it could make every answer "not modified".
    if (st.st_uid != geteuid() && st.st_uid != state_owner().uid)
        return refuse(gettext("owned by another user"));
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refuse(gettext("writable by others"));
    if (st.st_size > size_limit)
        return refuse(std::strerror(EFBIG));
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(std::strerror(errno));
        if (n == 0)
            return text;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > static_cast<size_t>(size_limit))
            return refuse(std::strerror(EFBIG));
    }
}

url_records read_records(bool quiet)
{
    const std::string path = refresh_state_path();
    const std::optional<std::string> text = read_file(path, quiet);
    if (!text)
        return {};
    std::optional<url_records> records = parse_refresh_state(*text);
    if (!records) {
        if (!quiet)
            not_believed(path, gettext("not a refresh state file of revstore"));
        return {};
    }
    return std::move(*records);
}

bool write_text(const std::string &path, const std::string &text)
{
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    certlib::remove_stale_scratch_in(dir, scratch_prefix);
    ScratchFile file;
    unsigned next = 0;
    // Its URLs may hold passwords, as the URL list's may: the owner's alone.
    if (!certlib::create_scratch_in(dir, scratch_prefix, 0600, file, next))
        return false;
    const StateOwner owner = state_owner();
    if (owner.uid != geteuid() && fchown(file.file.get(), owner.uid, owner.gid) != 0)
        errno = 0;  // root's then: the owner's runs do without it
    bool written = write_all(file.file.get(), {reinterpret_cast<const unsigned char *>(text.data()),
                                               text.size()}) &&
                   fsync(file.file.get()) == 0;
    if (written && rename(file.path.c_str(), path.c_str()) == 0) {
        const unique_fd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (d)
            fsync(d.get());
        return true;
    }
    const int err = errno;
    unlink(file.path.c_str());
    errno = err;
    return false;
}

} // namespace

bool refresh_state_field_ok(std::string_view text, bool allow_blank)
{
    if (text.size() > field_limit)
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < (allow_blank ? 0x20 : 0x21) ||
            static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

std::optional<url_records> parse_refresh_state(std::string_view text)
{
    std::vector<std::string_view> lines = split(text, '\n');
    if (lines.empty() || lines.front() != refresh_state_header || !lines.back().empty())
        return std::nullopt;
    url_records records;
    for (size_t i = 1; i + 1 < lines.size(); i++) {
        auto record = parse_line(lines[i]);
        if (!record)
            return std::nullopt;
        records.insert_or_assign(std::move(record->first), std::move(record->second));
    }
    return records;
}

std::string format_refresh_state(const url_records &records)
{
    std::string text = refresh_state_header;
    text += '\n';
    for (const auto &[url, r] : records) {
        for (std::string_view field : {std::string_view(url), std::string_view(r.etag),
                                       std::string_view(r.last_modified)}) {
            text += field;
            text += '\t';
        }
        text += std::to_string(r.said_at) + '\t' + r.slot + '\t' + r.sha256 + '\n';
    }
    return text;
}

std::string refresh_state_path()
{
    const std::string dir = certlib_store_dir();
    return (dir == "/" ? "" : dir) + "/refresh-state";
}

url_records read_refresh_state() { return read_records(false); }

bool write_refresh_state(const url_records &changed)
{
    const std::string path = refresh_state_path();
    CrlDir dir;
    if (!dir.lock()) {
        certlib::warn(gettext("revstore: cannot write %s: %s"), path.c_str(),
                      std::strerror(errno));
        return false;
    }
    // What other runs wrote meanwhile stays; a file not believed is
    // replaced.
    url_records all = read_records(true);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    std::erase_if(all, [&](const auto &r) { return r.second.said_at < now - kept_for; });
    for (const auto &[url, r] : changed)
        all.insert_or_assign(url, r);
    if (!write_text(path, format_refresh_state(all))) {
        certlib::warn(gettext("revstore: cannot write %s: %s"), path.c_str(),
                      std::strerror(errno));
        return false;
    }
    return true;
}
