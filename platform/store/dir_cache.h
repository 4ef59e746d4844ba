// The cache file of one of the store's directories: for each file, what a
// run found in it, with the identity of the file that it read, so that a
// later run takes that instead of reading the file again while the file is
// the same one.  An optimisation only: a cache file that is missing,
// broken, written by another build, not owned by whoever owns the
// directory, or that cannot be written changes nothing but the time a run
// takes, and no message is given about it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/scratch.h"
#include "platform/values/fd.h"

namespace certlib {

// Hidden, so that no reader of the store takes it for a certificate or a
// CRL; a new one is written under this name and a suffix beside it and
// renamed into place, so that a run never reads half of one.
inline constexpr char cache_file_name[] = ".certlib-cache";

// What tells a later look that a file is the one that was read: a file
// changed in place gets another size or change time (which no program
// sets back, unlike the modification time), one put in its place another
// inode or device.
struct FileIdentity {
    uint64_t dev = 0;
    uint64_t ino = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    bool operator==(const FileIdentity &) const = default;
};
FileIdentity identity_of(const struct stat &st);

// One file as the cache recorded it.  The texts are the cache's, valid
// until its next call.
struct CacheRecord {
    std::string_view name;
    FileIdentity identity;
    std::string_view facts;
};

// A run's look at the cache, and the new cache that it makes where the
// files differ from what the old one says.  The files are asked for once
// each, in the order given; the records are read from the file as they
// are asked for.
class DirCache {
public:
    // What the facts of a cache are; a cache of one kind never passes for
    // one of another.
    enum class Kind : char { certificates = 'C', crl_names = 'N' };
    using Order = bool (*)(std::string_view a, std::string_view b);

    // The cache of dir (ending in "/").  now (seconds since 1970) tells
    // which files changed too lately for their identity to show a change
    // that follows in the same tick of the file system's clock: those are
    // not recorded.  enabled false makes a cache that holds nothing and
    // writes nothing.
    DirCache(std::string dir, Kind kind, Order order, int64_t now, bool enabled = true);
    ~DirCache();
    DirCache(const DirCache &) = delete;
    DirCache &operator=(const DirCache &) = delete;

    // The record of the file of this name, if the cache has one; names
    // after the one asked last only.
    std::optional<CacheRecord> find(std::string_view name);
    // True when the file of the record found is still the one it
    // describes, and so one that everybody may read: a record never
    // stands for a file that the run could not read, nor for one that a
    // link leads to along a way that not everybody may go.
    bool unchanged(const std::string &name, const CacheRecord &record) const;
    // The record found goes into the new cache as it is.
    void keep();
    // The new cache records the file, read with identity st, as facts.
    // Left out: a file that not everybody may read by its mode alone (the
    // cache is for everybody to read), or that a link leads to through a
    // directory that not everybody may pass, one changed too lately, and
    // facts too large.
    void add(std::string_view name, const struct stat &st, std::string_view facts);
    // Writes the new cache when it holds other records than the old one.
    void finish();

private:
    struct Current {
        CacheRecord record;
        size_t size = 0;  // of the whole record in the file
    };
    int64_t settled_before() const;  // ns: files changed since are not recorded
    void open_old();
    bool need(size_t count);
    void read_header();
    void read_record();
    void advance();
    void settle();
    void drop();
    void start_writing();
    void put(std::string_view bytes);
    void flush();

    std::string dir_;
    Kind kind_;
    Order order_;
    int64_t now_;
    std::optional<std::string> identity_;
    unique_fd dir_fd_;
    bool enabled_ = false;
    uid_t owner_ = 0;          // of the directory
    // Whether this run may write a new cache: the directory's owner, where
    // no directory holds the name.
    bool replaceable_ = false;

    // The old cache, read record by record.
    unique_fd in_;
    bool present_ = false;    // a file of the name is there
    bool usable_ = false;     // one of this kind and build
    bool broken_ = false;     // it ends in something that is no record
    uint64_t in_size_ = 0;
    std::vector<unsigned char> buffer_;
    size_t at_ = 0;           // the current record in the buffer
    size_t filled_ = 0;
    uint64_t buffer_offset_ = 0;  // of buffer_[0] in the file
    bool at_end_ = false;
    std::optional<Current> current_;
    std::string last_name_;
    bool found_ = false;      // current_ was handed out and awaits keep
    uint64_t records_start_ = 0;
    uint64_t kept_end_ = 0;   // the records kept so far end here

    // The new cache, begun at the first difference from the old one.
    bool writing_ = false;
    bool write_failed_ = false;
    ScratchFile out_;
    std::string pending_;
};

} // namespace certlib
