// Writes the fuzz targets' seed corpora under DIR/corpus/TARGET/ and the
// patterns target's fixed CRLs and certificate as DIR/material.inc.  Run
// it again only to refresh them (fuzz_make_seeds fuzz): keys and
// signatures are new at every run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz/byte_seeds.h"
#include "tests/support/material.h"

namespace {

namespace fs = std::filesystem;
using seeds::write;
using ts::Bytes;
using namespace std::string_literals;

// Takes two digits at a time, so "0a01ff" gives three bytes; a single digit left at the end is
// dropped. std::stoi throws where a pair does not start with a hex digit.
Bytes hex(const char *text)
{
    Bytes out;
    for (const char *p = text; p[0] && p[1]; p += 2)
        out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    return out;
}

// A DER header for a short value.
Bytes tlv(unsigned char tag, const Bytes &value)
{
    // The length goes into a single byte, which DER reads as a length only up to 127; from 128 on
    // it would announce further length bytes. Nested calls must keep the outermost value within
    // that limit too.
    return Bytes(1, static_cast<char>(tag)) + static_cast<char>(value.size()) + value;
}

// Shared by most of the CRLs below and by the fixed ones of pattern_material, so a change here
// alters both the corpus and material.inc.
const ts::Name issuer = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}};

// The extensions that the toolkit knows by number but the support library
// does not make, as raw values.
std::vector<ts::RawExtension> every_other_extension()
{
    // Tag 0x86 marks a URI among the general names. The finished element is used twice, in the
    // freshest-CRL and the AIA values.
    Bytes uri = tlv(0x86, "http://ca.example.org/crl");
    return {
        {"2.5.29.35", false, tlv(0x30, tlv(0x80, Bytes(20, '\x5a')))},      // AKI
        {"2.5.29.28", true, tlv(0x30, tlv(0x81, "\xff"))},                  // IDP
        {"2.5.29.46", false, tlv(0x30, tlv(0x30, tlv(0xa0, tlv(0xa0, uri))))}, // freshest
        {"1.3.6.1.5.5.7.1.1", false,                                         // AIA
         tlv(0x30, tlv(0x30, hex("06082b06010505073002") + uri))},
        {"1.3.6.1.5.5.7.1.99", false, ts::der_null()},                       // private
        {"1.2.3.4.5", true, ts::der_integer(7)},                             // unknown
    };
}

// Returned by value, so that callers can change their copy: crl_seeds swaps the signer and cuts
// the entries, pattern_material sets its own signer.
ts::CrlSpec full_crl()
{
    ts::CrlSpec spec;
    spec.issuer = issuer;
    spec.this_update = ts::utc(2026, 12, 1, 8);
    spec.next_update = ts::utc(2027, 1, 15, 8);
    spec.crl_number_hex = "2a";
    spec.issuer_alt_names =
        "IP:192.0.2.1, IP:2001:db8::1, IP:::ffff:192.0.2.7, DNS:ca.example.org, "
        "URI:http://ca.example.org/crl, email:pki@example.org, RID:1.2.3.4, "
        "dirName:CN=Example CA Operations/O=Example Org, otherName:1.2.3.4;UTF8:other";
    spec.issuer_alt_names_critical = true;
    spec.extra = every_other_extension();

    // This entry must stay first in spec.revoked: the RSA-signed seed keeps only the first entry.
    ts::Revoked key_compromise;
    key_compromise.serial_hex = "1a2b3c4d";
    key_compromise.date = ts::utc(2026, 11, 3, 12, 30);
    key_compromise.reason = 1;
    key_compromise.invalidity = ts::utc(2026, 10, 30);
    // Has a negative serial and marks each of its extensions critical, where the entry before
    // leaves the flags at their defaults.
    ts::Revoked hold;
    hold.serial_hex = "-05";
    hold.date = ts::utc(2026, 11, 20);
    hold.reason = 6;
    hold.reason_critical = true;
    hold.hold_oid = "1.2.840.10040.2.2";
    hold.hold_critical = true;
    hold.invalidity = ts::utc(2026, 11, 19);
    hold.invalidity_critical = true;
    ts::Revoked other;
    // Twenty significant bytes with the top bit set, so the encoded integer needs a zero byte in
    // front to stay positive.
    other.serial_hex = "00c0ffee00112233445566778899aabbccddeeff01";
    other.date = ts::utc(2026, 11, 25);
    other.reason = 8;
    other.extra = {{"2.5.29.29", true, tlv(0x30, tlv(0x82, "ca2.example.org"))},
                   {"1.3.6.1.5.5.7.1.98", false, ts::der_null()},
                   {"1.2.3.4.6", false, ts::der_null()}};
    spec.revoked = {key_compromise, hold, other};
    return spec;
}

