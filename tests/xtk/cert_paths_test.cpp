// The two ways of reading a certificate, part by part from its DER and
// whole through libcrypto, must agree on every input: the same files
// taken, every getter the same, the same CRLs verified.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/values/der.h"
#include "platform/x509/testing.h"
#include "platform/x509/x509.hpp"
#include "report/iprintf.h"
#include "report/report.h"
#include "tests/report/capture.h"
#include "tests/support/material.h"
#include "tests/xtk/builder.h"

namespace {

using namespace std::string_literals;
using ts::Bytes;
using xb::tlv;

// A view and no copy: the pointer holds only while the string lives unchanged.
const unsigned char *bytes_of(const Bytes &b)
{
    return reinterpret_cast<const unsigned char *>(b.data());
}

void append_text(const char *text, void *arg)
{
    *static_cast<std::string *>(arg) += std::string("\n") + text;
}

// Returning false lets the lookup go on, so every value found ends up in the text, each closed by
// a bar.
bool note_value(const char *value, void *arg)
{
    *static_cast<std::string *>(arg) += std::string(value) + "|";
    return false;
}

// Ends the lookup at the second value.
bool note_two_values(const char *value, void *arg)
{
    std::string &out = *static_cast<std::string *>(arg);
    out += std::string(value) + "|";
    // After "a|" the first and last bar are the same one and the lookup goes on; after "a|b|" they
    // differ and it stops. The string must therefore be empty at the start.
    return out.find('|') != out.rfind('|');
}

// Every getter's answer as one text; the names and the serial as the
// reports print them.
std::string fields_of(const xtk_x509_cert *cert, const Bytes &crl)
{
    std::string out = report_test::captured([cert] {
        xtk_mprz serial;
        xtk_mprz_init(&serial);
        xtk_x509_cert_get_serial_number(cert, &serial);
        dump_number(&serial);
        xtk_mprz_clear(&serial);
        iprintf("\n");
        const xtk_name_list_ptr names(xtk_x509_cert_subject_alt_names(cert));
        // The same list is dumped twice, so the text also records what a second pass over it gives
        // after the first.
        dump_names(names.get());
        dump_names(names.get());
        iprintf("\n");
    });
    iprintf_reset();

    // Passed before they are kept, then kept: the same texts.
    xtk_x509_cert_pass_subject(cert, append_text, &out);
    xtk_x509_cert_pass_issuer(cert, append_text, &out);
    out += "\nsubject " + std::string(xtk_x509_cert_subject(cert));
    out += "\nissuer " + std::string(xtk_x509_cert_issuer(cert));
    xtk_x509_cert_pass_subject(cert, append_text, &out);
    out += "\nsubject digest " + std::to_string(xtk_x509_cert_subject_digest(cert));
    const std::span<const unsigned char> issuer_der = xtk_x509_cert_issuer_der(cert);
    // Appended by length, since DER may contain zero bytes.
    out += "\nissuer der " +
           Bytes(reinterpret_cast<const char *>(issuer_der.data()), issuer_der.size());
    // An absent hash is written as a word, so it cannot be mistaken for a hash of 0.
    const std::optional<unsigned long> hash = xtk_x509_cert_subject_hash(cert);
    out += "\nhash " + (hash ? std::to_string(*hash) : "none"s);
    out += "\nmay sign CRLs " +
           std::to_string(xtk_x509_cert_may_sign_crls(cert));
    // Registered names, names in another case, an unregistered OID and a
    // name of nothing.
    for (const char *key : {"CN", "emailAddress", "2.5.4.10", "serialNumber",
                            "commonname", "OU", "1.2.3.4.5", "nosuch"}) {
        // The key goes in before the call because note_value appends to the same string during it.
        // A line thus reads key, values with their bars, then the lookup's result, as in "CN
        // Leaf|0".
        out += "\n"s + key + " ";
        out += std::to_string(
            xtk_x509_cert_subject_attributes(cert, key, note_value, &out));
    }
    // A string of its own, because out already contains bars and would stop the lookup at the
    // first value.
    std::string two;
    out += "\nCN twice " +
           std::to_string(xtk_x509_cert_subject_attributes(
               cert, "CN", note_two_values, &two)) +
           " " + two;
    const std::span<const unsigned char> der = xtk_x509_cert_der(cert);
    out += "\nder " + Bytes(reinterpret_cast<const char *>(der.data()), der.size());

    std::unique_ptr<xtk_x509_crl, void (*)(xtk_x509_crl *)> decoded(
        xtk_x509_crl_allocate(), xtk_x509_crl_free);
    // The CRL is made by the tests and has to decode. An ASSERT macro cannot be used in a function
    // that returns a value, hence the abort.
    if (xtk_x509_crl_decode(bytes_of(crl), crl.size(), decoded.get()) != 0)
        std::abort();
    // KeyOfACertificateReadByPartsVerifies searches for this text, so its wording must stay in
    // step with that test.
    out += "\nverifies " +
           std::to_string(xtk_x509_crl_verify(decoded.get(), cert));
    return out;
}

// The result of reading one file: the number of certificates, or -1 if it was refused. The two
// vectors run in parallel, with index i standing for the i-th certificate handed to collect.
struct Outcome {
    int result = -1;
    std::vector<std::string> fields;
    std::vector<bool> read_whole;
};

// Carries two borrowed pointers through the callback's void argument; both targets must live until
// the decoding returns.
struct Reading {
    Outcome *out;
    const Bytes *crl;
};

// Takes ownership of the certificate and drops it on return, so everything to be compared is
// turned into text here.
void collect(xtk_cert_ptr cert, void *arg)
{
    auto *reading = static_cast<Reading *>(arg);
    reading->out->fields.push_back(fields_of(cert.get(), *reading->crl));
    // Asked after fields_of, so the flag describes the certificate once all the getters have run
    // on it.
    reading->out->read_whole.push_back(xtk_testing_read_whole(cert.get()));
}

Outcome read(const Bytes &file, const Bytes &crl, bool whole)
{
    Outcome out;
    Reading reading{&out, &crl};
    // The switch takes no certificate, so it governs whatever is decoded until it is turned back.
    // It stays on through the callbacks, and the reset below keeps later reads from being forced
    // as well.
    xtk_testing_force_whole_certs(whole);
    // On refusal the result is -1, but fields still shows any certificate handed out before that.
    // The test compares both.
    out.result = xtk_x509_cert_decode_all({bytes_of(file), file.size()},
                                          collect, &reading)
                     ? static_cast<int>(out.fields.size())
                     : -1;
    xtk_testing_force_whole_certs(false);
    return out;
}

// ---- DER rewritten by hand, for encodings that libcrypto never writes

// Tag 0: bytes to take as they are.
struct Element {
    unsigned char tag;
    // Without tag and length, which join writes anew. With tag 0 it holds a complete encoding
    // instead.
    Bytes content;
};

// Reads the element that starts at offset at and moves at past it, so repeated calls walk through
// a sequence. Input that cannot be read aborts, as the tests supply it themselves.
Element element_at(const Bytes &der, size_t &at)
{
    const unsigned char *p = bytes_of(der) + at;
    xtk::der::tlv t;
    if (!xtk::der::read(p, bytes_of(der) + der.size(), t))
        std::abort();
    // read has moved p behind the element, so the distance from the start is the next offset.
    at = static_cast<size_t>(p - bytes_of(der));
    return {t.tag, Bytes(reinterpret_cast<const char *>(t.content), t.length)};
}

// Splits one level only: nested elements stay encoded inside content, and going deeper takes
// another call on that content. Empty input gives an empty list.
std::vector<Element> elements(const Bytes &content)
{
    std::vector<Element> all;
    for (size_t at = 0; at < content.size();)
        all.push_back(element_at(content, at));
    return all;
}

// The reverse of elements. Lengths are computed afresh, so an edit may grow or shrink content
// without any further repair. Elements of tag 0 pass through untouched, which is how the output of
// lengthy survives.
Bytes join(const std::vector<Element> &parts)
{
    Bytes all;
    for (const Element &e : parts)
        all += e.tag == 0 ? e.content : tlv(e.tag, e.content);
    return all;
}

// A length in four bytes, where DER takes the fewest.
Bytes lengthy(unsigned char tag, const Bytes &content)
{
    // 0x84 announces four length bytes, the first of them fixed at zero, so content must stay
    // below 2^24 bytes. 300 bytes are written as 84 00 00 01 2C. The s suffix keeps the zero byte
    // in the literal.
    const size_t n = content.size();
    return std::string(1, char(tag)) + "\x84\x00"s + char(n >> 16) +
           char(n >> 8 & 0xff) + char(n & 0xff) + content;
}

// Strips the outermost tag and length; bytes after the first element are ignored.
Bytes content_of(const Bytes &der)
{
    size_t at = 0;
    return element_at(der, at).content;
}

// The certificate with its TBSCertificate's fields changed by edit.
template <typename Edit>
Bytes with_tbs(const Bytes &der, Edit edit)
{
    // The outer list is TBSCertificate, algorithm and signature. In a version 3 certificate the
    // fields passed to edit are 0 version, 1 serial, 2 algorithm, 3 issuer, 4 validity, 5 subject
    // and 6 key, with the extensions last. The old signature is kept, so it no longer matches
    // edited fields.
    std::vector<Element> outer = elements(content_of(der));
    std::vector<Element> fields = elements(outer[0].content);
    edit(fields);
    outer[0].content = join(fields);
    return tlv(0x30, join(outer));
}

Bytes cert(ts::CertSpec spec)
{
    // The spec came by value, so filling in the name leaves the caller's copy alone. The name
    // equals the issuer of the CRL in the first test below.
    if (spec.subject.empty())
        spec.subject = {{"O", "Example Org"}, {"CN", "Example CA"}};
    return ts::make_cert_der(spec);
}

// bits is the content of a BIT STRING: the count of unused bits, then the bits. "\x01\x06" has one
// unused bit and sets bits 5 and 6, the latter being cRLSign.
ts::RawExtension key_usage(const Bytes &bits, bool critical)
{
    return {"2.5.29.15", critical, tlv(0x03, bits)};
}

// One input file. The expected read_whole is compared only when the file yields exactly one
// certificate.
struct Case {
    const char *what;
    Bytes file;
    bool read_whole;  // by the walker's refusal; ignored when refused
};

std::vector<Case> cases()
{
    ts::CertSpec plain;
    const Bytes ca = cert(plain);

    ts::CertSpec serials = plain;
    std::vector<Case> all;
    // The values sit around the sign bit: 7f fits in one byte, 80 needs a zero byte in front to
    // stay positive, and -80 is the single byte 80. The long ones exceed any machine word.
    for (const char *hex : {"00", "7f", "80", "-01", "-80", "-4a6f",
                            "00c0ffee00112233445566778899aabbccddeeff01",
                            "-ffffffffffffffffffffffffffffffffffffffffffffffffffff"}) {
        serials.serial_hex = hex;
        all.push_back({"serials", cert(serials), false});
    }

    ts::CertSpec names = plain;
    names.ca = false;
    names.subject_alt_names =
        "IP:192.0.2.1, IP:2001:db8::1, DNS:ca.example.org, DNS:*.example.org, "
        "email:pki@example.org, email:u9999@example.org, URI:http://ca.example.org/a?b=c, "
        "RID:1.2.3.4, dirName:CN=Ops/O=Example Org, otherName:1.2.3.4;UTF8:other, "
        "otherName:1.3.6.1.4.1.311.20.2.3;UTF8:upn@example.org";
    all.push_back({"alternative names of every type", cert(names), false});
    names.subject_alt_names.clear();
    // The 300 addresses take well over 4000 bytes, so the lengths around them need the two-byte
    // form.
    for (int i = 0; i < 300; ++i)
        names.subject_alt_names +=
            (i ? ", " : "") + "email:u"s + std::to_string(i) + "@example.org";
    all.push_back({"many alternative names", cert(names), false});

    ts::CertSpec escaped = plain;
    escaped.subject = {{"C", "DE"},
                       {"O", " Müller, Söhne + Partner; \"<#>\" \\ "},
                       {"OU", "#hash"},
                       {"CN", "tab\there\nnew line\x01\x7f"},
                       {"emailAddress", "ca@example.org"},
                       {"1.2.3.4.5", "\xe2\x80\x8b hidden"},
                       {"serialNumber", "=42"}};
    escaped.issuer = escaped.subject;
    // One attribute more than the subject, so a reader that mixes up the two names produces a
    // different text.
    escaped.issuer->push_back({"CN", "second CN"});
    all.push_back({"escaped names", cert(escaped), false});

    xb::Cert typed;
    // With a tag as string type the value bytes are used as they are, so 0x1e needs two bytes for
    // a character and 0x1c four: "\x00\x00\x00U" is a single U. The fourth attribute joins the RDN
    // of the third.
    typed.subject = {{"C", "US", 0x13},
                     {"O", "\x00O\x00r\x00g"s, 0x1e},
                     {"OU", "T61 \xe9", 0x14, false},
                     {"CN", "joined", 0x0c, true},
                     {"CN", "\x00\x00\x00U"s, 0x1c}};
    typed.serial_hex = "-7f";
    all.push_back({"string types and a multi-valued RDN", xb::make_cert(typed), false});
    all.push_back({"a subject with an empty RDN",
                   with_tbs(xb::make_cert(typed), [](std::vector<Element> &f) {
                       // An empty SET goes in front of the existing RDNs; join and tlv then adjust
                       // the lengths around it.
                       f[5].content = tlv(0x31, "") + f[5].content;
                   }),
                   false});
    typed.subject.push_back({"CN", "last", 0x0c, true});
    typed.subject.push_back({"OU", "after", 0x0c});
    typed.subject.push_back({"1.2.3.4.5", "unregistered", 0x0c, true});
    all.push_back({"three values in an RDN", xb::make_cert(typed), false});

    ts::CertSpec usage = plain;
    usage.ca = false;
    all.push_back({"no key usage", cert(usage), false});
    usage.extra = {key_usage("\x01\x06"s, false)};
    all.push_back({"key usage with cRLSign, not critical", cert(usage), false});
    // Seven unused bits and 0x80 leave bit 0 alone set, so cRLSign is off.
    usage.extra = {key_usage("\x07\x80"s, true)};
    all.push_back({"key usage without cRLSign", cert(usage), false});
    usage.extra = {key_usage("\x00"s, true)};
    all.push_back({"key usage of no bits", cert(usage), false});
    // 0x07 also sets the lowest bit, which the count declares unused and DER wants to be zero.
    usage.extra = {key_usage("\x01\x07"s, true)};
    all.push_back({"key usage with unused bits set", cert(usage), false});
    usage.extra = {{"2.5.29.15", true, "\x04\x01\x02"s}};
    all.push_back({"key usage that is no BIT STRING", cert(usage), false});
    usage.extra = {key_usage("\x07\x80"s, false), key_usage("\x01\x06"s, false)};
    all.push_back({"two key usages, the first counts", cert(usage), false});
    plain.crl_sign = false;
    all.push_back({"a CA without cRLSign", cert(plain), false});
    // Put back at once, because bc and rsa below are copied from plain.
    plain.crl_sign = true;
    ts::CertSpec bc = plain;
    bc.extra = {{"2.5.29.19", true, "\x30\x06\x01\x01\xff\x02\x01\x00"s}};
    all.push_back({"two basic constraints", cert(bc), false});
    // 05 00 is a NULL: well-formed DER, but not the SEQUENCE that this extension requires.
    bc.extra = {{"2.5.29.17", false, "\x05\x00"s}};
    all.push_back({"alternative names that do not decode", cert(bc), false});

    ts::CertSpec rsa = plain;
    rsa.key = ts::key(ts::KeyType::rsa);
    all.push_back({"an RSA key", cert(rsa), false});
    rsa.key = ts::key(ts::KeyType::dsa);
    all.push_back({"a DSA key", cert(rsa), false});

    // Inside the extensions libcrypto alone reads the encoding.
    all.push_back({"alternative names under a long length",
                   with_tbs(cert(names), [](std::vector<Element> &f) {
                       // The last field is the tagged wrapper around the list of extensions, so
                       // content_of removes the inner SEQUENCE header first.
                       Element &tagged = f.back();
                       std::vector<Element> list = elements(content_of(tagged.content));
                       for (Element &extension : list) {
                           std::vector<Element> parts = elements(extension.content);
                           // 55 1D 11 is the OID 2.5.29.17. The value is taken with back() because
                           // an optional critical flag may stand between the two.
                           if (parts[0].content == "\x55\x1d\x11"s)
                               parts.back() = {0, lengthy(0x04, parts.back().content)};
                           extension.content = join(parts);
                       }
                       tagged.content = tlv(0x30, join(list));
                   }),
                   false});

    // Not DER, which the walker leaves to libcrypto.
    all.push_back({"a long outer length", lengthy(0x30, content_of(ca)), true});
    all.push_back({"a long TBSCertificate length",
                   [&] {
                       // Assembled by hand, because with_tbs would give the TBSCertificate the
                       // shortest length again.
                       std::vector<Element> outer = elements(content_of(ca));
                       return tlv(0x30, lengthy(0x30, outer[0].content) +
                                            join({outer[1], outer[2]}));
                   }(),
                   true});
    all.push_back({"a long length of the subject",
                   with_tbs(ca, [](std::vector<Element> &f) {
                       f[5] = {0, lengthy(0x30, f[5].content)};
                   }),
                   true});
    all.push_back({"version 1 written out",
                   with_tbs(ca, [](std::vector<Element> &f) {
                       // Version 1 is the default, which DER leaves out, so writing it makes the
                       // encoding irregular. The extensions go because version 1 has none.
                       f[0].content = "\x02\x01\x00"s;
                       f.pop_back();
                   }),
                   true});
    all.push_back({"version 2",
                   with_tbs(ca, [](std::vector<Element> &f) {
                       f[0].content = "\x02\x01\x01"s;
                   }),
                   true});
    all.push_back({"version 1 with extensions",
                   with_tbs(ca, [](std::vector<Element> &f) {
                       // Without the version field the certificate counts as version 1, yet it
                       // still carries extensions.
                       f.erase(f.begin());
                   }),
                   true});
    all.push_back({"version 1 without extensions",
                   with_tbs(ca, [](std::vector<Element> &f) {
                       f.erase(f.begin());
                       f.pop_back();
                   }),
                   false});
    all.push_back({"a subject unique identifier",
                   with_tbs(ca, [](std::vector<Element> &f) {
                       // Inserted before the extensions, where the field order places the element
                       // tagged 0x82.
                       f.insert(f.end() - 1, {0x82, "\x00\x01"s});
                   }),
                   true});
    all.push_back({"a critical flag written as FALSE",
                   with_tbs(ca, [](std::vector<Element> &f) {
                       // Replaces the whole list by a single key usage. FALSE is the default of
                       // the flag, so DER would omit it; even so, the certificate is expected to
                       // be read by parts.
                       f.back().content = tlv(0x30, tlv(0x30, xb::oid_der("2.5.29.15") +
                                                                  "\x01\x01\x00"s +
                                                                  tlv(0x04, "\x03\x02\x01\x06"s)));
                   }),
                   false});

    // Broken: both refuse.
    all.push_back({"trailing bytes", ca + "\x00"s, false});
    all.push_back({"truncated", ca.substr(0, ca.size() - 1), false});
    all.push_back({"a serial with a leading zero",
                   with_tbs(ca, [](std::vector<Element> &f) {
                       // The zero byte is superfluous, as 01 already has its top bit clear; 00 80
                       // would be correct.
                       f[1].content = "\x00\x01"s;
                   }),
                   false});
    all.push_back({"an empty serial",
                   with_tbs(ca, [](std::vector<Element> &f) { f[1].content.clear(); }),
                   false});
    all.push_back({"a garbled key",
                   with_tbs(ca, [](std::vector<Element> &f) {
                       std::vector<Element> key = elements(f[6].content);
                       // Just the key bits change. The algorithm in key[0] stays valid, so the
                       // refusal has to come from the key itself.
                       key[1].content = "\x00\x04garbage"s;
                       f[6].content = join(key);
                   }),
                   false});
    all.push_back({"a bad time",
                   with_tbs(ca, [](std::vector<Element> &f) {
                       // Two elements as expected, but NULLs in place of times.
                       f[4].content = tlv(0x05, "") + tlv(0x05, "");
                   }),
                   false});
    all.push_back({"a bad algorithm",
                   with_tbs(ca, [](std::vector<Element> &f) {
                       f[2].content = tlv(0x06, "\x80"s);
                   }),
                   false});

    ts::CertSpec leaf = names;
    leaf.issuer = plain.subject;
    leaf.subject = {{"CN", "Leaf"}};
    const Bytes leaf_der = cert(leaf);
    // Mixes in what a reader has to cope with: text before the first block, a block of another
    // label, the older certificate label, and a last certificate that is not DER.
    all.push_back({"a PEM file of several certificates",
                   "subject=Leaf\n" + ts::to_pem(leaf_der, "CERTIFICATE") +
                       ts::to_pem(Bytes("\x30\x00", 2), "PRIVATE KEY") +
                       ts::to_pem(ca, "X509 CERTIFICATE") +
                       ts::to_pem(lengthy(0x30, content_of(ca)), "CERTIFICATE"),
                   false});
    all.push_back({"a PEM file with one broken certificate",
                   ts::to_pem(ca, "CERTIFICATE") +
                       ts::to_pem(ca + "\x00"s, "CERTIFICATE"),
                   false});
    return all;
}

TEST(CertPaths, BothWaysAgreeOnEveryField)
{
    ts::CrlSpec spec;
    spec.issuer = {{"O", "Example Org"}, {"CN", "Example CA"}};
    const Bytes crl = ts::make_crl_der(spec);
    // taken counts files that gave a certificate, by_parts single certificates that were not read
    // whole.
    int taken = 0, by_parts = 0;
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        const Outcome whole = read(c.file, crl, true);
        const Outcome parts = read(c.file, crl, false);
        EXPECT_EQ(whole.result, parts.result);
        // Fatal on a mismatch, because the loop uses one index for both vectors.
        ASSERT_EQ(whole.fields.size(), parts.fields.size());
        for (size_t i = 0; i < whole.fields.size(); ++i) {
            EXPECT_EQ(whole.fields[i], parts.fields[i]);
            EXPECT_TRUE(whole.read_whole[i]);
        }
        if (parts.result <= 0)
            continue;
        ++taken;
        // In a file, only the certificate that is not DER is read whole.
        if (parts.fields.size() == 1) {
            EXPECT_EQ(parts.read_whole[0], c.read_whole);
        }
        for (bool w : parts.read_whole)
            by_parts += !w;
    }
    // The table must keep exercising both ways.
    EXPECT_GT(taken, 30);
    // If the reader by parts fell back to libcrypto everywhere, the comparisons above would set
    // libcrypto against itself and still pass; this lower bound catches that.
    EXPECT_GT(by_parts, 20);
}

// Two certificates share the CRL issuer's name and the key type, and only one holds the key that
// signed. The name alone therefore cannot decide the result.
TEST(CertPaths, KeyOfACertificateReadByPartsVerifies)
{
    ts::CrlSpec spec;
    spec.issuer = {{"CN", "Signer"}};
    spec.signer = ts::key(ts::KeyType::rsa);
    const Bytes crl = ts::make_crl_der(spec);
    ts::CertSpec signer;
    signer.subject = spec.issuer;
    signer.key = spec.signer;
    ts::CertSpec other = signer;
    // The second argument selects another key of the same type.
    other.key = ts::key(ts::KeyType::rsa, 1);
    const Outcome good = read(cert(signer), crl, false);
    const Outcome bad = read(cert(other), crl, false);
    ASSERT_EQ(good.result, 1);
    ASSERT_EQ(bad.result, 1);
    // Shows that the key really came from the reading by parts and not from a fallback to the
    // whole certificate.
    EXPECT_FALSE(good.read_whole[0]);
    EXPECT_NE(good.fields[0].find("\nverifies 1"), std::string::npos);
    EXPECT_NE(bad.fields[0].find("\nverifies 0"), std::string::npos);
}

} // namespace
