// CRLs and certificates with exactly the encodings these tests need
// (string types, multi-valued RDNs, raw extensions, both time types),
// made with libcrypto.
#pragma once

#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace xb {

using Bytes = std::string;

// One attribute.  string_type is a V_ASN1_* tag, whose value bytes are
// taken as they are, or an MBSTRING_* input form for the library to encode.
struct Attribute {
    std::string type;             // short name or dotted OID
    Bytes value;
    int string_type = 0x1000;     // MBSTRING_UTF8
    bool same_rdn = false;        // joins the previous attribute's RDN
};
using Dn = std::vector<Attribute>;

struct Extension {
    std::string oid;              // dotted
    bool critical = false;
    Bytes value;                  // DER of the extension's value
};

struct Entry {
    std::string serial_hex = "01";    // "-" first for a negative one
    std::string date = "250101000000Z";
    std::vector<Extension> extensions = {};
};

// Times: 13 characters are a UTCTime, 15 a GeneralizedTime.
struct Crl {
    Dn issuer = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}};
    std::string this_update = "250101000000Z";
    std::string next_update = "250108000000Z";   // empty: none
    std::vector<Extension> extensions = {};
    std::vector<Entry> entries = {};
    int signer = 0;                              // which test key signs
};

struct Cert {
    Dn subject;
    Dn issuer = {};                              // empty: the subject
    std::string serial_hex = "01";
    std::vector<Extension> extensions = {};
    int key = 0;                                 // the subject's test key
    int signer = 0;
};

// EC P-256 keys, made once per number.
EVP_PKEY *test_key(int number);

Bytes make_crl(const Crl &spec);
Bytes make_cert(const Cert &spec);
Bytes to_pem(const Bytes &der, const std::string &label);

// DER pieces for extension values.
Bytes tlv(unsigned char tag, const Bytes &content);
Bytes name_der(const Dn &name);
Bytes oid_der(const std::string &dotted);

} // namespace xb