void crl_seeds(const fs::path &dir)
{
    auto put = [&](const char *name, const ts::CrlSpec &spec) {
        write(dir / name, ts::make_crl_der(spec));
    };
    put("full.der", full_crl());

    ts::CrlSpec delta;
    delta.issuer = issuer;
    delta.crl_number_hex = "2b";
    // The number of the base CRL that this delta builds on, 2a, which is the number of full_crl;
    // the delta itself is 2b.
    delta.delta_hex = "2a";
    delta.delta_critical = true;
    delta.crl_number_critical = true;
    put("delta.der", delta);

    ts::CrlSpec minimal;
    minimal.issuer = {{"CN", "Minimal"}};
    minimal.no_next_update = true;
    put("minimal.der", minimal);

    // The RSA and DSA variants are there for their signature algorithms; their contents are cut
    // down or taken from the minimal CRL.
    ts::CrlSpec rsa = full_crl();
    rsa.signer = ts::key(ts::KeyType::rsa);
    rsa.revoked.resize(1);
    put("rsa-signed.der", rsa);
    ts::CrlSpec dsa = minimal;
    dsa.signer = ts::key(ts::KeyType::dsa);
    put("dsa-signed.der", dsa);

    ts::CrlSpec reasons;
    reasons.issuer = issuer;
    // RFC 5280 defines 0 to 10 without 7. The undefined codes 7, 11 and 255 come last, after every
    // defined one. The serial is the code plus 10 written as hex text, so code 255 gets "265" and
    // no two entries share one.
    for (int code : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 7, 11, 255}) {
        ts::Revoked r;
        r.serial_hex = std::to_string(code + 10);
        r.reason = code;
        reasons.revoked.push_back(r);
    }
    put("every-reason.der", reasons);

    ts::CrlSpec holds;
    holds.issuer = issuer;
    // The first three are the standard hold instructions; the fourth is their unassigned
    // neighbour, and the last is long as well as unknown.
    for (const char *oid : {"1.2.840.10040.2.1", "1.2.840.10040.2.2", "1.2.840.10040.2.3",
                            "1.2.840.10040.2.4",
                            "1.3.6.1.4.1.99999.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16"}) {
        ts::Revoked r;
        r.serial_hex = "77";  // duplicates, as real lists have them
        r.hold_oid = oid;
        holds.revoked.push_back(r);
    }
    put("every-hold.der", holds);

    ts::CrlSpec times;
    times.issuer = issuer;
    // UTCTime covers 1950 to 2049, so this time and the next update lie just outside it, one at
    // each end, and need the four-digit years of GeneralizedTime.
    times.this_update = ts::utc(1949, 12, 31, 23, 59, 59);
    times.next_update = ts::utc(2050, 1, 1);
    ts::Revoked epoch;
    epoch.date = ts::utc(1970, 1, 1);
    // The last second that a four-digit year can express.
    epoch.invalidity = ts::utc(9999, 12, 31, 23, 59, 59);
    times.revoked = {epoch};
    put("far-times.der", times);

    ts::CrlSpec names;
    // The values hold what a printed name has to treat with care: commas, quotes and a plus sign,
    // a text longer than a line, multibyte characters, and bytes that are not UTF-8 under an
    // unregistered OID.
    names.issuer = {{"C", "DE"},
                    {"O", "Beispiel, \"Gro\xc3\x9f\" + Co"},
                    {"OU", std::string(300, 'x')},
                    {"CN", "\xe4\xb8\xad\xe6\x96\x87 Root"},
                    {"1.2.3.4.5.6", "\xff\xfe raw"},
                    {"emailAddress", "pki@example.org"}};
    names.issuer_alt_names = "URI:http://example.org/" + std::string(400, 'a') +
                             ", DNS:" + std::string(250, 'd') + ".example" +
                             ", dirName:CN=" + std::string(200, 'n') + "/O=Long";
    put("long-names.der", names);

    ts::CrlSpec many;
    many.issuer = issuer;
    for (int i = 0; i < 40; i++) {
        ts::Revoked r;
        r.serial_hex = std::to_string(1000 + i);
        // Every third entry has a reason, so entries with and without one alternate through the
        // list: i = 18 gets reason 7, i = 33 starts again at 0, and 14 of the 40 have one.
        if (i % 3 == 0)
            r.reason = i % 11;
        many.revoked.push_back(r);
    }
    put("many-revoked.der", many);

    // Extension values that do not decode, or decode to nothing.
    ts::CrlSpec odd;
    odd.issuer = issuer;
    // Raw extensions let a value contradict its OID, and let one OID occur twice with different
    // critical flags.
    odd.extra = {{"2.5.29.18", false, tlv(0x30, "")},       // empty names
                 {"2.5.29.20", true, hex("0400")},          // number, not an integer
                 {"2.5.29.27", false, ts::der_integer(-1)}, // negative delta
                 {"1.2.3.4.5", false, ts::der_null()},
                 {"1.2.3.4.5", true, ts::der_null()}};      // twice
    ts::Revoked bad;
    bad.extra = {{"2.5.29.21", false, hex("0a01ff")},       // reason 255
                 {"2.5.29.23", true, ts::der_null()},       // hold, not an OID
                 {"2.5.29.24", false, hex("180130")}};      // bad time
    odd.revoked = {bad};
    put("undecodable-values.der", odd);

    // What a CRL's scope is made of: key identifier, issuing distribution
    // point, and the issuer of entries of an indirect CRL.
    ts::CrlSpec scoped;
    // Mixed spacing and capitals exercise the issuer's form, since name comparison under RFC 5280
    // ignores case and extra blanks.
    scoped.issuer = {{"O", "EXAMPLE"}, {"CN", "  shard   ca "}};
    // The key identifier and the shard3 URL below recur in shard-leaf.der of cert_seeds; change
    // them together, or the two seeds no longer fit each other.
    scoped.authority_key_id = Bytes("\x01\x02\x03\x04", 4);
    scoped.idp = ts::IdpSpec{{"http://crl.example/shard3.crl", "ldap://crl.example/cn=3"},
                             false, true, false, true, 0x60};
    ts::Revoked other_issuer;
    // From the outside in: the general names, a directory name (0xa4), its sequence, one set, one
    // attribute, then the common name's OID and a UTF8String.
    other_issuer.extra = {{"2.5.29.29", true,
                           tlv(0x30, tlv(0xa4, tlv(0x30, tlv(0x31, tlv(0x30,
                               hex("0603550403") + tlv(0x0c, "Other CA"))))))}};
    // The order matters: in an indirect CRL an entry that names no issuer takes that of the entry
    // before it, so the plain entry tests the inheritance.
    scoped.revoked = {other_issuer, ts::Revoked{}};
    put("scope.der", scoped);
    // A point named relative to the issuer, and users only.
    ts::CrlSpec relative;
    relative.issuer = issuer;
    // The tag 0xa1 stands in place of the set's own 0x31, so the attribute's sequence follows it
    // directly.
    relative.extra = {{"2.5.29.28", true,
                       tlv(0x30, tlv(0xa0, tlv(0xa1, tlv(0x30, hex("060355040b") +
                                                              tlv(0x13, "Shard 1")))) +
                                     tlv(0x81, "\xff"))}};
    put("relative-idp.der", relative);

    ts::CrlSpec bad_names;
    bad_names.issuer = issuer;
    // An address in a general name has 4 or 16 bytes, so this one decodes as a name but has no
    // printable address form.
    bad_names.extra = {{"2.5.29.18", true, hex("3003870105")}};  // 1-byte IP
    put("odd-address.der", bad_names);
}

