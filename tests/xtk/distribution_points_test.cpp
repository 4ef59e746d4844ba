// Where a certificate says its issuer's CRLs are published: the URIs of
// its CRL distribution points and of its freshest CRL extension.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/x509/x509.hpp"
#include "tests/support/material.h"
#include "tests/xtk/builder.h"

namespace {

using namespace std::string_literals;
using xb::tlv;

// Builds certificates and CRLs that carry distribution point URIs, decodes them and checks which
// URIs come back and in what order. The library reports each URI through a callback with a flag
// for delta CRLs, and keep files it under the matching list. For a certificate, urls_of also sums
// up the result: count is the number of URIs, or -1 when the reader reports failure, in which case
// the URIs it did report stay in the lists.
struct Urls {
    int count = 0;
    std::vector<std::string> found[2];  // complete, delta
};

void keep(std::string_view url, bool delta, void *arg)
{
    // The flag serves as the index, false for 0 and true for 1. The string is built from the
    // view's length, so a zero byte inside a URI survives.
    static_cast<Urls *>(arg)->found[delta].emplace_back(url);
}

void take(xtk_cert_ptr cert, void *arg)
{
    *static_cast<xtk_cert_ptr *>(arg) = std::move(cert);
}

Urls urls_of(const ts::Bytes &der)
{
    xtk_cert_ptr cert;
    // EXPECT does not leave the function when it fails, so a null certificate is still possible
    // below and has to be skipped there.
    EXPECT_TRUE(xtk_x509_cert_decode_all(
        {reinterpret_cast<const unsigned char *>(der.data()), der.size()}, take, &cert));
    Urls urls;
    if (cert) {
        const bool read = xtk_x509_cert_crl_urls(cert.get(), keep, &urls);
        urls.count = read ? static_cast<int>(urls.found[0].size() + urls.found[1].size()) : -1;
    }
    return urls;
}

// The outer SEQUENCE's length in a long form with a leading zero: BER that
// libcrypto takes and the strict DER reader does not.
ts::Bytes with_loose_length(const ts::Bytes &der)
{
    // The rewrite holds only for a length of two bytes: 30 82 hh ll becomes 30 83 00 hh ll. The
    // length counts the content alone, so its value need not change.
    EXPECT_EQ(static_cast<unsigned char>(der[1]), 0x82);
    return der.substr(0, 1) + "\x83\x00"s + der.substr(2);
}

const std::string crl_points = "2.5.29.31";

TEST(DistributionPoints, UrisOfEitherExtensionInTheirOrder)
{
    // A point named relative to the CRL issuer, then one with a DNS name
    // and a URI.
    const ts::Bytes relative =
        tlv(0x30, tlv(0x30, tlv(0xA0, tlv(0xA1, tlv(0x30, xb::oid_der("2.5.4.3") +
                                                              tlv(0x0C, "x"))))) +
                      tlv(0x30, tlv(0xA0, tlv(0xA0, tlv(0x82, "ca.example") +
                                                        tlv(0x86, "http://ca.example/b.crl")))));
    // The value in the row "broken" is 30 02 02 01, a SEQUENCE whose inner element promises one
    // byte and has none. The count is then -1, yet the URI of the intact extension is still
    // expected.
    struct Case {
        const char *what;
        std::vector<std::string> urls, delta_urls;
        std::vector<ts::RawExtension> extra;
        int count;
        std::vector<std::string> found, delta_found;
    } cases[] = {
        {"none", {}, {}, {}, 0, {}, {}},
        {"one", {"http://ca.example/a.crl"}, {}, {}, 1, {"http://ca.example/a.crl"}, {}},
        {"both, several",
         {"http://ca.example/a.crl", "ldap://ca.example/cn=CA?certificateRevocationList"},
         {"http://ca.example/delta.crl"},
         {},
         3,
         {"http://ca.example/a.crl", "ldap://ca.example/cn=CA?certificateRevocationList"},
         {"http://ca.example/delta.crl"}},
        {"bytes kept", {"http://a\0b/\x01"s}, {}, {}, 1, {"http://a\0b/\x01"s}, {}},
        {"relative name passed over", {}, {}, {{crl_points, false, relative}}, 1,
         {"http://ca.example/b.crl"}, {}},
        // The other extension still counts.
        {"broken", {}, {"http://ca.example/d.crl"}, {{crl_points, false, tlv(0x30, "\x02\x01"s)}},
         -1, {}, {"http://ca.example/d.crl"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::CertSpec spec;
        spec.subject = {{"CN", "Example CA"}};
        spec.crl_urls = c.urls;
        spec.freshest_urls = c.delta_urls;
        spec.extra = c.extra;
        const ts::Bytes der = ts::make_cert_der(spec);
        // Both encodings meet the same expectations, so the URIs may not depend on which reader
        // took the certificate.
        for (const ts::Bytes &encoding : {der, with_loose_length(der)}) {
            SCOPED_TRACE(encoding == der ? "DER" : "BER");
            Urls urls = urls_of(encoding);
            EXPECT_EQ(urls.count, c.count);
            EXPECT_EQ(urls.found[0], c.found);
            EXPECT_EQ(urls.found[1], c.delta_found);
        }
    }
}

// A CRL's freshest CRL extension, read whole and in place alike.
TEST(DistributionPoints, FreshestUrisOfACrl)
{
    struct Case {
        const char *what;
        std::vector<std::string> urls;
        std::vector<ts::RawExtension> extra;
        bool read;
        std::vector<std::string> found;
    } cases[] = {
        {"none", {}, {}, true, {}},
        {"two", {"http://ca.example/d1.crl", "ldap://ca.example/cn=CA"}, {}, true,
         {"http://ca.example/d1.crl", "ldap://ca.example/cn=CA"}},
        {"broken", {}, {{"2.5.29.46", false, tlv(0x30, "\x02\x01"s)}}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::CrlSpec spec;
        spec.freshest_urls = c.urls;
        spec.extra = c.extra;
        const ts::Bytes der = ts::make_crl_der(spec);
        const std::span<const unsigned char> bytes(
            reinterpret_cast<const unsigned char *>(der.data()), der.size());
        // der is declared before both CRLs and so outlives them, which the one decoded in place
        // may rely on.
        xtk_crl_ptr whole(xtk_x509_crl_allocate()), in_place(xtk_x509_crl_allocate());
        // The two decoders signal success differently: 0 here, true from the one below.
        ASSERT_EQ(xtk_x509_crl_decode(bytes.data(), bytes.size(), whole.get()), 0);
        ASSERT_TRUE(xtk_x509_crl_decode_in_place(bytes, in_place.get(), {}));
        for (xtk_x509_crl *crl : {whole.get(), in_place.get()}) {
            // A fresh collector for each CRL keeps the second reading from adding to the first.
            Urls urls;
            EXPECT_EQ(xtk_x509_crl_freshest_urls(crl, keep, &urls), c.read);
            // These URIs are all reported as delta, so the list for complete CRLs stays empty.
            EXPECT_EQ(urls.found[0], std::vector<std::string>{});
            EXPECT_EQ(urls.found[1], c.found);
        }
    }
    xtk_crl_ptr empty(xtk_x509_crl_allocate());
    Urls urls;
    // A CRL that was never decoded gives false, unlike the row "none", where a decoded CRL without
    // the extension gives true and no URIs.
    EXPECT_FALSE(xtk_x509_crl_freshest_urls(empty.get(), keep, &urls));
}

} // namespace
