// Makes the inputs of bench/run: CRLs of the shape that large authorities
// publish (random 16-byte serials, a reason code on every 4th entry, an
// invalidity date on every 50th, a CRL number and issuer alternative names),
// signed with a P-256 key.  Everything but the ECDSA signature follows from
// the seed, so two runs with the same seed list the same entries.
//
//   crlgen key FILE                       P-256 key as PEM, kept if FILE exists
//   crlgen crl KEY ENTRIES SEED OUT [NEXT]
//                                         one CRL; prints a serial near its end;
//                                         NEXT is its next update in seconds
//                                         since 1970 (default a week after
//                                         its this-update, 2025-01-01)
//   crlgen store KEY COUNT ENTRIES SEED DIR
//                                         COUNT CRLs as DIR/0 .. DIR/COUNT-1
//   crlgen certs KEY CAS LEAVES SEED DIR
//                                         CAS self-signed CAs, named as the
//                                         CRLs of seeds SEED .. SEED+CAS-1,
//                                         and LEAVES leaves, leaf N issued by
//                                         CA N mod CAS with the e-mail
//                                         address uN@example.org, each a PEM
//                                         file in DIR
//   crlgen bundle KEY COUNT ENTRIES SEED FILE
//                                         COUNT CRLs as one PEM bundle
//   crlgen issuers COUNT CRLS DIR         COUNT self-signed CAs of one name,
//                                         each with a key and a subject key
//                                         identifier of its own, in
//                                         DIR/certs, and CRLS CRLs of that
//                                         name in DIR/crls, CRL i signed by
//                                         the last CAs' keys, each naming its
//                                         key in an authority key identifier
//
// The DER is assembled here rather than through X509_CRL_add0_revoked: a
// million entries through the object model cost more than the benchmark
// itself, and the encoding is simple enough to write directly.  The same
// goes for a hundred thousand certificates; they all carry the one key.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

using Bytes = std::vector<unsigned char>;