void pem_seeds(const fs::path &dir)
{
    ts::CrlSpec spec;
    spec.issuer = {{"CN", "PEM"}};
    spec.no_next_update = true;
    const Bytes der = ts::make_crl_der(spec);
    const Bytes pem = ts::to_pem(der, "X509 CRL");
    auto replace = [](Bytes text, const Bytes &from, const Bytes &to) {
        // The search resumes behind the inserted text. Without that, replacing "A" by " A\t" would
        // find its own "A" again and never end. With an empty replacement the position stays, so
        // both signs of "==" go.
        for (size_t at = 0; (at = text.find(from, at)) != Bytes::npos; at += to.size())
            text.replace(at, from.size(), to);
        return text;
    };
    // body is the first character after the BEGIN line and end the first of the END line, so
    // base64 keeps its line ends but no armour.
    const size_t body = pem.find('\n') + 1;
    const size_t end = pem.find("-----END");
    const Bytes base64 = pem.substr(body, end - body);

    auto put = [&](const char *name, const Bytes &bytes) { write(dir / name, bytes); };
    put("lf.pem", pem);
    put("crlf.pem", replace(pem, "\n", "\r\n"));
    put("cr.pem", replace(pem, "\n", "\r"));
    put("no-final-line-end.pem", pem.substr(0, pem.size() - 1));
    put("other-label.pem", ts::to_pem(der, "WHATEVER"));
    put("text-around.pem", "Example CRL\n\n" + pem + "\nsee the web site\n");
    put("title-with-hyphen.pem", "CRL - example\n" + pem);
    // The first block is a well-formed but empty sequence, so the CRL is found only by a reader
    // that goes on to the second.
    put("two-blocks.pem", ts::to_pem(Bytes("\x30\x00", 2), "FIRST") + pem);
    // Only the first 200 characters of the changed text are kept, and the END line comes from the
    // unchanged one, so the block is short but still closed.
    put("dash-in-body.pem", replace(pem, "\n", "\n-\n").substr(0, 200) + pem.substr(end));
    put("empty-body.pem", "-----BEGIN X509 CRL-----\n-----END X509 CRL-----\n");
    put("unclosed.pem", pem.substr(0, end));
    put("bare-base64.txt", base64);
    put("armour-at-end.txt", base64 + "-----END X509 CRL-----");
    put("blanks-and-tabs.pem", replace(replace(pem, "A", " A\t"), "\n", " \n\v\f"));
    put("bad-base64.pem", replace(pem, "A", "*"));
    put("nul-in-body.pem", replace(pem, "B", Bytes("B\0", 2)));
    put("no-padding.pem", replace(pem, "=", ""));
    // The match includes "-----END", so only the line end before the closing line changes and the
    // padding lands on the last line of base64.
    put("extra-padding.pem", replace(pem, "\n-----END", "====\n-----END"));
}

