// The store's state for the run: its paths and what has been loaded.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/trust.h"
#include "platform/x509/x509.hpp"

namespace certlib {

class Facts;

using cert_ptr = xtk_cert_ptr;

// A file's bytes for the run: read whole, or for a large file mapped
// (mapped.h).  They never move, so a CRL object can read them in place;
// read ones never change, mapped ones only if another process writes into
// the file, which the strict decoders then treat as any broken CRL.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    const unsigned char *data() const { return mapped_ ? mapped_ : data_.get(); }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Room for capacity bytes in all, the bytes so far kept in front;
    // where the rest are to be read.
    unsigned char *grow(size_t capacity);
    // The count of bytes read into the room.
    void set_size(size_t size) { size_ = size; }
    // Takes a mapping of the whole file (mapped.h) instead.
    void adopt_mapping(const unsigned char *data, size_t size);
    bool mapped() const { return mapped_ != nullptr; }
    // Set by the store's SIGBUS handler when a page of the mapping had to
    // be replaced (mapped.h).
    std::atomic<bool> &faulted() { return faulted_; }
    bool has_faulted() const { return faulted_.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<unsigned char[]> data_;
    const unsigned char *mapped_ = nullptr;
    std::atomic<bool> faulted_ = false;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// One CRL file.  entry points into the other members; the record is never
// moved once made, so the same crl_entry serves both phases of a command.
struct StoredCrl {
    FileBytes bytes;
    std::string slot;
    std::string name;
    xtk_crl_ptr crl;
    crl_entry entry{};
};

// One certificate of a file in certs/.
struct StoredCert {
    std::string file;
    cert_ptr cert;
    cert_entry entry{};
};

struct Store {
    bool open = false;
    int64_t now = 0;        // the moment of the command, seconds since 1970
    std::string root;
    std::string crls_dir;   // ends in "/"
    std::string certs_dir;  // ends in "/"
    bool crls_present = false;   // a store opened for reading may lack them
    bool certs_present = false;
    bool crls_loaded = false;
    bool certs_loaded = false;
    std::vector<std::unique_ptr<StoredCrl>> crls;    // ascending slot order
    std::vector<std::unique_ptr<StoredCert>> certs;  // file-name order
    std::set<std::string> reported_unknown;          // pattern texts
    // Whether the directories' cache files (dir_cache.h) are read and
    // written; tests turn them off for the plain reading.
    bool caches = true;
    // The loaded certificates by a digest of their subject names' forms, in
    // the digests' order, so that a large store keeps no name for them; and
    // the certificates found by issuer form, and by issuer form and key
    // identifier, once asked for.
    std::optional<std::vector<std::pair<size_t, const xtk_x509_cert *>>> subjects;
    std::unordered_map<std::string, Issuers> issuers;
    std::map<std::pair<std::string, std::string>, Issuers> keyed_issuers;
    std::shared_ptr<const Facts> facts;              // of the stored CRLs
    // The verdicts on the loaded CRLs' signatures, kept for every Facts of
    // the run (VerdictSlot), by the records that crls holds.
    std::unordered_map<const crl_entry *, std::optional<Verified>> verdicts;
    // The stored CRLs that count by where they are published, for a
    // refresh that asks of every URL (place.cpp), made from facts.
    std::shared_ptr<const struct PublishedAt> published;
};

// The one store of the process.
Store &store();

// No real CRL comes near this size.  Past it a file is taken for garbage,
// before it can take all memory.
inline constexpr size_t crl_limit = size_t{1} << 30;

struct Read;

// A CRL file read and decoded in place, or null: when it does not read
// (read says why) or, read, is no CRL.  listed_regular as for
// read_stored_file; seen, when given, gets the identity of a file read.
std::unique_ptr<StoredCrl> read_crl_file(const std::string &path,
                                         std::string slot, Read &read,
                                         bool listed_regular = false,
                                         struct stat *seen = nullptr);
// The same of bytes in memory, those of the file st, just written.
std::unique_ptr<StoredCrl> crl_of_bytes(std::span<const unsigned char> bytes, std::string slot,
                                        const struct stat &st);
// The bytes read into stored decoded in place, or null where they are no CRL.
std::unique_ptr<StoredCrl> decoded_crl(std::unique_ptr<StoredCrl> stored, std::string slot,
                                       const struct stat &st);

// The CRLs of the directory as it is now (certlib_crls_on_disk), for a
// store that is open: the loaded ones where their files are still those
// read, else read anew into fresh, which owns them.
std::vector<crl_entry *> crls_on_disk(std::vector<std::unique_ptr<StoredCrl>> &fresh);

// Each reads its directory on the first call and keeps the result.
// Certificates are loaded without CRLs attached (attach.h does that).
void load_crls(Store &s);
void load_certs(Store &s);

} // namespace certlib
