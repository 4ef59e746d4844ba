// Writes the sample store under examples/store: the CRLs of three issuers,
// one of them with every field that the report shows, the certificates of
// two, and one CRL each that the README's and the manual page's examples
// of SUPERSEDED=, VERIFIED=no and VERIFIED=unknown select.  Run it again
// only to refresh the sample: keys are new at every run.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/support/material.h"

namespace {

void write(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_sample_store DIR\n";
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir / "crls");
    std::filesystem::create_directories(dir / "certs");

    const ts::Name ca = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}};
    const ts::Name root = {{"C", "DE"}, {"O", "Beispiel GmbH"}, {"CN", "Beispiel Root CA"}};
    auto ca_key = ts::key(ts::KeyType::ec, 0);
    auto root_key = ts::key(ts::KeyType::rsa, 0);

    ts::CertSpec ca_cert;
    ca_cert.subject = ca;
    ca_cert.key = ca_key;
    ca_cert.serial_hex = "1000";
    ca_cert.not_before = ts::utc(2026, 1, 1);
    ca_cert.not_after = ts::utc(2036, 1, 1);
    ca_cert.subject_alt_names = "IP:192.0.2.1, email:pki@example.org";
    write(dir / "certs" / "example-ca.pem",
          ts::to_pem(ts::make_cert_der(ca_cert), "CERTIFICATE"));

    ts::CertSpec root_cert;
    root_cert.subject = root;
    root_cert.key = root_key;
    root_cert.serial_hex = "01";
    root_cert.not_before = ts::utc(2025, 6, 1);
    root_cert.not_after = ts::utc(2045, 6, 1);
    write(dir / "certs" / "beispiel-root.der", ts::make_cert_der(root_cert));

    ts::CertSpec user;
    user.subject = {{"O", "Example Org"}, {"CN", "Jane Doe"}};
    user.issuer = ca;
    user.key = ts::key(ts::KeyType::ec, 1);
    user.signer = ca_key;
    user.serial_hex = "4a6f";
    user.ca = false;
    user.not_before = ts::utc(2026, 2, 1);
    user.not_after = ts::utc(2028, 2, 1);
    user.subject_alt_names = "email:jane.doe@example.org";
    write(dir / "certs" / "jane-doe.pem", ts::to_pem(ts::make_cert_der(user), "CERTIFICATE"));

    ts::CrlSpec full;
    full.issuer = ca;
    full.signer = ca_key;
    full.this_update = ts::utc(2026, 12, 1, 8, 0, 0);
    full.next_update = ts::utc(2027, 12, 1, 8, 0, 0);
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
    delta.next_update = ts::utc(2026, 12, 9, 8, 0, 0);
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

    // The CRL that slot 0 replaced: SUPERSEDED=yes.
    ts::CrlSpec before = full;
    before.this_update = ts::utc(2026, 11, 1, 8, 0, 0);
    before.next_update = ts::utc(2027, 11, 1, 8, 0, 0);
    before.crl_number_hex = "29";
    before.issuer_alt_names_critical = false;
    before.revoked = {r1};
    write(dir / "crls" / "3", ts::make_crl_der(before));

    // An issuer without a certificate in the store: VERIFIED=unknown.
    ts::CrlSpec partner;
    partner.issuer = {{"C", "US"}, {"O", "Example Partner"}, {"CN", "Example Partner CA"}};
    partner.signer = ts::key(ts::KeyType::ec, 2);
    partner.this_update = ts::utc(2026, 12, 1);
    partner.next_update = ts::utc(2027, 6, 1);
    write(dir / "crls" / "4", ts::make_crl_der(partner));

    // The root's name, signed with another key: VERIFIED=no.
    ts::CrlSpec forged = plain;
    forged.signer = ts::key(ts::KeyType::ec, 3);
    forged.this_update = ts::utc(2026, 12, 15);
    write(dir / "crls" / "5", ts::make_crl_der(forged));
    return 0;
}
