// A small PKI for --status, shared by its tests: a root, issuing CAs
// under it (one revoked by the root, one without a CRL, one whose CRL
// expired, refuted, ahead or not verifiable, one with shards, one that
// renewed its key) and a second root without a CRL; leaves good, revoked
// in the complete CRL or only in a delta, held and lifted; and a store
// that holds them.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cli/openssl.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace status_pki {

inline const std::time_t now = std::time(nullptr);

inline ts::Name name_of(const std::string &cn) { return {{"O", "Example"}, {"CN", cn}}; }
inline std::string text_of(const std::string &cn) { return "O=Example, CN=" + cn; }

inline std::shared_ptr<EVP_PKEY> key(int kind) { return ts::key(ts::KeyType::ec, kind); }

inline std::string time_text(std::time_t t)
{
    char text[32];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// A CA certificate: its name, key and serial, and the CA that issued it.
struct Ca {
    const char *cn;
    int key;
    const char *serial;
    const char *issuer;  // null: self-signed
    bool stored = true;
};

inline const Ca cas[] = {
    {"Root CA", 10, "01", nullptr},
    {"Issuing CA A", 11, "0A", "Root CA"},
    {"Issuing CA B", 12, "0B", "Root CA"},
    {"Issuing CA C", 13, "0C", "Root CA"},
    {"Issuing CA D", 14, "0D", "Root CA"},
    {"Issuing CA E", 15, "0E", "Root CA", false},
    {"Issuing CA F", 16, "0F", "Root CA"},
    {"Sharded CA", 18, "10", "Root CA"},
    {"Rollover CA", 19, "1A", "Root CA"},
    {"Rollover CA", 20, "1B", "Root CA"},
    {"Issuing CA H", 23, "1D", "Root CA"},
    {"Other Root", 21, "02", nullptr},
    {"Issuing CA G", 22, "1C", "Other Root"},
};

inline const Ca &ca(const std::string &cn, int key_kind = -1)
{
    for (const Ca &c : cas)
        if (cn == c.cn && (key_kind < 0 || key_kind == c.key))
            return c;
    throw std::logic_error("no CA " + cn);
}

constexpr int key_compromise = 1, ca_compromise = 2, superseded = 4, hold = 6,
              remove_from_crl = 8;

struct Entry {
    const char *serial;
    int reason;
    std::optional<std::time_t> invalidity = {};
};

struct Crl {
    const char *slot;
    const char *ca;
    int key;                       // the CA's key that it answers for
    std::vector<Entry> revoked = {};
    int signer = -1;               // default: the CA's key
    std::optional<int> base = {};  // a delta CRL's base number
    int number = 10;
    std::time_t this_update = now - 3600;
    std::time_t next_update = now + 7 * 86400;
    std::optional<std::string> shard = {};
};

inline const std::time_t revoked_at = ts::utc(2026, 11, 3, 12, 30);
inline const std::time_t invalid_from = ts::utc(2026, 11, 2);
inline const std::string shard_url = "http://crl.example/shard";

inline const Crl crls[] = {
    {"0", "Root CA", 10, {{"0B", ca_compromise}, {"1B", superseded}}},
    {"1", "Issuing CA A", 11,
     {{"21", key_compromise, invalid_from}, {"23", hold}, {"24", hold}, {"25", remove_from_crl}}},
    {"2", "Issuing CA A", 11, {{"22", superseded}, {"24", remove_from_crl}}, -1, 10, 11},
    {"3", "Issuing CA B", 12},
    {"4", "Issuing CA D", 14, {}, -1, {}, 10, ts::utc(2025, 1, 1), ts::utc(2025, 2, 1)},
    {"5", "Issuing CA E", 15},
    {"6", "Issuing CA F", 16, {}, 17},
    {"7", "Sharded CA", 18, {}, -1, {}, 10, now - 3600, now + 7 * 86400, shard_url + "1.crl"},
    {"8", "Sharded CA", 18, {}, -1, {}, 10, now - 3600, now + 7 * 86400, shard_url + "2.crl"},
    {"9", "Sharded CA", 18, {{"2B", key_compromise}, {"2C", key_compromise}}, -1, {}, 10,
     now - 3600, now + 7 * 86400, shard_url + "3.crl"},
    {"10", "Rollover CA", 19},
    {"11", "Rollover CA", 20, {{"2D", key_compromise}, {"2E", key_compromise}}},
    {"12", "Issuing CA G", 22},
    {"13", "Issuing CA H", 23, {}, -1, {}, 10, now + 86400, now + 8 * 86400},
};

struct Leaf {
    const char *cn;
    const char *serial;
    const char *issuer;
    int issuer_key;
    std::string answer;         // after "SUBJECT (serial N): "
    int status;
    std::optional<int> shard = {};
    bool aki = true;
    // OpenSSL's verifier takes the first certificate of the issuer's name
    // and cannot judge a leaf without a key identifier.
    bool oracle = true;
};

inline const std::string stamp = time_text(revoked_at);

inline const Leaf leaves[] = {
    {"Good", "20", "Issuing CA A", 11, "good", 0},
    {"Revoked", "21", "Issuing CA A", 11,
     "revoked " + stamp + " KeyCompromise, invalid since " + time_text(invalid_from), 2},
    {"In delta", "22", "Issuing CA A", 11, "revoked " + stamp + " Superseded", 2},
    {"Held", "23", "Issuing CA A", 11, "revoked " + stamp + " CertificateHold", 2},
    {"Lifted", "24", "Issuing CA A", 11, "good", 0},
    {"Removal in a complete CRL", "25", "Issuing CA A", 11, "good", 0},
    {"Under B", "26", "Issuing CA B", 12,
     "revoked " + stamp + " CACompromise: issuer O=Example, CN=Issuing CA B (serial b)", 2},
    {"Under C", "27", "Issuing CA C", 13, "unknown: no stored CRL covers it", 1},
    {"Under D", "28", "Issuing CA D", 14,
     "unknown: its CRL (slot 4) expired at 2025-02-01T00:00:00Z", 1},
    {"Under E", "29", "Issuing CA E", 15,
     "unknown: its CRL (slot 5) cannot be verified: no certificate of its issuer is in the store",
     1},
    {"Under F", "2A", "Issuing CA F", 16,
     "unknown: its CRL (slot 6) does not verify with its issuer's certificates", 1},
    {"Shard 3", "2B", "Sharded CA", 18, "revoked " + stamp + " KeyCompromise", 2, 3},
    {"Shard 1", "2C", "Sharded CA", 18, "good", 0, 1},
    {"Old key", "2D", "Rollover CA", 19, "good", 0},
    {"New key", "2E", "Rollover CA", 20, "revoked " + stamp + " KeyCompromise", 2},
    // Without a key identifier its signature tells which of the CA's
    // certificates issued it: the one the root revoked.
    {"No key identifier", "31", "Rollover CA", 20,
     "revoked " + stamp + " Superseded: issuer O=Example, CN=Rollover CA (serial 1b)", 2, {},
     false, false},
    {"Under G", "2F", "Issuing CA G", 22,
     "unknown: issuer O=Example, CN=Issuing CA G (serial 1c): no stored CRL covers it", 1},
    {"Under H", "30", "Issuing CA H", 23,
     "unknown: its CRL (slot 13) is not valid before " + time_text(now + 86400), 1},
};

// The report's form of a serial given in hex.
inline std::string serial_of(std::string hex)
{
    for (char &c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (hex.size() > 1 && hex[0] == '0')
        hex.erase(0, 1);
    return hex;
}

inline ts::Bytes ca_der(const Ca &c)
{
    ts::CertSpec spec;
    spec.subject = name_of(c.cn);
    spec.key = key(c.key);
    spec.serial_hex = c.serial;
    spec.subject_key_id = ts::key_id(key(c.key));
    if (c.issuer) {
        const Ca &issuer = ca(c.issuer);
        spec.issuer = name_of(issuer.cn);
        spec.signer = key(issuer.key);
        spec.authority_key_id = ts::key_id(key(issuer.key));
    }
    return ts::make_cert_der(spec);
}

inline ts::Bytes crl_der(const Crl &c)
{
    ts::CrlSpec spec;
    spec.issuer = name_of(c.ca);
    spec.signer = key(c.signer >= 0 ? c.signer : c.key);
    spec.authority_key_id = ts::key_id(key(c.key));
    spec.crl_number_hex = std::to_string(c.number);
    spec.this_update = c.this_update;
    spec.next_update = c.next_update;
    if (c.base)
        spec.delta_hex = std::to_string(*c.base);
    if (c.shard)
        spec.idp = ts::IdpSpec{{*c.shard}};
    // Where a CA publishes delta CRLs its complete CRLs say so (RFC 5280,
    // 5.2.6); OpenSSL's verifier looks for a delta only then.
    if (std::string(c.ca) == "Issuing CA A" && !c.base)
        spec.freshest_urls = {"http://crl.example/a-delta.crl"};
    for (const Entry &e : c.revoked) {
        ts::Revoked r;
        r.serial_hex = e.serial;
        r.date = revoked_at;
        r.reason = e.reason;
        r.invalidity = e.invalidity;
        spec.revoked.push_back(r);
    }
    return ts::make_crl_der(spec);
}

inline ts::Bytes leaf_der(const Leaf &l)
{
    ts::CertSpec spec;
    spec.subject = name_of(l.cn);
    spec.issuer = name_of(l.issuer);
    spec.key = key(30);
    spec.signer = key(l.issuer_key);
    if (l.aki)
        spec.authority_key_id = ts::key_id(key(l.issuer_key));
    spec.serial_hex = l.serial;
    spec.ca = false;
    if (l.shard)
        spec.crl_urls = {shard_url + std::to_string(*l.shard) + ".crl"};
    return ts::make_cert_der(spec);
}

inline std::string pem(const ts::Bytes &der, const char *label = "CERTIFICATE")
{
    return ts::to_pem(der, label);
}

inline std::string file_of(size_t i) { return "leaf" + std::to_string(10 + i) + ".pem"; }

inline std::string line_of(const Leaf &l)
{
    return text_of(l.cn) + " (serial " + serial_of(l.serial) + "): " + l.answer + "\n";
}

class Status : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const Ca &c : cas)
            if (c.stored)
                store.put_cert(std::string("ca-") + c.serial + ".pem", pem(ca_der(c)));
        for (const Crl &c : crls)
            store.put_crl(c.slot, crl_der(c));
        for (size_t i = 0; i < std::size(leaves); i++)
            store.put_cert(file_of(i), pem(leaf_der(leaves[i])));
    }
    ts::TempStore store;
};

} // namespace status_pki