struct pkey_free {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct md_ctx_free {
    void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
};
struct file_close {
    void operator()(FILE *f) const { std::fclose(f); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;
using md_ctx_ptr = std::unique_ptr<EVP_MD_CTX, md_ctx_free>;
using file_ptr = std::unique_ptr<FILE, file_close>;

[[noreturn]] void fail(const std::string &what)
{
    unsigned long e = ERR_get_error();
    if (e != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        throw std::runtime_error(what + ": " + buf);
    }
    throw std::runtime_error(what);
}

// splitmix64: tiny, and the same sequence on every platform.
struct Rng {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

void put_length(Bytes &out, size_t n)
{
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
        return;
    }
    unsigned char tmp[sizeof(size_t)];
    int k = 0;
    for (size_t v = n; v != 0; v >>= 8)
        tmp[k++] = static_cast<unsigned char>(v & 0xff);
    out.push_back(static_cast<unsigned char>(0x80 | k));
    while (k > 0)
        out.push_back(tmp[--k]);
}

void put_tlv(Bytes &out, unsigned char tag, const unsigned char *p, size_t n)
{
    out.push_back(tag);
    put_length(out, n);
    out.insert(out.end(), p, p + n);
}

void put_tlv(Bytes &out, unsigned char tag, const Bytes &content)
{
    put_tlv(out, tag, content.data(), content.size());
}

void put_tlv(Bytes &out, unsigned char tag, const std::string &content)
{
    put_tlv(out, tag, reinterpret_cast<const unsigned char *>(content.data()),
            content.size());
}

Bytes tlv(unsigned char tag, const Bytes &content)
{
    Bytes out;
    out.reserve(content.size() + 6);
    put_tlv(out, tag, content);
    return out;
}

void append(Bytes &out, const Bytes &more)
{
    out.insert(out.end(), more.begin(), more.end());
}

constexpr unsigned char SEQUENCE = 0x30, SET = 0x31, INTEGER = 0x02,
                        ENUMERATED = 0x0a, OCTET_STRING = 0x04, OID = 0x06,
                        BIT_STRING = 0x03, UTF8_STRING = 0x0c,
                        PRINTABLE_STRING = 0x13, UTC_TIME = 0x17,
                        GENERALIZED_TIME = 0x18;

// Object identifiers, content octets only.
const Bytes oid_ecdsa_sha256{0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x02};
const Bytes oid_country{0x55, 0x04, 0x06};
const Bytes oid_organization{0x55, 0x04, 0x0a};
const Bytes oid_common_name{0x55, 0x04, 0x03};
const Bytes oid_crl_number{0x55, 0x1d, 0x14};
const Bytes oid_issuer_alt_name{0x55, 0x1d, 0x12};
const Bytes oid_reason_code{0x55, 0x1d, 0x15};
const Bytes oid_invalidity_date{0x55, 0x1d, 0x18};
const Bytes oid_key_usage{0x55, 0x1d, 0x0f};
const Bytes oid_subject_alt_name{0x55, 0x1d, 0x11};
const Bytes oid_basic_constraints{0x55, 0x1d, 0x13};
const Bytes oid_subject_key_id{0x55, 0x1d, 0x0e};
const Bytes oid_authority_key_id{0x55, 0x1d, 0x23};

Bytes attribute(const Bytes &oid, unsigned char string_tag,
                const std::string &value)
{
    Bytes atv;
    put_tlv(atv, OID, oid);
    put_tlv(atv, string_tag, value);
    return tlv(SET, tlv(SEQUENCE, atv));
}

Bytes name(const std::string &organization, const std::string &common_name)
{
    Bytes rdns;
    append(rdns, attribute(oid_country, PRINTABLE_STRING, "XX"));
    append(rdns, attribute(oid_organization, UTF8_STRING, organization));
    append(rdns, attribute(oid_common_name, UTF8_STRING, common_name));
    return tlv(SEQUENCE, rdns);
}

Bytes issuer_name(uint64_t seed)
{
    return name("Bench Authority", "Bench CA " + std::to_string(seed));
}

Bytes extension(const Bytes &oid, const Bytes &value, bool critical = false)
{
    Bytes ext;
    put_tlv(ext, OID, oid);
    if (critical)
        put_tlv(ext, 0x01, Bytes{0xff}); // BOOLEAN TRUE
    put_tlv(ext, OCTET_STRING, value);
    return tlv(SEQUENCE, ext);
}

// Minimal two's-complement content octets of a non-negative number.
Bytes unsigned_integer(uint64_t v)
{
    Bytes out;
    do {
        out.insert(out.begin(), static_cast<unsigned char>(v & 0xff));
        v >>= 8;
    } while (v != 0);
    if (out.front() & 0x80)
        out.insert(out.begin(), 0);
    return out;
}

Bytes crl_extensions(uint64_t seed, const Bytes &key_id = {})
{
    std::string host = "ca" + std::to_string(seed) + ".bench.example";
    Bytes names;
    put_tlv(names, 0x82, host);                         // dNSName
    put_tlv(names, 0x86, "http://" + host + "/crl");    // URI
    put_tlv(names, 0x81, "revocations@" + host);        // rfc822Name
    Bytes exts;
    append(exts, extension(oid_crl_number,
                           tlv(INTEGER, unsigned_integer(1000 + seed))));
    append(exts, extension(oid_issuer_alt_name, tlv(SEQUENCE, names)));
    if (!key_id.empty())
        append(exts, extension(oid_authority_key_id, tlv(SEQUENCE, tlv(0x80, key_id))));
    return tlv(0xa0, tlv(SEQUENCE, exts));
}

// YYMMDDHHMMSSZ (UTCTime) or YYYYMMDDHHMMSSZ (GeneralizedTime).
size_t format_time(time_t t, bool generalized, char *out)
{
    struct tm tm {};
    gmtime_r(&t, &tm);
    int n = generalized
                ? std::snprintf(out, 16, "%04d%02d%02d%02d%02d%02dZ",
                                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec)
                : std::snprintf(out, 16, "%02d%02d%02d%02d%02d%02dZ",
                                tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
    return static_cast<size_t>(n);
}

void put_time(Bytes &out, time_t t, bool generalized)
{
    char text[16];
    size_t n = format_time(t, generalized, text);
    put_tlv(out, generalized ? GENERALIZED_TIME : UTC_TIME,
            reinterpret_cast<const unsigned char *>(text), n);
}

constexpr time_t this_update = 1735689600; // 2025-01-01T00:00:00Z
constexpr time_t next_update = this_update + 7 * 86400;

struct Serial {
    unsigned char bytes[16];
};

// A positive 16-byte serial: top bit clear, first byte never zero, so that
// its DER is exactly 16 content octets.
Serial next_serial(Rng &rng)
{
    Serial s;
    uint64_t a = rng.next(), b = rng.next();
    std::memcpy(s.bytes, &a, 8);
    std::memcpy(s.bytes + 8, &b, 8);
    s.bytes[0] &= 0x7f;
    if (s.bytes[0] == 0)
        s.bytes[0] = 0x01;
    return s;
}

std::string hex(const Serial &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s.bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0f];
    }
    return out;
}

const unsigned char reasons[] = {1, 3, 4, 5, 1, 4};

Bytes revoked_entries(uint64_t entries, Rng &rng, std::string &probe)
{
    Bytes list;
    list.reserve(entries * 40);
    Bytes entry, exts;
    for (uint64_t i = 0; i < entries; ++i) {
        Serial s = next_serial(rng);
        if (i + 2 == entries || entries == 1)
            probe = hex(s);
        // Spread over the year before this update, newest first.
        time_t revoked = this_update - 3600 -
                         static_cast<time_t>((i * 31536000ULL) / (entries + 1));
        entry.clear();
        put_tlv(entry, INTEGER, s.bytes, sizeof s.bytes);
        put_time(entry, revoked, false);
        exts.clear();
        if (i % 4 == 0) {
            unsigned char reason = reasons[rng.next() % sizeof reasons];
            Bytes value;
            put_tlv(value, ENUMERATED, &reason, 1);
            append(exts, extension(oid_reason_code, value));
        }
        if (i % 50 == 0) {
            Bytes value;
            put_time(value, revoked - 86400, true);
            append(exts, extension(oid_invalidity_date, value));
        }
        if (!exts.empty())
            put_tlv(entry, SEQUENCE, exts);
        put_tlv(list, SEQUENCE, entry);
    }
    return list;
}

Bytes sign(EVP_PKEY *key, const Bytes &tbs)
{
    md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr,
                                   key) != 1)
        fail("cannot start signing");
    size_t len = 0;
    if (EVP_DigestSign(ctx.get(), nullptr, &len, tbs.data(), tbs.size()) != 1)
        fail("cannot size the signature");
    Bytes sig(len + 1);
    sig[0] = 0; // no unused bits in the BIT STRING
    if (EVP_DigestSign(ctx.get(), sig.data() + 1, &len, tbs.data(),
                       tbs.size()) != 1)
        fail("cannot sign");
    sig.resize(len + 1);
    return sig;
}

