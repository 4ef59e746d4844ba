// The cache file: a header naming its kind and the build that wrote it,
// then one record per file in the order the files are asked for, each
// with its length and a checksum of its own, so that a record is believed
// whole or not at all.  Nothing in it is trusted beyond that: a record
// stands only for a file of its identity, a record out of order or one
// that does not check ends the cache there, and a cache that anybody but
// its directory's owner could have written is not read.
#include "platform/store/dir_cache.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/values/packed.h"
#include "platform/x509/x509.hpp"

namespace certlib {

namespace {

constexpr std::string_view magic = "certlib cache\n";
constexpr uint8_t format_version = 1;
constexpr char scratch_prefix[] = ".certlib-cache.";
// A record's length and checksum.
constexpr size_t record_head = 4 + 8;
// Larger than the facts of any certificate file the store reads.
constexpr size_t largest_record = size_t{128} << 20;
constexpr size_t chunk = size_t{256} << 10;
// A file changed less than this before the run began is not recorded:
// the same tick of the file system's clock could still hold a second
// change that leaves size and times as they are.
constexpr int64_t settled_seconds = 2;

// A 64-bit checksum against torn and damaged records, not against
// forgery (the owner check is for that).
uint64_t checksum(std::string_view bytes)
{
    constexpr uint64_t multiplier = 0x9E3779B97F4A7C15ULL;
    uint64_t h = 0x243F6A8885A308D3ULL ^ (bytes.size() * multiplier);
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ word) * multiplier;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    for (size_t j = 0; i + j < bytes.size(); j++)
        tail |= uint64_t{static_cast<unsigned char>(bytes[i + j])} << (8 * j);
    h = (h ^ tail) * multiplier;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    return h ^ (h >> 32);
}

std::string_view as_text(const unsigned char *bytes, size_t count)
{
    return {reinterpret_cast<const char *>(bytes), count};
}

std::string header_of(DirCache::Kind kind, const std::string &identity)
{
    std::string header(magic);
    packed::put(header, format_version);
    packed::put(header, static_cast<char>(kind));
    packed::put_bytes(header, identity);
    packed::put(header, checksum(header));
    return header;
}

// An access list can keep somebody from reading what the mode lets
// everybody read; without one, the mode says it all.
bool has_access_list(const std::string &path)
{
    return getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0 ||
           (errno != ENODATA && errno != ENOTSUP);
}

// Whether everybody may reach the file that a link of the directory leads
// to.  The directory's own file is reached through the directory, as the
// cache is; a link may lead anywhere, into a directory of mode 0700 too,
// and the whole way to the file it ends at must let everybody through.
bool way_open_to_everybody(const std::string &path)
{
    char *real = realpath(path.c_str(), nullptr);
    if (!real)
        return false;
    std::string way(real);
    std::free(real);
    for (size_t slash = way.rfind('/'); slash != std::string::npos;
         slash = slash == 0 ? std::string::npos : way.rfind('/', slash - 1)) {
        const std::string up = slash == 0 ? "/" : way.substr(0, slash);
        struct stat dir;
        if (stat(up.c_str(), &dir) != 0 || !(dir.st_mode & S_IXOTH) || has_access_list(up))
            return false;
    }
    return true;
}

bool reachable_by_everybody(int dir_fd, const std::string &dir, std::string_view name)
{
    const std::string file(name);
    struct stat st;
    return fstatat(dir_fd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           (!S_ISLNK(st.st_mode) || way_open_to_everybody(dir + file));
}

int64_t nanoseconds(const struct timespec &t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

FileIdentity identity_of(const struct stat &st)
{
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size), nanoseconds(st.st_mtim),
            nanoseconds(st.st_ctim)};
}

DirCache::DirCache(std::string dir, Kind kind, Order order, int64_t now, bool enabled)
    : dir_(std::move(dir)), kind_(kind), order_(order), now_(now)
{
    if (!enabled)
        return;
    identity_ = xtk_build_identity();
    dir_fd_ = unique_fd(open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat dir_st;
    enabled_ = identity_ && dir_fd_ && fstat(dir_fd_.get(), &dir_st) == 0;
    if (!enabled_)
        return;
    owner_ = dir_st.st_uid;
    // Only the directory's owner writes it, and not where the owner made
    // the directory read-only: a run of anybody else, root's too, leaves
    // the directory as it is.
    replaceable_ = geteuid() == owner_ && (dir_st.st_mode & S_IWUSR);
    open_old();
}

DirCache::~DirCache()
{
    if (writing_ && !out_.path.empty())
        unlink(out_.path.c_str());
}

int64_t DirCache::settled_before() const
{
    return (now_ - settled_seconds) * 1000000000;
}

void DirCache::open_old()
{
    // Looked at before it is opened, as the store's files are: a device
    // in its place is never opened, a link or a FIFO is replaced like any
    // broken cache, and a directory is left alone.
    struct stat st;
    if (fstatat(dir_fd_.get(), cache_file_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        present_ = errno != ENOENT;
        return;
    }
    present_ = true;
    if (S_ISDIR(st.st_mode))
        replaceable_ = false;
    if (!S_ISREG(st.st_mode))
        return;
    in_ = unique_fd(openat(dir_fd_.get(), cache_file_name,
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // Only the directory's owner could have written what is believed: the
    // owner may change the files themselves.
    if (!in_ || fstat(in_.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != owner_ || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return;
    in_size_ = static_cast<uint64_t>(st.st_size);
    read_header();
}

bool DirCache::need(size_t count)
{
    if (filled_ - at_ >= count)
        return true;
    if (at_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + at_, filled_ - at_);
        filled_ -= at_;
        buffer_offset_ += at_;
        at_ = 0;
    }
    // No more than the file holds: a small store's cache is read at once.
    const size_t want =
        std::max(count, static_cast<size_t>(std::min<uint64_t>(chunk, in_size_)));
    if (buffer_.size() < want)
        buffer_.resize(want);
    while (filled_ < count) {
        const ssize_t got = read(in_.get(), buffer_.data() + filled_, buffer_.size() - filled_);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        filled_ += static_cast<size_t>(got);
    }
    return true;
}

void DirCache::read_header()
{
    const std::string expected = header_of(kind_, *identity_);
    if (!need(expected.size()) ||
        std::memcmp(buffer_.data(), expected.data(), expected.size()) != 0)
        return;
    usable_ = true;
    at_ = expected.size();
    records_start_ = kept_end_ = expected.size();
    read_record();
}

void DirCache::read_record()
{
    current_.reset();
    if (at_end_)
        return;
    uint32_t length = 0;
    uint64_t sum = 0;
    if (!need(record_head)) {
        // Nothing after the last record is a clean end; a part of a
        // record is not.
        broken_ = filled_ > at_;
        at_end_ = true;
        return;
    }
    packed::Reader head(std::span(buffer_.data() + at_, record_head));
    head.get(length);
    head.get(sum);
    Current next;
    next.size = record_head + length;
    std::string_view name;
    // A record longer than the rest of the file is refused unread (a cache
    // file is renamed into place whole, so its size holds).
    if (length > largest_record ||
        buffer_offset_ + at_ + next.size > in_size_ || !need(next.size) ||
        checksum(as_text(buffer_.data() + at_ + record_head, length)) != sum) {
        broken_ = at_end_ = true;
        return;
    }
    packed::Reader body(std::span(buffer_.data() + at_ + record_head, length));
    FileIdentity &id = next.record.identity;
    if (!body.get_bytes(name) || !body.get(id.dev) || !body.get(id.ino) ||
        !body.get(id.size) || !body.get(id.mtime_ns) || !body.get(id.ctime_ns) ||
        name.empty() || (!last_name_.empty() && !order_(last_name_, name))) {
        broken_ = at_end_ = true;
        return;
    }
    next.record.name = name;
    next.record.facts = body.rest();
    last_name_ = name;
    current_ = next;
}

void DirCache::advance()
{
    at_ += current_->size;
    read_record();
}

// A record handed out and not kept describes a file that changed.
void DirCache::settle()
{
    if (found_) {
        found_ = false;
        drop();
    }
}

void DirCache::drop()
{
    start_writing();
    advance();
}

std::optional<CacheRecord> DirCache::find(std::string_view name)
{
    if (!usable_)
        return std::nullopt;
    settle();
    // Records of files that are gone.
    while (current_ && order_(current_->record.name, name))
        drop();
    if (!current_ || current_->record.name != name)
        return std::nullopt;
    found_ = true;
    return current_->record;
}

bool DirCache::unchanged(const std::string &name, const CacheRecord &record) const
{
    // A record of a file changed as lately as add leaves out was never
    // written by a run.  The same change time says that the file's mode
    // and access list are those add saw: everybody may read it.
    // The name itself first: a file's look is its identity's, and only a
    // link costs a second look and one along its way.
    struct stat st;
    if (record.identity.ctime_ns >= settled_before() ||
        fstatat(dir_fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const bool link = S_ISLNK(st.st_mode);
    if (link && fstatat(dir_fd_.get(), name.c_str(), &st, 0) != 0)
        return false;
    return S_ISREG(st.st_mode) && identity_of(st) == record.identity &&
           (!link || way_open_to_everybody(dir_ + name));
}

void DirCache::keep()
{
    if (!found_)
        return;
    found_ = false;
    if (writing_)
        put(as_text(buffer_.data() + at_, current_->size));
    else
        kept_end_ = buffer_offset_ + at_ + current_->size;
    advance();
}

void DirCache::add(std::string_view name, const struct stat &st, std::string_view facts)
{
    if (!enabled_)
        return;
    settle();
    while (current_ && !order_(name, current_->record.name))
        drop();
    constexpr mode_t everybody = S_IRUSR | S_IRGRP | S_IROTH;
    if (!S_ISREG(st.st_mode) || (st.st_mode & everybody) != everybody ||
        has_access_list(dir_ + std::string(name)) ||
        !reachable_by_everybody(dir_fd_.get(), dir_, name) ||
        nanoseconds(st.st_ctim) >= settled_before() ||
        name.size() + facts.size() + 64 > largest_record)
        return;
    const FileIdentity id = identity_of(st);
    std::string body;
    packed::put_bytes(body, name);
    for (uint64_t field : {id.dev, id.ino, id.size})
        packed::put(body, field);
    for (int64_t field : {id.mtime_ns, id.ctime_ns})
        packed::put(body, field);
    body.append(facts);
    std::string head;
    packed::put(head, static_cast<uint32_t>(body.size()));
    packed::put(head, checksum(body));
    start_writing();
    put(head);
    put(body);
}

void DirCache::start_writing()
{
    if (writing_ || !enabled_ || !replaceable_)
        return;
    writing_ = true;
    remove_stale_scratch_in(dir_, scratch_prefix);
    unsigned next = 0;
    // Readable by everybody, as the files it records are, whatever the
    // umask says; writable by its owner alone, or no run would believe it.
    if (!create_scratch_in(dir_, scratch_prefix, 0600, out_, next) ||
        fchmod(out_.file.get(), 0644) != 0) {
        write_failed_ = true;
        return;
    }
    put(header_of(kind_, *identity_));
    // The records kept before the first difference, as they stand.
    std::vector<char> copy(
        static_cast<size_t>(std::min<uint64_t>(chunk, kept_end_ - records_start_)));
    for (uint64_t from = records_start_; from < kept_end_ && !write_failed_;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk, kept_end_ - from));
        const ssize_t got = pread(in_.get(), copy.data(), want, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            write_failed_ = true;
            break;
        }
        put({copy.data(), static_cast<size_t>(got)});
        from += static_cast<uint64_t>(got);
    }
}

void DirCache::put(std::string_view bytes)
{
    // Nothing is held for a cache that this run does not write.
    if (!writing_ || write_failed_)
        return;
    pending_.append(bytes);
    if (pending_.size() >= chunk)
        flush();
}

void DirCache::flush()
{
    if (!write_failed_ &&
        !write_all(out_.file.get(), std::span(reinterpret_cast<const unsigned char *>(
                                                  pending_.data()),
                                              pending_.size())))
        write_failed_ = true;
    pending_.clear();
}

void DirCache::finish()
{
    if (!enabled_)
        return;
    settle();
    while (current_)
        drop();
    // A broken cache, one of another build or kind, and one whose end
    // does not read are replaced, so that the next run reads no more of
    // them.
    if (present_ && (!usable_ || broken_))
        start_writing();
    if (!writing_ || out_.path.empty())
        return;
    flush();
    // On the disk before its name: a cache renamed into place is whole
    // after a power loss too.
    const bool synced = !write_failed_ && fsync(out_.file.get()) == 0;
    const bool closed = out_.file.close();
    if (!synced || !closed ||
        renameat(AT_FDCWD, out_.path.c_str(), dir_fd_.get(), cache_file_name) != 0)
        unlink(out_.path.c_str());
    out_.path.clear();
}

} // namespace certlib