void cert_seeds(const fs::path &dir)
{
    ts::CertSpec ca;
    ca.subject = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"},
                  {"emailAddress", "ca@example.org"}};
    ca.serial_hex = "1000";
    ca.subject_alt_names =
        "IP:192.0.2.1, IP:2001:db8::1, DNS:ca.example.org, email:pki@example.org, "
        "URI:http://ca.example.org/, RID:1.2.3.4, dirName:CN=Ops/O=Example Org, "
        "otherName:1.2.3.4;UTF8:other";
    const Bytes ca_der = ts::make_cert_der(ca);

    // The subject's key is RSA but the signer is EC, so the key type and the signature algorithm
    // differ within one certificate.
    ts::CertSpec user;
    user.subject = {{"O", "Example Org"}, {"CN", "Jane Doe"}};
    user.issuer = ca.subject;
    user.key = ts::key(ts::KeyType::rsa);
    user.signer = ts::key(ts::KeyType::ec);
    user.serial_hex = "-4a6f";
    user.ca = false;
    user.subject_alt_names = "email:jane.doe@example.org";
    const Bytes user_der = ts::make_cert_der(user);

    ts::CertSpec dsa;
    dsa.subject = {{"CN", std::string(200, 'n')}, {"1.2.3.4.5", "\xff raw"}};
    dsa.key = ts::key(ts::KeyType::dsa);
    dsa.serial_hex = "00c0ffee00112233445566778899aabbccddeeff01";
    const Bytes dsa_der = ts::make_cert_der(dsa);

    auto put = [&](const char *name, const Bytes &bytes) { write(dir / name, bytes); };
    put("ca.der", ca_der);
    put("user.der", user_der);
    put("dsa.der", dsa_der);
    put("ca.pem", ts::to_pem(ca_der, "CERTIFICATE"));
    // The user's certificate comes first, after a line of plain text; then a block that is no
    // certificate, and the CA under the other accepted spelling of the label.
    put("chain.pem", "subject=Jane Doe\n" + ts::to_pem(user_der, "CERTIFICATE") + "\n" +
                         ts::to_pem(Bytes("\x30\x00", 2), "PRIVATE KEY") +
                         ts::to_pem(ca_der, "X509 CERTIFICATE"));
    put("leading-space.pem", " \n\t" + ts::to_pem(dsa_der, "CERTIFICATE"));
    // Sound base64 and sound DER, but only a sequence with the integer 1, so it is the certificate
    // decoding that must refuse it.
    put("not-a-certificate.pem", ts::to_pem("\x30\x03\x02\x01\x01", "CERTIFICATE"));

    // For the two ways of reading: key usages, names, and an encoding that
    // is BER but not DER, which only the whole reading takes.
    ts::CertSpec no_crl_sign = ca;
    no_crl_sign.crl_sign = false;
    no_crl_sign.subject = {{"O", " Müller, Söhne + \"Partner\" "}, {"CN", "#tab\there"}};
    put("no-crl-sign.der", ts::make_cert_der(no_crl_sign));
    ts::CertSpec usage = user;
    // A bit string with one unused bit; 0x06 sets keyCertSign and cRLSign, here on a certificate
    // made with ca = false.
    usage.extra = {{"2.5.29.15", false, "\x03\x02\x01\x06"}};
    for (int i = 0; i < 40; ++i)
        usage.subject_alt_names += ", DNS:host" + std::to_string(i) + ".example.org";
    const Bytes usage_der = ts::make_cert_der(usage);
    put("usage-not-critical.der", usage_der);
    // The outer length in four bytes instead of two.
    if (ca_der.compare(0, 2, "\x30\x82") != 0)
        throw std::runtime_error("the CA certificate is not of 256 to 65535 bytes");
    // Turns 30 82 hh ll into 30 84 00 00 hh ll: the same length, but not the shortest form that
    // DER demands. The signed part is untouched. The s suffix matters, since a plain literal would
    // end at its first NUL.
    const Bytes lengthy = "\x30\x84\x00\x00"s + ca_der.substr(2);
    put("long-length.der", lengthy);
    // What a certificate offers a CRL's scope.
    ts::CertSpec leaf = user;
    leaf.subject_key_id = Bytes("\xaa\xbb", 2);
    leaf.authority_key_id = Bytes("\x01\x02\x03\x04", 4);
    leaf.crl_urls = {"http://crl.example/shard3.crl"};
    put("shard-leaf.der", ts::make_cert_der(leaf));
    // The BER certificate stands between two DER ones, so the readings must agree on the whole
    // file and not only on a single block.
    put("several.pem", ts::to_pem(usage_der, "CERTIFICATE") +
                           ts::to_pem(lengthy, "CERTIFICATE") +
                           ts::to_pem(dsa_der, "CERTIFICATE"));
}