// The signed encoding of a CRL or certificate: its TBS part, the algorithm
// and the signature over the TBS part.
Bytes signed_object(EVP_PKEY *key, Bytes tbs_der, const Bytes &alg)
{
    Bytes signature = sign(key, tbs_der);
    Bytes body = std::move(tbs_der);
    append(body, alg);
    put_tlv(body, BIT_STRING, signature);
    return tlv(SEQUENCE, body);
}

Bytes make_crl(EVP_PKEY *key, uint64_t entries, uint64_t seed,
               std::string &probe, time_t next = next_update, const Bytes &issuer = {},
               const Bytes &key_id = {})
{
    Rng rng{seed * 0x100000001b3ULL + 17};
    Bytes alg = tlv(SEQUENCE, tlv(OID, oid_ecdsa_sha256));
    Bytes tbs;
    put_tlv(tbs, INTEGER, Bytes{1}); // v2
    append(tbs, alg);
    append(tbs, issuer.empty() ? issuer_name(seed) : issuer);
    put_time(tbs, this_update, false);
    put_time(tbs, next, false);
    if (entries > 0)
        put_tlv(tbs, SEQUENCE, revoked_entries(entries, rng, probe));
    append(tbs, crl_extensions(seed, key_id));
    Bytes tbs_der = tlv(SEQUENCE, tbs);
    tbs = Bytes();
    return signed_object(key, std::move(tbs_der), alg);
}

Bytes leaf_name(uint64_t n)
{
    return name("Bench Users", "User " + std::to_string(n));
}

Bytes public_key_info(EVP_PKEY *key)
{
    unsigned char *der = nullptr;
    int n = i2d_PUBKEY(key, &der);
    if (n <= 0)
        fail("cannot encode the public key");
    Bytes out(der, der + n);
    OPENSSL_free(der);
    return out;
}

