// Writes the sample store: the CRLs of three issuers, one of them with
// every field that the report shows, the certificates of two, and one CRL
// each that the README's and the manual page's examples of SUPERSEDED=,
// EXPIRED=, DUE=, VERIFIED=no and VERIFIED=unknown select.  The CRLs that
// are meant to be current stay so until 2049, the replaced one is expired
// since 2026.  The keys come from KEYS (examples/keys/, sample material
// that everyone has), so that a run writes the same store again but for
// the signatures; a key that is missing there is made and written.
// examples/make-sample-store builds and runs this.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tests/support/material.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// The sample key of that name, made (of the type) when it is not there.
std::shared_ptr<EVP_PKEY> sample_key(const fs::path &keys, const std::string &name,
                                     ts::KeyType type, int kind)
{
    const fs::path file = keys / (name + ".pem");
    std::ifstream in(file, std::ios::binary);
    if (in)
        return ts::key_from_pem(std::string(std::istreambuf_iterator<char>(in), {}));
    auto k = ts::key(type, kind);
    fs::create_directories(keys);
    write(file, ts::private_key_pem(k));
    return k;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_sample_store KEYS STORE\n";
        return 2;
    }
    const fs::path keys = argv[1], dir = argv[2];
    for (const char *sub : {"crls", "certs"}) {
        fs::remove_all(dir / sub);
        fs::create_directories(dir / sub);
    }

    const ts::Name ca = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}};
    const ts::Name root = {{"C", "DE"}, {"O", "Beispiel GmbH"}, {"CN", "Beispiel Root CA"}};
    auto ca_key = sample_key(keys, "example-ca", ts::KeyType::ec, 0);
    auto root_key = sample_key(keys, "beispiel-root", ts::KeyType::rsa, 0);

    ts::CertSpec ca_cert;
    ca_cert.subject = ca;
    ca_cert.key = ca_key;
    ca_cert.serial_hex = "1000";
    ca_cert.not_before = ts::utc(2026, 1, 1);
    ca_cert.not_after = ts::utc(2049, 12, 31);
    ca_cert.subject_alt_names = "IP:192.0.2.1, email:pki@example.org";
    write(dir / "certs" / "example-ca.pem",
          ts::to_pem(ts::make_cert_der(ca_cert), "CERTIFICATE"));

    ts::CertSpec root_cert;
    root_cert.subject = root;
    root_cert.key = root_key;
    root_cert.serial_hex = "01";
    root_cert.not_before = ts::utc(2025, 6, 1);
    root_cert.not_after = ts::utc(2049, 12, 31);
    write(dir / "certs" / "beispiel-root.der", ts::make_cert_der(root_cert));

    ts::CertSpec user;
    user.subject = {{"O", "Example Org"}, {"CN", "Jane Doe"}};
    user.issuer = ca;
    user.key = sample_key(keys, "jane-doe", ts::KeyType::ec, 1);
    user.signer = ca_key;
    user.serial_hex = "4a6f";
    user.ca = false;
    user.not_before = ts::utc(2026, 2, 1);
    user.not_after = ts::utc(2049, 2, 1);
    user.subject_alt_names = "email:jane.doe@example.org";
    write(dir / "certs" / "jane-doe.pem", ts::to_pem(ts::make_cert_der(user), "CERTIFICATE"));

    ts::CrlSpec full;
    full.issuer = ca;
    full.signer = ca_key;
    full.this_update = ts::utc(2026, 12, 1, 8, 0, 0);
    full.next_update = ts::utc(2049, 12, 1, 8, 0, 0);
    full.crl_number_hex = "2a";
    full.issuer_alt_names = "IP:192.0.2.1, IP:2001:db8::1, DNS:ca.example.org, "
                            "URI:http://ca.example.org/crl, "
                            "email:pki@example.org, dirName:CN=Example CA Operations/O=Example Org";
    full.issuer_alt_names_critical = true;
    ts::Revoked r1;
    r1.serial_hex = "1a2b3c4d";
    r1.date = ts::utc(2026, 11, 3, 12, 30, 0);
    r1.reason = 1; // keyCompromise
    ts::Revoked r2;
    r2.serial_hex = "4a6e";
    r2.date = ts::utc(2026, 11, 20, 9, 15, 0);
    r2.reason = 6; // certificateHold
    r2.hold_oid = "1.2.840.10040.2.2";
    r2.hold_critical = true;
    r2.invalidity = ts::utc(2026, 11, 19);
    ts::Revoked r3;
    r3.serial_hex = "0123456789abcdef0123456789abcdef";
    r3.date = ts::utc(2026, 11, 28, 17, 0, 0);
    r3.reason = 4; // superseded
    full.revoked = {r1, r2, r3};
    write(dir / "crls" / "0", ts::make_crl_der(full));

    ts::CrlSpec delta;
    delta.issuer = ca;
    delta.signer = ca_key;
    delta.this_update = ts::utc(2026, 12, 8, 8, 0, 0);
    delta.next_update = ts::utc(2049, 12, 9, 8, 0, 0);
    delta.crl_number_hex = "2b";
    delta.delta_hex = "2a";
    delta.delta_critical = true;
    ts::Revoked r4;
    r4.serial_hex = "5b5b";
    r4.date = ts::utc(2026, 12, 7, 23, 59, 59);
    delta.revoked = {r4};
    write(dir / "crls" / "1", ts::make_crl_der(delta));

    ts::CrlSpec plain;
    plain.issuer = root;
    plain.signer = root_key;
    plain.this_update = ts::utc(2026, 10, 1);
    plain.no_next_update = true;
    write(dir / "crls" / "2", ts::make_crl_der(plain));

    // The CRL that slot 0 replaced when it fell due: SUPERSEDED=yes,
    // EXPIRED=yes.
    ts::CrlSpec before = full;
    before.this_update = ts::utc(2026, 11, 1, 8, 0, 0);
    before.next_update = ts::utc(2026, 12, 1, 8, 0, 0);
    before.crl_number_hex = "29";
    before.issuer_alt_names_critical = false;
    before.revoked = {r1};
    write(dir / "crls" / "3", ts::make_crl_der(before));

    // An issuer without a certificate in the store: VERIFIED=unknown.
    ts::CrlSpec partner;
    partner.issuer = {{"C", "US"}, {"O", "Example Partner"}, {"CN", "Example Partner CA"}};
    partner.signer = sample_key(keys, "example-partner-ca", ts::KeyType::ec, 2);
    partner.this_update = ts::utc(2026, 12, 1);
    partner.next_update = ts::utc(2049, 6, 1);
    write(dir / "crls" / "4", ts::make_crl_der(partner));

    // The root's name, signed with another key: VERIFIED=no.
    ts::CrlSpec forged = plain;
    forged.signer = sample_key(keys, "forger", ts::KeyType::ec, 3);
    forged.this_update = ts::utc(2026, 12, 15);
    write(dir / "crls" / "5", ts::make_crl_der(forged));
    return 0;
}