void put_array(std::ostream &out, const char *name, const Bytes &bytes)
{
    out << "const unsigned char " << name << "[] = {";
    for (size_t i = 0; i < bytes.size(); i++) {
        char text[16];
        // A line holds twelve bytes. The longest piece is ten characters and its NUL, which fits
        // text; without the unsigned cast a byte such as 0xff could print as 0xffffffff.
        std::snprintf(text, sizeof text, "%s0x%02x,", i % 12 ? " " : "\n    ",
                      static_cast<unsigned char>(bytes[i]));
        out << text;
    }
    out << "\n};\n";
}

// Three CRLs of one issuer (the current one, an older one, a delta) and the
// issuer's certificate, for the patterns target.
void pattern_material(const fs::path &file)
{
    // All three CRLs and the certificate use this one key, so the certificate verifies each of
    // them.
    auto signer = ts::key(ts::KeyType::ec, 0);
    ts::CrlSpec current = full_crl();
    current.signer = signer;
    ts::CrlSpec older;
    older.issuer = issuer;
    older.signer = signer;
    older.this_update = ts::utc(2026, 11, 1);
    older.next_update = ts::utc(2026, 12, 1);
    older.crl_number_hex = "29";
    older.revoked = {ts::Revoked{}};
    ts::CrlSpec delta;
    delta.issuer = issuer;
    delta.signer = signer;
    // At fixed_now, 1 January 2027, this delta and the current CRL are both in force, while the
    // older one ran out a month before. The numbers agree with that: 29, then 2a, then 2b as a
    // delta to 2a. Move dates and numbers together.
    delta.this_update = ts::utc(2026, 12, 20);
    delta.next_update = ts::utc(2027, 2, 1);
    delta.crl_number_hex = "2b";
    delta.delta_hex = "2a";
    ts::CertSpec ca;
    ca.subject = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"},
                  {"emailAddress", "ca@example.org"}};
    ca.key = signer;
    ca.serial_hex = "1000";
    ca.not_before = ts::utc(2026, 1, 1);
    ca.not_after = ts::utc(2036, 1, 1);
    ca.subject_alt_names = "IP:192.0.2.1, IP:2001:db8::1, DNS:ca.example.org, "
                           "email:pki@example.org, URI:http://ca.example.org/";

    std::ofstream out(file, std::ios::trunc);
    // The output includes no header, as fuzz/cert_paths.cpp includes it inside a namespace; the
    // including file must provide int64_t itself.
    out << "// Made by fuzz_make_seeds; not edited by hand.\n"
        << "constexpr int64_t fixed_now = " << ts::utc(2027, 1, 1) << ";\n";
    put_array(out, "fixed_current", ts::make_crl_der(current));
    put_array(out, "fixed_older", ts::make_crl_der(older));
    put_array(out, "fixed_delta", ts::make_crl_der(delta));
    put_array(out, "fixed_cert", ts::make_cert_der(ca));
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_make_seeds DIR\n";
        return 2;
    }
    const fs::path dir = argv[1];
    // Each corpus is emptied first, so seeds that are renamed or dropped do not linger; inputs
    // added there by other means go as well. A directory that does not exist is no error.
    for (const char *target :
         {"crl_report", "cert_decode", "pem_to_ber", "iprintf", "patterns", "store_cache",
          "values"})
        fs::remove_all(dir / "corpus" / target);
    crl_seeds(dir / "corpus" / "crl_report");
    cert_seeds(dir / "corpus" / "cert_decode");
    pem_seeds(dir / "corpus" / "pem_to_ber");
    seeds::iprintf_seeds(dir / "corpus" / "iprintf");
    seeds::pattern_seeds(dir / "corpus" / "patterns");
    seeds::cache_seeds(dir / "corpus" / "store_cache");
    seeds::value_seeds(dir / "corpus" / "values");
    // Runs last because it opens its file without making DIR, which the corpora written before it
    // have created by then.
    pattern_material(dir / "material.inc");
    return 0;
}