// A v3 certificate; a CA has basic constraints CA:TRUE and may sign
// certificates and CRLs, a leaf carries an e-mail alternative name.
Bytes make_cert(EVP_PKEY *key, const Bytes &spki, uint64_t serial,
                const Bytes &issuer, const Bytes &subject,
                const std::string &email, const Bytes &key_id = {})
{
    Bytes alg = tlv(SEQUENCE, tlv(OID, oid_ecdsa_sha256));
    Bytes tbs;
    append(tbs, tlv(0xa0, tlv(INTEGER, Bytes{2}))); // v3
    put_tlv(tbs, INTEGER, unsigned_integer(serial));
    append(tbs, alg);
    append(tbs, issuer);
    Bytes validity;
    put_time(validity, this_update - 30 * 86400, false);
    put_time(validity, this_update + 3650 * 86400, false);
    put_tlv(tbs, SEQUENCE, validity);
    append(tbs, subject);
    append(tbs, spki);
    Bytes exts;
    if (email.empty()) {
        append(exts, extension(oid_basic_constraints,
                               tlv(SEQUENCE, tlv(0x01, Bytes{0xff})), true));
        append(exts, extension(oid_key_usage, tlv(BIT_STRING, Bytes{0x01, 0x06}),
                               true));
        if (!key_id.empty())
            append(exts, extension(oid_subject_key_id, tlv(OCTET_STRING, key_id)));
    } else {
        append(exts, extension(oid_key_usage, tlv(BIT_STRING, Bytes{0x07, 0x80}),
                               true));
        Bytes names;
        put_tlv(names, 0x81, email); // rfc822Name
        append(exts, extension(oid_subject_alt_name, tlv(SEQUENCE, names)));
    }
    append(tbs, tlv(0xa3, tlv(SEQUENCE, exts)));
    return signed_object(key, tlv(SEQUENCE, tbs), alg);
}

Bytes pem(const Bytes &der, const std::string &label = "CERTIFICATE")
{
    const std::string begin = "-----BEGIN " + label + "-----\n";
    const std::string end = "-----END " + label + "-----\n";
    Bytes out(begin.begin(), begin.end());
    unsigned char line[65];
    for (size_t i = 0; i < der.size(); i += 48) {
        size_t n = std::min<size_t>(48, der.size() - i);
        int k = EVP_EncodeBlock(line, der.data() + i, static_cast<int>(n));
        out.insert(out.end(), line, line + k);
        out.push_back('\n');
    }
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// Written beside the target and renamed, so that an interrupted run never
// leaves a half CRL that a later run would take for a finished one.
void write_file(const std::string &path, const Bytes &data)
{
    std::string tmp = path + ".part";
    {
        file_ptr f(std::fopen(tmp.c_str(), "wb"));
        if (!f)
            throw std::runtime_error(tmp + ": " + std::strerror(errno));
        if (std::fwrite(data.data(), 1, data.size(), f.get()) != data.size() ||
            std::fflush(f.get()) != 0)
            throw std::runtime_error(tmp + ": " + std::strerror(errno));
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        throw std::runtime_error(path + ": " + std::strerror(errno));
}

// The usual key identifier: the SHA-1 digest of the key's bits.
Bytes key_id_of(const Bytes &spki)
{
    // SubjectPublicKeyInfo: SEQUENCE { AlgorithmIdentifier, BIT STRING }.
    size_t at = 2 + (spki[1] & 0x80 ? spki[1] & 0x7f : 0);
    at += 2 + spki[at + 1];  // the algorithm, short
    const size_t bits_header = 2 + (spki[at + 1] & 0x80 ? spki[at + 1] & 0x7f : 0);
    const unsigned char *bits = spki.data() + at + bits_header + 1;
    const size_t count = spki.size() - (at + bits_header + 1);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bits, count, digest, &size, EVP_sha1(), nullptr) != 1)
        fail("cannot digest a key");
    return Bytes(digest, digest + size);
}

void make_issuers(uint64_t count, uint64_t crls, const std::string &dir)
{
    if (count == 0 || crls > count)
        throw std::runtime_error("issuers wants CRLS no more than COUNT, and COUNT > 0");
    const Bytes shared = name("Bench Authority", "Bench Shared CA");
    std::vector<pkey_ptr> keys;
    std::vector<Bytes> ids;
    for (uint64_t i = 0; i < count; ++i) {
        keys.emplace_back(EVP_EC_gen("P-256"));
        if (!keys.back())
            fail("cannot generate a P-256 key");
        const Bytes spki = public_key_info(keys.back().get());
        ids.push_back(key_id_of(spki));
        write_file(dir + "/certs/ca-" + std::to_string(i) + ".pem",
                   pem(make_cert(keys.back().get(), spki, i + 1, shared, shared, "",
                                 ids.back())));
    }
    // The signers are the last certificates of the directory's order, so
    // that a search through them all in that order costs the most.
    for (uint64_t i = 0; i < crls; ++i) {
        const uint64_t signer = count - 1 - i;
        std::string probe;
        write_file(dir + "/crls/" + std::to_string(i),
                   make_crl(keys[signer].get(), 10, 1 + i, probe, next_update, shared, ids[signer]));
    }
}

