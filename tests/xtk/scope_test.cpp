// What decides a CRL's scope: name forms held against libcrypto's own name
// comparison, key identifiers, issuing distribution points, and what a
// certificate offers to them.
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/x509/testing.h"
#include "platform/x509/x509.hpp"
#include "tests/xtk/builder.h"

namespace {

using namespace std::string_literals;
using xb::Attribute;
using xb::Dn;
using xb::tlv;

// Decodes into a newly allocated CRL and hands its ownership to the caller. A failed decode is
// recorded by EXPECT_EQ but does not stop the test, because gtest's ASSERT macros cannot be used
// in a function that returns a value.
xtk_crl_ptr crl_of(const xb::Bytes &der)
{
    xtk_crl_ptr crl(xtk_x509_crl_allocate());
    EXPECT_EQ(xtk_x509_crl_decode(reinterpret_cast<const unsigned char *>(der.data()),
                                  der.size(), crl.get()),
              0);
    return crl;
}

// Decoder callback: arg is the address of the caller's xtk_cert_ptr, which takes ownership by
// move. Were it called more than once, the last certificate would stay.
void take(xtk_cert_ptr cert, void *arg)
{
    *static_cast<xtk_cert_ptr *>(arg) = std::move(cert);
}

// The callback writes through the address of a local, so it has to run before the decode call
// returns. If it is not called at all, the result is null.
xtk_cert_ptr cert_of(const xb::Bytes &der)
{
    xtk_cert_ptr cert;
    EXPECT_TRUE(xtk_x509_cert_decode_all(
        {reinterpret_cast<const unsigned char *>(der.data()), der.size()}, take, &cert));
    return cert;
}

// libcrypto's verdict on two names.
bool openssl_equal(const Dn &a, const Dn &b)
{
    // The encodings are kept in named strings because d2i_X509_NAME reads through raw pointers
    // into them. It also advances the pointer it is given, hence the separate pa and pb.
    const std::string da = xb::name_der(a), db = xb::name_der(b);
    const unsigned char *pa = reinterpret_cast<const unsigned char *>(da.data());
    const unsigned char *pb = reinterpret_cast<const unsigned char *>(db.data());
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> na(
        d2i_X509_NAME(nullptr, &pa, static_cast<long>(da.size())), X509_NAME_free);
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> nb(
        d2i_X509_NAME(nullptr, &pb, static_cast<long>(db.size())), X509_NAME_free);
    EXPECT_TRUE(na && nb);
    // A name that does not parse counts as unequal, and the null checks keep it away from
    // X509_NAME_cmp.
    return na && nb && X509_NAME_cmp(na.get(), nb.get()) == 0;
}

struct NameCase {
    const char *what;
    // In the test, a becomes a CRL's issuer and b a certificate's subject.
    Dn a, b;
    bool equal;
};

// The BMPString of an ASCII text.
std::string bmp(const std::string &ascii)
{
    std::string out;
    // BMPString holds two bytes a character, high byte first, so "CA" becomes 00 43 00 41. The s
    // suffix matters: without it, adding c would move a pointer instead of joining text.
    for (char c : ascii)
        out += "\0"s + c;
    return out;
}

TEST(NameForm, EqualExactlyWhenLibcryptoSaysSo)
{
    const int printable = V_ASN1_PRINTABLESTRING, utf8 = V_ASN1_UTF8STRING;
    // An attribute is a type, a value, an optional string tag and an optional flag that puts it
    // into the same RDN as the attribute before it.
    const NameCase cases[] = {
        {"the same", {{"CN", "Example CA"}}, {{"CN", "Example CA"}}, true},
        {"ASCII case", {{"O", "Example"}, {"CN", "Name CA"}},
         {{"O", "EXAMPLE"}, {"CN", "NAME ca"}}, true},
        {"runs of spaces and outer spaces",
         {{"CN", "Name CA"}}, {{"CN", "  Name \t  CA "}}, true},
        {"PrintableString and UTF8String",
         {{"CN", "Name CA", printable}}, {{"CN", "name ca", utf8}}, true},
        {"BMPString", {{"CN", "Name CA", utf8}}, {{"CN", bmp("NAME CA"), V_ASN1_BMPSTRING}},
         true},
        {"IA5String and T61String", {{"CN", "Name", V_ASN1_IA5STRING}},
         {{"CN", "name", V_ASN1_T61STRING}}, true},
        // Latin-1 in a T61String is the same character as in UTF-8; its
        // case is not folded, as only ASCII is.
        {"a T61String's Latin-1", {{"CN", "caf\xe9", V_ASN1_T61STRING}},
         {{"CN", "caf\xc3\xa9", utf8}}, true},
        {"non-ASCII case counts", {{"CN", "\xc3\xa9"}}, {{"CN", "\xc3\x89"}}, false},
        {"NumericString is compared as it stands",
         {{"serialNumber", "12", V_ASN1_NUMERICSTRING}},
         {{"serialNumber", "12", printable}}, false},
        {"another value", {{"CN", "Name CA"}}, {{"CN", "Name CB"}}, false},
        {"a space inside counts", {{"CN", "NameCA"}}, {{"CN", "Name CA"}}, false},
        {"another type", {{"CN", "x"}}, {{"O", "x"}}, false},
        {"RDN order counts", {{"O", "a"}, {"CN", "b"}}, {{"CN", "b"}, {"O", "a"}}, false},
        {"order within one RDN does not",
         {{"O", "a"}, {"CN", "b", utf8, true}}, {{"CN", "b"}, {"O", "a", utf8, true}}, true},
        {"one RDN of two against two RDNs",
         {{"O", "a"}, {"CN", "b", utf8, true}}, {{"O", "a"}, {"CN", "b"}}, false},
        {"a missing attribute", {{"O", "a"}, {"CN", "b"}}, {{"CN", "b"}}, false},
        {"empty names", {}, {}, true},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The expected value is first held against libcrypto, so a wrong row stops here and is not
        // blamed on the name forms.
        ASSERT_EQ(openssl_equal(c.a, c.b), c.equal) << "the table is wrong";
        // The two names go through different decoders on purpose: a form made from a CRL has to be
        // comparable with one made from a certificate.
        xtk_crl_ptr crl = crl_of(xb::make_crl({.issuer = c.a}));
        xtk_cert_ptr cert = cert_of(xb::make_cert({.subject = c.b}));
        const auto crl_form = xtk_x509_crl_issuer_form(crl.get());
        const auto cert_form = xtk_x509_cert_subject_form(cert.get());
        // Both forms are dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(crl_form && cert_form);
        EXPECT_EQ(*crl_form == *cert_form, c.equal);
        // Made from the DER where it can be, the form is the entries' own.
        xtk_testing_force_entry_forms(true);
        EXPECT_EQ(xtk_x509_crl_issuer_form(crl.get()), crl_form);
        EXPECT_EQ(xtk_x509_cert_subject_form(cert.get()), cert_form);
        // The switch is not tied to an object and would carry over into later cases. Only EXPECT
        // checks stand between the two calls, so no failure can return with it still on.
        xtk_testing_force_entry_forms(false);
        // The store finds a CRL's issuers by this digest.
        if (c.equal) {
            // One digest comes from the certificate and the other from the text of the CRL's form.
            // They have to agree even when the two names were encoded differently.
            EXPECT_EQ(xtk_x509_cert_subject_digest(cert.get()), xtk_text_digest(*crl_form));
        }
    }
}

// A SEQUENCE holding just the [0] key identifier. The tag is implicit, so the key bytes follow it
// directly: a key of 09 gives 30 03 80 01 09.
xb::Extension akid(const std::string &key_id)
{
    return {"2.5.29.35", false, tlv(0x30, tlv(0x80, key_id))};
}

// In a GeneralName, tag [6] is the URI, again implicit, with the text as its content.
xb::Bytes uri(const std::string &text) { return tlv(0x86, text); }

// An IDP's value: the distribution point's full names, then the flags.
xb::Bytes idp_value(const std::vector<xb::Bytes> &names, const xb::Bytes &flags = "")
{
    std::string full;
    for (const xb::Bytes &n : names)
        full += n;
    // Without names the distribution point is left out altogether and not encoded as empty.
    // Otherwise the outer [0] is the distribution point and the inner [0] its full name: the URI
    // "x" gives 30 07 a0 05 a0 03 86 01 78.
    const xb::Bytes point = names.empty() ? "" : tlv(0xa0, tlv(0xa0, full));
    // The flags come already encoded and are joined as they stand, so a caller that passes several
    // has to give them in ascending tag order.
    return tlv(0x30, point + flags);
}

TEST(Scope, KeyIdentifiersOfCrlsAndCertificates)
{
    xtk_crl_ptr with = crl_of(xb::make_crl({.extensions = {akid("\x01\x02\x03")}}));
    xtk_crl_ptr without = crl_of(xb::make_crl({}));
    EXPECT_EQ(xtk_x509_crl_authority_key_id(with.get()), "\x01\x02\x03"s);
    // A CRL without the extension yields nullopt, which stays distinct from an identifier that is
    // present but empty.
    EXPECT_EQ(xtk_x509_crl_authority_key_id(without.get()), std::nullopt);

    // The extension's value is itself an OCTET STRING, 04 02 aa bb, and the identifier expected
    // below is its content without those two header bytes.
    const xb::Extension ski{"2.5.29.14", false, tlv(0x04, "\xaa\xbb")};
    // The certificate carries two different identifiers, so mixing them up would show: its own is
    // aa bb, while its coverage takes the authority's, 09.
    xtk_cert_ptr ca = cert_of(xb::make_cert({.subject = {{"CN", "CA"}},
                                             .extensions = {ski, akid("\x09")}}));
    EXPECT_EQ(xtk_x509_cert_subject_key_id(ca.get()), "\xaa\xbb"s);
    EXPECT_EQ(xtk_x509_cert_coverage(ca.get()).key_id, "\x09"s);
    xtk_cert_ptr bare = cert_of(xb::make_cert({.subject = {{"CN", "CA"}}}));
    EXPECT_EQ(xtk_x509_cert_subject_key_id(bare.get()), std::nullopt);
    EXPECT_EQ(xtk_x509_cert_coverage(bare.get()).key_id, std::nullopt);
}

TEST(Scope, IssuingDistributionPoints)
{
    struct Case {
        const char *what;
        std::optional<xb::Bytes> value;  // none: no IDP
        bool valid, names_points, only_user, only_ca, only_attribute, indirect;
        // Empty when the extension does not limit the reasons, as opposed to a set with no bits in
        // it.
        std::optional<int> reasons;
        std::vector<std::string> texts;
    };
    // The byte ff is DER's TRUE. With two only-flags set the value is invalid, yet both flags are
    // still reported. The value that is not DER promises three bytes and has one, so nothing is
    // read from it.
    const Case cases[] = {
        {"none", std::nullopt, true, false, false, false, false, false, {}, {}},
        {"a shard's URL", idp_value({uri("http://x/3.crl")}), true, true, false, false,
         false, false, {}, {"http://x/3.crl"}},
        {"users only", idp_value({}, tlv(0x81, "\xff")), true, false, true, false, false,
         false, {}, {}},
        {"CAs only", idp_value({}, tlv(0x82, "\xff")), true, false, false, true, false,
         false, {}, {}},
        {"attribute certificates only", idp_value({}, tlv(0x85, "\xff")), true, false,
         false, false, true, false, {}, {}},
        {"indirect", idp_value({}, tlv(0x84, "\xff")), true, false, false, false, false,
         true, {}, {}},
        // keyCompromise and cACompromise: bits 1 and 2.
        {"some reasons", idp_value({}, tlv(0x83, "\x05\x60")), true, false, false, false,
         false, false, XTK_REASON_KEY_COMPROMISE | XTK_REASON_CA_COMPROMISE, {}},
        {"two only-flags", idp_value({}, tlv(0x81, "\xff") + tlv(0x82, "\xff")), false,
         false, true, true, false, false, {}, {}},
        {"not DER of an IDP", "\x30\x03\x01"s, false, false, false, false, false, false,
         {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xb::Crl spec;
        if (c.value)
            spec.extensions.push_back({"2.5.29.28", true, *c.value});
        xtk_crl_ptr crl = crl_of(xb::make_crl(spec));
        const xtk_crl_idp idp = xtk_x509_crl_idp(crl.get());
        // Presence and validity are separate answers: an extension that cannot be parsed is still
        // present, so a caller cannot take it for a CRL without one.
        EXPECT_EQ(idp.present, c.value.has_value());
        EXPECT_EQ(idp.valid, c.valid);
        EXPECT_EQ(idp.names_points, c.names_points);
        EXPECT_EQ(idp.only_user, c.only_user);
        EXPECT_EQ(idp.only_ca, c.only_ca);
        EXPECT_EQ(idp.only_attribute, c.only_attribute);
        EXPECT_EQ(idp.indirect, c.indirect);
        EXPECT_EQ(idp.reasons, c.reasons);
        EXPECT_EQ(idp.texts, c.texts);
    }
}

// A certificate's distribution point names meet an IDP's where libcrypto's
// scope check would: full names by value, a name relative to the issuer
// as the whole name it stands for.
TEST(Scope, DistributionPointNamesMeet)
{
    const Dn issuer = {{"O", "Example"}, {"CN", "CA"}};
    // A single RDN: a SET of one attribute, organizational unit, as a UTF8String.
    const xb::Bytes rdn = tlv(0x31, tlv(0x30, xb::oid_der("2.5.4.11") + tlv(0x0c, "Shard 3")));
    // The [1] tag for a name relative to the issuer is implicit and replaces the SET's own, so
    // substr(2) drops the SET's tag and length. Two bytes is right only while the content is
    // shorter than 128 bytes; here it is 16.
    const xb::Bytes relative = tlv(0x30, tlv(0xa0, tlv(0xa1, rdn.substr(2))));
    Dn whole = issuer;
    // Different letter case and string type from the relative name above, so the two meet only if
    // the expanded name is brought to the same form as a directory name.
    whole.push_back({"OU", "shard 3", V_ASN1_PRINTABLESTRING});
    // A directory name is tagged explicitly, as Name is a CHOICE, so the whole encoding of the
    // name stays inside the [4].
    const xb::Bytes dir_name = tlv(0xa4, xb::name_der(whole));

    struct Case {
        const char *what;
        xb::Bytes crl_idp;
        xb::Bytes cert_points;  // the CRL distribution points' value
        bool meet;
    };
    // Wraps the names as a list of one distribution point; the two inner [0] tags are the point
    // and its full name, as in idp_value.
    const auto cdp = [](const xb::Bytes &names) {
        return tlv(0x30, tlv(0x30, tlv(0xa0, tlv(0xa0, names))));
    };
    const Case cases[] = {
        {"the same URI", idp_value({uri("http://x/3.crl")}), cdp(uri("http://x/3.crl")), true},
        {"another URI", idp_value({uri("http://x/3.crl")}), cdp(uri("http://x/1.crl")), false},
        {"URIs compare by their bytes", idp_value({uri("http://x/3.crl")}),
         cdp(uri("HTTP://x/3.crl")), false},
        {"one of several", idp_value({uri("ldap://x/3"), uri("http://x/3.crl")}),
         cdp(uri("http://x/3.crl")), true},
        {"a relative name against the directory name it stands for", relative,
         cdp(dir_name), true},
        {"a relative name against a URI", relative, cdp(uri("http://x/3.crl")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xtk_crl_ptr crl = crl_of(xb::make_crl(
            {.issuer = issuer, .extensions = {{"2.5.29.28", true, c.crl_idp}}}));
        xtk_cert_ptr cert = cert_of(xb::make_cert(
            {.subject = {{"CN", "leaf"}}, .issuer = issuer,
             .extensions = {{"2.5.29.31", false, c.cert_points}}}));
        const xtk_crl_idp idp = xtk_x509_crl_idp(crl.get());
        const xtk_cert_coverage coverage = xtk_x509_cert_coverage(cert.get());
        // An invalid IDP might offer no points, and the cases that expect no meeting would then
        // pass for the wrong reason.
        ASSERT_TRUE(idp.valid);
        EXPECT_EQ(coverage.issuer, xtk_x509_crl_issuer_form(crl.get()));
        bool meet = false;
        // One shared name is enough, whatever else either side lists.
        for (const std::string &p : coverage.points)
            meet = meet || std::find(idp.points.begin(), idp.points.end(), p) != idp.points.end();
        EXPECT_EQ(meet, c.meet);
    }
}

TEST(Scope, CoverageKeysOfCertificatesOfOneIssuer)
{
    const Dn issuer = {{"CN", "CA"}};
    const xb::Extension points{"2.5.29.31", false,
                               tlv(0x30, tlv(0x30, tlv(0xa0, tlv(0xa0, uri("http://x/a")))))};
    // Keeps each certificate made by key_of alive to the end of the test, so no key is compared
    // after its certificate is gone.
    std::vector<xtk_cert_ptr> certs;
    auto key_of = [&](const Dn &subject, std::vector<xb::Extension> extensions) {
        certs.push_back(cert_of(xb::make_cert({.subject = subject, .issuer = issuer,
                                               .extensions = std::move(extensions)})));
        return xtk_x509_cert_coverage_key(certs.back().get());
    };
    const xtk_cert_coverage_key a = key_of({{"CN", "a"}}, {points, akid("\x01")});
    // Only the subject differs, and the key must not depend on it: certificates alike in what
    // decides their coverage share one key.
    EXPECT_EQ(a, key_of({{"CN", "b"}}, {points, akid("\x01")}));
    // Equal keys have to hash alike, or an unordered container would hold the same coverage twice.
    EXPECT_EQ(xtk_cert_coverage_key_hash()(a),
              xtk_cert_coverage_key_hash()(key_of({{"CN", "c"}}, {points, akid("\x01")})));
    // From here one thing changes at a time: the authority key identifier, then the distribution
    // points, then the CA flag. Each has to change the key.
    EXPECT_NE(a, key_of({{"CN", "a"}}, {points, akid("\x02")}));
    EXPECT_NE(a, key_of({{"CN", "a"}}, {akid("\x01")}));
    // Basic constraints with cA set to TRUE, encoded as 30 03 01 01 ff.
    const xb::Extension ca{"2.5.29.19", true, tlv(0x30, tlv(0x01, "\xff"))};
    EXPECT_NE(a, key_of({{"CN", "a"}}, {points, akid("\x01"), ca}));
    // The temporary certificate lives until the end of the full expression, so the pointer from
    // get() is still valid while the coverage is made and its flag read.
    EXPECT_TRUE(xtk_x509_cert_coverage(
                    cert_of(xb::make_cert({.subject = {{"CN", "a"}}, .issuer = issuer,
                                           .extensions = {ca}}))
                        .get())
                    .ca);
}

} // namespace