void make_certs(EVP_PKEY *key, uint64_t cas, uint64_t leaves, uint64_t seed,
                const std::string &dir)
{
    Bytes spki = public_key_info(key);
    std::vector<Bytes> ca_names;
    for (uint64_t i = 0; i < cas; ++i) {
        ca_names.push_back(issuer_name(seed + i));
        write_file(dir + "/ca-" + std::to_string(i) + ".pem",
                   pem(make_cert(key, spki, i + 1, ca_names.back(),
                                 ca_names.back(), "")));
    }
    for (uint64_t n = 0; n < leaves; ++n)
        write_file(dir + "/u" + std::to_string(n) + ".pem",
                   pem(make_cert(key, spki, cas + n + 1, ca_names[n % cas],
                                 leaf_name(n),
                                 "u" + std::to_string(n) + "@example.org")));
}

pkey_ptr read_key(const std::string &path)
{
    file_ptr f(std::fopen(path.c_str(), "r"));
    if (!f)
        throw std::runtime_error(path + ": " + std::strerror(errno));
    pkey_ptr key(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
    if (!key)
        fail(path + ": no private key");
    return key;
}

void make_key(const std::string &path)
{
    if (file_ptr existing{std::fopen(path.c_str(), "r")})
        return;
    pkey_ptr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("cannot generate a P-256 key");
    std::string tmp = path + ".part";
    {
        file_ptr f(std::fopen(tmp.c_str(), "w"));
        if (!f)
            throw std::runtime_error(tmp + ": " + std::strerror(errno));
        if (PEM_write_PrivateKey(f.get(), key.get(), nullptr, nullptr, 0,
                                 nullptr, nullptr) != 1)
            fail(tmp + ": cannot write the key");
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        throw std::runtime_error(path + ": " + std::strerror(errno));
}

uint64_t number(const char *text)
{
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0')
        throw std::runtime_error(std::string("not a number: ") + text);
    return v;
}

int usage()
{
    std::fputs("usage: crlgen key FILE\n"
               "       crlgen crl KEY ENTRIES SEED OUT [NEXT]\n"
               "       crlgen store KEY COUNT ENTRIES SEED DIR\n"
               "       crlgen certs KEY CAS LEAVES SEED DIR\n"
               "       crlgen bundle KEY COUNT ENTRIES SEED FILE\n"
               "       crlgen issuers COUNT CRLS DIR\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        std::string cmd = argc > 1 ? argv[1] : "";
        if (cmd == "key" && argc == 3) {
            make_key(argv[2]);
        } else if (cmd == "crl" && (argc == 6 || argc == 7)) {
            pkey_ptr key = read_key(argv[2]);
            std::string probe;
            const time_t next = argc == 7 ? static_cast<time_t>(number(argv[6]))
                                          : next_update;
            write_file(argv[5],
                       make_crl(key.get(), number(argv[3]), number(argv[4]),
                                probe, next));
            std::printf("%s\n", probe.c_str());
        } else if (cmd == "store" && argc == 7) {
            pkey_ptr key = read_key(argv[2]);
            uint64_t count = number(argv[3]), entries = number(argv[4]),
                     seed = number(argv[5]);
            std::string dir = argv[6];
            for (uint64_t i = 0; i < count; ++i) {
                std::string probe;
                write_file(dir + "/" + std::to_string(i),
                           make_crl(key.get(), entries, seed + i, probe));
            }
        } else if (cmd == "bundle" && argc == 7) {
            pkey_ptr key = read_key(argv[2]);
            uint64_t count = number(argv[3]), entries = number(argv[4]),
                     seed = number(argv[5]);
            Bytes bundle;
            for (uint64_t i = 0; i < count; ++i) {
                std::string probe;
                append(bundle, pem(make_crl(key.get(), entries, seed + i, probe), "X509 CRL"));
            }
            write_file(argv[6], bundle);
        } else if (cmd == "issuers" && argc == 5) {
            make_issuers(number(argv[2]), number(argv[3]), argv[4]);
        } else if (cmd == "certs" && argc == 7) {
            pkey_ptr key = read_key(argv[2]);
            uint64_t cas = number(argv[3]);
            if (cas == 0)
                throw std::runtime_error("certs wants at least one CA");
            make_certs(key.get(), cas, number(argv[4]), number(argv[5]),
                       argv[6]);
        } else {
            return usage();
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "crlgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
