// The two ways of reading a CRL, in place and whole through libcrypto, must
// agree on every input: the same CRLs taken, the same reports byte for byte,
// the same signatures found good.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/x509/testing.h"
#include "platform/x509/x509.hpp"
#include "report/iprintf.h"
#include "report/report.h"
#include "tests/report/capture.h"
#include "tests/support/material.h"
#include "tests/xtk/builder.h"

namespace {

using namespace std::string_literals;
using xb::Bytes;
using xb::tlv;

// Decodes the same CRL bytes by several routes and demands that the results and reports agree.
// read does one decoding and records an Outcome, and expect_same compares four of them: forced
// through libcrypto, by the ordinary call, in place, and in place with entries unchecked. The
// inputs are DER put together by hand, generated dates and CRLs made by the builder; the last
// tests compare signature checks. The route is forced by a testing switch kept outside the CRL, so
// each helper sets it before decoding and clears it right after.
enum class Decoding { copied, in_place, in_place_unchecked };

// The pointer is good only while the string lives and is not changed.
const unsigned char *bytes_of(const Bytes &b)
{
    return reinterpret_cast<const unsigned char *>(b.data());
}

// After a refusal only result is set, so two refused readings compare equal with empty reports.
struct Outcome {
    int result = -1;
    std::string report;       // two reports in a row, to see the restart
    bool in_place = false;
    bool first_read_directly = false;
};

Outcome read(const Bytes &der, bool whole, Decoding decoding)
{
    xtk_testing_force_slow_path(whole);
    xtk_crl_ptr crl(xtk_x509_crl_allocate());
    Outcome out;
    // The in-place call returns a bool, turned here into the convention of xtk_x509_crl_decode,
    // where 0 is success. Because expect_same compares the numbers, a refusal has to be 1 from
    // both calls.
    out.result =
        decoding == Decoding::copied
            ? xtk_x509_crl_decode(bytes_of(der), der.size(), crl.get())
            : (xtk_x509_crl_decode_in_place(
                   {bytes_of(der), der.size()}, crl.get(),
                   {.check_entries = decoding == Decoding::in_place})
                   ? 0
                   : 1);
    // Cleared before the early return, so that a refused CRL does not leave the next reading on
    // the slow path.
    xtk_testing_force_slow_path(false);
    if (out.result != 0)
        return out;
    out.in_place = xtk_testing_in_place(crl.get());
    // This looks at the first entry only. For an empty list the answer has to be false, as
    // Path::no_entries expects.
    out.first_read_directly =
        xtk_testing_read_directly(xtk_x509_crl_get_revoked(crl.get()));
    // Reset before and after the capture, so that printing state from one report cannot leak into
    // another and make equal reports differ.
    iprintf_reset();
    out.report = report_test::captured([&] {
        dump_crl(crl.get());
        dump_crl(crl.get());
        iprintf("\n");
    });
    iprintf_reset();
    return out;
}

// Both ways, and the in-place way in each of its forms.  Returns the
// in-place outcome of the checking decoder.
Outcome expect_same(const Bytes &der)
{
    const Outcome whole = read(der, true, Decoding::copied);
    const Outcome copied = read(der, false, Decoding::copied);
    const Outcome in_place = read(der, false, Decoding::in_place);
    const Outcome unchecked = read(der, false, Decoding::in_place_unchecked);
    // The reading through libcrypto is the yardstick for the other three.
    EXPECT_EQ(whole.result, copied.result);
    EXPECT_EQ(whole.report, copied.report);
    EXPECT_EQ(whole.result, in_place.result);
    EXPECT_EQ(whole.report, in_place.report);
    // If the forced reading were in place too, the comparison would set one path against itself
    // and prove nothing.
    EXPECT_FALSE(whole.in_place);
    // Without checking its entries the decoder may take a CRL that the others refuse, for instance
    // one with a broken entry after good ones, but it must take every CRL that libcrypto takes.
    if (whole.result == 0) {
        EXPECT_EQ(unchecked.result, 0);
        EXPECT_EQ(whole.report, unchecked.report);
    } else if (unchecked.result == 0) {
        // Taken unread: what its entries do not give, the report says.
        EXPECT_NE(unchecked.report.find("[error]"), std::string::npos);
    }
    return copied;
}

// ---- DER by hand, for what the library would never write

const Bytes ecdsa_sha256 = tlv(0x30, tlv(0x06, "\x2a\x86\x48\xce\x3d\x04\x03\x02"s));

// The text goes in unchecked here and in generalized, so rows can hold malformed dates.
Bytes utc(const std::string &text) { return tlv(0x17, text); }
Bytes generalized(const std::string &text) { return tlv(0x18, text); }

// The value is wrapped in an OCTET STRING. critical is a complete encoded BOOLEAN, or empty to
// leave the field out, so that rows can pass flags such as 01 01 01 that DER does not allow.
Bytes extension(const std::string &oid, const Bytes &value,
                const Bytes &critical = "")
{
    return tlv(0x30, xb::oid_der(oid) + critical + tlv(0x04, value));
}

// DER writes true as ff only, and leaves out false because it is the default.
const Bytes critical_true = "\x01\x01\xff"s;
const Bytes reason_oid = "2.5.29.21";

// The code becomes the single content byte of an ENUMERATED: reason(1) holds 0a 01 01. Codes up to
// 0x7f fit; a higher byte would read as a negative number.
Bytes reason(int code, const Bytes &critical = "")
{
    return extension("2.5.29.21", tlv(0x0a, std::string(1, char(code))),
                     critical);
}

// serial is the bare content of the INTEGER, while date is a complete element with its tag. The
// extension list is left out when there are no extensions, unless list asks for an empty one.
Bytes entry(const Bytes &serial, const Bytes &date,
            const std::vector<Bytes> &extensions = {}, bool list = false)
{
    Bytes exts;
    for (const Bytes &e : extensions)
        exts += e;
    return tlv(0x30, tlv(0x02, serial) + date +
                         (list || !extensions.empty() ? tlv(0x30, exts) : ""));
}

// The variable parts of a CRL. Each Bytes member is a complete element, so an empty string drops
// the field and any odd encoding can take its place.
struct RawCrl {
    // Version 2 is encoded as the INTEGER 1; a version 1 CRL has no such field.
    bool version = true;
    Bytes this_update = utc("250101000000Z");
    Bytes next_update = utc("250108000000Z");
    Bytes entries;                  // the field whole, tag and length too
    Bytes extensions = tlv(0xa0, tlv(0x30, extension("2.5.29.20", "\x02\x01\x07"s)));
};

Bytes raw_crl(const RawCrl &c)
{
    // The fields stand in the order that a TBSCertList prescribes. The signature algorithm occurs
    // here and again outside, and the two have to match.
    const Bytes tbs = (c.version ? "\x02\x01\x01"s : ""s) + ecdsa_sha256 +
                      xb::name_der({{"C", "US"}, {"CN", "Raw CA"}}) +
                      c.this_update + c.next_update + c.entries + c.extensions;
    // The BIT STRING begins with its count of unused bits, 0, followed by filler in place of a
    // signature, so these CRLs serve for reading and not for verifying.
    return tlv(0x30, tlv(0x30, tbs) + ecdsa_sha256 +
                         tlv(0x03, "\x00"s + std::string(64, '\x5a')));
}

// A length in four bytes, where DER takes the fewest.
Bytes lengthy(unsigned char tag, const Bytes &content)
{
    // 0x84 announces four length bytes, the first of them zero: 300 bytes of content give 84 00 00
    // 01 2c. Three bytes carry the size, so the content has to stay below 16 MiB.
    const size_t n = content.size();
    return std::string(1, char(tag)) + "\x84\x00"s + char(n >> 16) +
           char(n >> 8 & 0xff) + char(n & 0xff) + content;
}

// No entries give 30 00, an empty list, which is not the same as a CRL without the field.
Bytes list_of(const std::vector<Bytes> &entries)
{
    Bytes all;
    for (const Bytes &e : entries)
        all += e;
    return tlv(0x30, all);
}

// The other parts keep their defaults, so the outcome depends on the entries alone.
Bytes with_entries(const std::vector<Bytes> &entries)
{
    RawCrl c;
    c.entries = list_of(entries);
    return raw_crl(c);
}

// A valid serial and date shared by the rows, so that a row differs only in the part it tests.
const Bytes serial = "\x12\x34"s;
const Bytes date = utc("241231235959Z");

// How the CRL is read: whole, or refused, or in place and then its first
// entry (if any) directly or by libcrypto.
enum class Path { whole, refused, no_entries, direct, libcrypto };

// path is what the ordinary decoding call is expected to do.
struct Case {
    const char *what;
    Bytes der;
    Path path;
};

// The table varies the entries inside ordinary outer parts, the code after it varies the outer
// parts, and a larger CRL from the builder comes last. Where a row has several entries, its path
// speaks of the first one; the later ones count through the compared reports.
std::vector<Case> cases()
{
    const Bytes hold = "2.5.29.23", invalidity = "2.5.29.24";
    // A directory name is wrapped in 0xa4 and keeps its own tag inside, because a Name is a CHOICE
    // and cannot be tagged implicitly.
    const Bytes issuer_ext = extension(
        "2.5.29.29", tlv(0x30, tlv(0xa4, xb::name_der({{"CN", "Other CA"}}))));
    // An INTEGER must be as short as its sign allows. 00 80 is 128 and needs its zero, since 80
    // alone is -128; 00 01 and ff 80 are padded and refused. Negative serials are taken but go to
    // libcrypto, as do dates outside the two fixed forms. The value in pieces is a constructed
    // OCTET STRING (0x24) whose parts 0a 01 and 02 join to the reason code 2.
    std::vector<Case> all = {
        {"every reason code, critical or not",
         with_entries({entry(serial, date, {reason(0)}),
                       entry(serial, date, {reason(1, critical_true)}),
                       entry(serial, date, {reason(6)}),
                       entry(serial, date, {reason(7)}),
                       entry(serial, date, {reason(8)}),
                       entry(serial, date, {reason(9)}),
                       entry(serial, date, {reason(10)}),
                       entry(serial, date, {reason(11)}),
                       entry(serial, date, {reason(0x7f)})}),
         Path::direct},
        {"reason codes libcrypto reads",
         with_entries({entry(serial, date, {extension(reason_oid, "\x0a\x01\x80"s)}),
                       entry(serial, date, {extension(reason_oid, "\x0a\x02\x00\x05"s)}),
                       entry(serial, date, {extension(reason_oid, "\x0a\x00"s)}),
                       entry(serial, date, {extension(reason_oid, "\x02\x01\x01"s)}),
                       entry(serial, date, {extension(reason_oid, "\x0a\x01\x01\x00"s)}),
                       entry(serial, date, {extension(reason_oid, "\x0a\x09\x01\x02\x03\x04\x05\x06\x07\x08\x09"s)}),
                       entry(serial, date, {extension(reason_oid, "")})}),
         Path::direct},
        {"hold codes and invalidity dates",
         with_entries({entry(serial, date,
                             {extension(hold, xb::oid_der("1.2.840.10040.2.1")),
                              extension(invalidity, generalized("20241230120000Z"))}),
                       entry(serial, date,
                             {extension(hold, xb::oid_der("1.2.840.10040.2.3"), critical_true),
                              extension(invalidity, generalized("20241230120000.5Z"), critical_true)}),
                       entry(serial, date,
                             {extension(hold, xb::oid_der("1.2.3.4.5.6.7.8.9.10.11.12")),
                              extension(invalidity, utc("241230120000Z"))}),
                       entry(serial, date,
                             {extension(hold, "\x05\x00"s),
                              extension(invalidity, generalized("20241330120000Z"))}),
                       entry(serial, date,
                             {extension(invalidity, generalized("20241230120000+0100"))}),
                       entry(serial, date,
                             {extension(invalidity, generalized("20241230120000Z") + "\x00"s)})}),
         Path::direct},
        {"the certificate issuer and duplicated extensions",
         with_entries({entry(serial, date, {issuer_ext}),
                       entry(serial, date, {reason(1), reason(3, critical_true)}),
                       entry(serial, date,
                             {extension(invalidity, generalized("20200101000000Z")),
                              extension(invalidity, generalized("20210101000000Z"), critical_true)}),
                       entry(serial, date, {}, true)}),
         Path::direct},
        {"extensions that go to libcrypto",
         with_entries({entry(serial, date, {extension("1.2.3.4", "\x05\x00"s)}),
                       entry(serial, date, {extension("1.3.6.1.5.5.7.1.99", "\x05\x00"s, critical_true)}),
                       entry(serial, date, {extension("2.5.29.20", "\x02\x01\x01"s)}),
                       entry(serial, date, {reason(1), extension("2.5.29.35", "\x30\x00"s)})}),
         Path::libcrypto},
        {"critical flags that are not DER",
         with_entries({entry(serial, date, {reason(1, "\x01\x01\x00"s)}),
                       entry(serial, date, {reason(1, "\x01\x01\x01"s)}),
                       entry(serial, date, {reason(1, "\x01\x01\x80"s)})}),
         Path::direct},
        {"serial numbers",
         with_entries({entry("\x00"s, date), entry("\x01"s, date),
                       entry("\x7f"s, date), entry("\x00\x80"s, date),
                       entry("\x00\xff\xff"s, date),
                       entry(std::string(40, '\x11'), date)}),
         Path::direct},
        {"negative serial numbers",
         with_entries({entry("\xff"s, date), entry("\x80"s, date),
                       entry("\xff\x7f"s, date), entry("\x80\x00\x00"s, date),
                       entry("\xfe\x00"s, date)}),
         Path::libcrypto},
        {"a serial number padded",
         with_entries({entry("\x00\x01"s, date)}), Path::refused},
        {"a negative serial number padded",
         with_entries({entry("\xff\x80"s, date)}), Path::refused},
        {"an empty serial number", with_entries({entry("", date)}),
         Path::refused},
        {"revocation dates of both types",
         with_entries({entry(serial, utc("491231235959Z")),
                       entry(serial, utc("500101000000Z")),
                       entry(serial, generalized("20500101000000Z")),
                       entry(serial, generalized("19491231235959Z")),
                       entry(serial, generalized("00000229000000Z")),
                       entry(serial, generalized("99991231235959Z")),
                       entry(serial, generalized("21000228235959Z")),
                       entry(serial, generalized("24000229000000Z"))}),
         Path::direct},
        {"revocation dates libcrypto reads",
         with_entries({entry(serial, utc("2412312359Z")),
                       entry(serial, utc("241231235959+0100")),
                       entry(serial, generalized("20241231235959.123Z")),
                       entry(serial, generalized("202412312359Z"))}),
         Path::libcrypto},
        {"revocation dates that are no moment",
         with_entries({entry(serial, utc("241301000000Z"))}), Path::libcrypto},
        {"February 29th of a year that has none",
         with_entries({entry(serial, generalized("21000229000000Z"))}),
         Path::libcrypto},
        {"a revocation date of the wrong type",
         with_entries({entry(serial, tlv(0x04, "241231235959Z"))}),
         Path::refused},
        {"a lengthy length in an entry",
         with_entries({lengthy(0x30, tlv(0x02, serial) + date), entry(serial, date)}),
         Path::libcrypto},
        {"a lengthy length in an entry's date",
         with_entries({tlv(0x30, tlv(0x02, serial) + lengthy(0x17, "241231235959Z")),
                       entry(serial, date)}),
         Path::libcrypto},
        {"an entry of indefinite length",
         with_entries({"\x30\x80"s + tlv(0x02, serial) + date + "\x00\x00"s,
                       entry(serial, date, {reason(1)})}),
         Path::libcrypto},
        {"an extension value in pieces",
         with_entries({tlv(0x30, tlv(0x02, serial) + date +
                                     tlv(0x30, tlv(0x30, xb::oid_der("2.5.29.21") +
                                                             tlv(0x24, tlv(0x04, "\x0a\x01"s) +
                                                                           tlv(0x04, "\x02"s)))))}),
         Path::libcrypto},
        {"an entry with a field too many",
         with_entries({tlv(0x30, tlv(0x02, serial) + date + tlv(0x30, "") +
                                     "\x05\x00"s)}),
         Path::refused},
        {"a broken entry after good ones",
         with_entries({entry(serial, date), entry(serial, date, {reason(1)}),
                       tlv(0x30, tlv(0x02, serial))}),
         Path::refused},
        {"an entry that runs past the list",
         with_entries({entry(serial, date), "\x30\x10"s + tlv(0x02, serial)}),
         Path::refused},
        {"end-of-contents in a list of definite length",
         with_entries({entry(serial, date), "\x00\x00"s}), Path::refused},
    };

    // Outer parts that are not DER, or not the usual ones: libcrypto reads
    // the whole CRL.
    RawCrl c;
    // Changes to c carry over from one row to the next until it is assigned afresh: the row
    // without CRL extensions also lacks the next update.
    c.entries = list_of({entry(serial, date, {reason(1)})});
    c.version = false;
    all.push_back({"a version 1 CRL with entries", raw_crl(c), Path::direct});
    c.version = true;
    c.next_update = "";
    all.push_back({"no next update", raw_crl(c), Path::direct});
    c.extensions = "";
    all.push_back({"no CRL extensions", raw_crl(c), Path::direct});
    // Brings back the next update and the extensions that the rows above took away.
    c = RawCrl{};
    c.entries = "\x30\x80"s + entry(serial, date) + "\x00\x00"s;
    all.push_back({"a list of indefinite length", raw_crl(c), Path::whole});
    c.entries = lengthy(0x30, entry(serial, date));
    all.push_back({"a list with a lengthy length", raw_crl(c), Path::whole});
    // An empty list can still be read in place, whereas a CRL with no list field at all goes to
    // libcrypto.
    c.entries = tlv(0x30, "");
    all.push_back({"an empty list", raw_crl(c), Path::no_entries});
    c.entries = "";
    all.push_back({"no list", raw_crl(c), Path::whole});
    c.entries = list_of({entry(serial, date)});
    c.this_update = generalized("20250101000000Z");
    c.next_update = generalized("20250108000000Z");
    all.push_back({"update times of the other type", raw_crl(c), Path::direct});
    // 0x37 is the UTCTime tag 0x17 with the constructed bit 0x20 set, so the content is a further
    // element and not the text.
    c.next_update = tlv(0x37, utc("250108000000Z"));
    all.push_back({"a next update in pieces", raw_crl(c), Path::whole});
    c = RawCrl{};
    c.entries = list_of({entry(serial, date)});
    Bytes der = raw_crl(c);
    all.push_back({"trailing bytes", der + "\x00"s, Path::refused});
    // The outer length now promises one byte more than there is.
    all.push_back({"one byte short", der.substr(0, der.size() - 1), Path::refused});
    // A first length byte below 0x80 is the length itself and the header takes two bytes.
    // Otherwise its low seven bits count the length bytes that follow, so 0x82 means a header of
    // four.
    const size_t header = static_cast<unsigned char>(der[1]) < 0x80
                              ? 2
                              : 2 + (static_cast<unsigned char>(der[1]) & 0x7f);
    // Only the outer header is replaced; the content stays byte for byte.
    all.push_back({"a CRL with a lengthy length",
                   lengthy(0x30, der.substr(header)), Path::whole});
    all.push_back({"a TBSCertList with a lengthy length",
                   [&] {
                       // The content is the TBSCertList followed by the signature algorithm and
                       // the signature, so the size of the first element has to be worked out to
                       // find where the others begin.
                       const Bytes content = der.substr(header);
                       const size_t tbs_header =
                           static_cast<unsigned char>(content[1]) < 0x80
                               ? 2
                               : 2 + (static_cast<unsigned char>(content[1]) & 0x7f);
                       // The size is the header plus the content length, read from the bytes after
                       // the first with the high byte first: 81 c0 gives a header of 3 and a
                       // length of 0xc0, 195 bytes in all.
                       const size_t tbs_size = tbs_header + [&] {
                           size_t n = 0;
                           for (size_t i = 2; i < tbs_header; ++i)
                               n = n << 8 | static_cast<unsigned char>(content[i]);
                           return tbs_header == 2 ? static_cast<unsigned char>(content[1]) : n;
                       }();
                       // The rest is copied as it is, and the outer length is computed anew
                       // because the longer header makes the content grow.
                       return tlv(0x30, lengthy(0x30, content.substr(tbs_header, tbs_size - tbs_header)) +
                                            content.substr(tbs_size));
                   }(),
                   Path::whole});
    // An OCTET STRING stands where an INTEGER belongs. The CRL is still taken and read in place,
    // so a bad CRL extension does not by itself refuse it.
    c.extensions = tlv(0xa0, tlv(0x30, extension("2.5.29.20", "\x04\x00"s)));
    all.push_back({"a broken CRL number", raw_crl(c), Path::direct});
    // A CRL has no field tagged 0xa1, so an element left over after the list has to refuse the
    // whole.
    c.extensions = tlv(0xa1, "");
    all.push_back({"a field after the list that is none", raw_crl(c), Path::refused});
    c.extensions = tlv(0xa0, tlv(0x30, "")) + tlv(0x05, "");
    all.push_back({"a field after the extensions", raw_crl(c), Path::refused});

    // Made by libcrypto, as CAs make them.
    xb::Crl made;
    // The CRL number is 0x03e9, that is 1001.
    made.extensions = {{"2.5.29.20", false, "\x02\x02\x03\xe9"s},
                       {"2.5.29.18", false, tlv(0x30, tlv(0x82, "ca.example"))}};
    // The remainders mix the features at different periods, so that entries for either reader
    // alternate within one list. Entry 0 has a positive serial, a date in the fixed form and known
    // extensions, which the expected Path::direct depends on.
    for (int i = 0; i < 200; ++i) {
        xb::Entry e;
        // Decimal digits are also hex digits, so the text can be used as it is; i = 2 gives
        // 2000007. The serials all differ.
        e.serial_hex = std::to_string(1000003 * i + 1);
        if (i % 7 == 3)
            e.serial_hex.insert(0, 1, '-');
        e.date = i % 3 == 0 ? "20500101000000Z" : "241231235959Z";
        // Every fourth entry has a reason code and every eighth has it critical; i = 40 gives code
        // 40 % 11 = 7.
        if (i % 4 == 0)
            e.extensions.push_back({"2.5.29.21", i % 8 == 0, tlv(0x0a, std::string(1, char(i % 11)))});
        if (i % 5 == 0)
            e.extensions.push_back({"2.5.29.24", false, generalized("20241201000000Z")});
        made.entries.push_back(e);
    }
    all.push_back({"a CRL that libcrypto made", xb::make_crl(made), Path::direct});
    return all;
}

TEST(ReadingPaths, ReportsAgree)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        const Outcome fast = expect_same(c.der);
        EXPECT_EQ(fast.result != 0, c.path == Path::refused);
        // A refused CRL was read by neither path, so nothing is left to compare.
        if (fast.result != 0)
            continue;
        EXPECT_EQ(fast.in_place, c.path != Path::whole);
        // Path::no_entries and Path::libcrypto both expect false here, although those CRLs are
        // read in place.
        EXPECT_EQ(fast.first_read_directly, c.path == Path::direct);
    }
}

// Dates of every kind, valid or not by a little, in both time types and in
// the invalidity date: each way reads each one alike.
TEST(ReadingPaths, DatesAgree)
{
    // The fixed seed lets a failure be repeated with the same standard library.
    std::mt19937 random(20250101);
    // Two decimal digits, with a leading zero where needed; high may be at most 99.
    auto digits = [&](int low, int high) {
        std::uniform_int_distribution<int> pick(low, high);
        const int n = pick(random);
        return std::string(1, char('0' + n / 10)) + char('0' + n % 10);
    };
    std::vector<Bytes> entries;
    for (int i = 0; i < 4000; ++i) {
        const bool general = i % 2 == 0;
        // The ranges reach just past the valid ones: months 0 and 13, days 0 and 32, hour 24,
        // minute and second 60. Day 31 also falls in months that lack it.
        std::string text = (general ? digits(0, 99) : "") + digits(0, 99) +
                           digits(0, 13) + digits(0, 32) + digits(0, 24) +
                           digits(0, 60) + digits(0, 60) + "Z";
        // One character in every 97th text is overwritten. "/" and ":" are the neighbours of "0"
        // and "9" in ASCII, so they catch a digit test that is off by one. The final Z is never
        // picked.
        if (i % 97 == 0)
            text[random() % (text.size() - 1)] = "/:a "[random() % 4];
        const Bytes when = general ? generalized(text) : utc(text);
        // An invalidity date is a GeneralizedTime, so the 13 characters of a UTCTime text get "20"
        // in front to make the 15 needed.
        entries.push_back(entry(serial, when,
                                {extension("2.5.29.24", generalized((general ? "" : "20") + text))}));
    }
    // In CRLs of a size that the test builder's lengths allow.
    for (size_t from = 0; from < entries.size(); from += 500) {
        // The 4000 entries divide evenly into eight CRLs, so the end of the range never passes the
        // vector's.
        const std::vector<Bytes> some(entries.begin() + from,
                                      entries.begin() + from + 500);
        // An impossible date does not refuse the CRL; it only has to be reported alike by every
        // route.
        EXPECT_EQ(expect_same(with_entries(some)).result, 0);
    }
}

using certs_t = std::vector<xtk_cert_ptr>;

// Appends to certs, so calls can be chained. A failed ASSERT leaves only this function, and the
// caller goes on.
void decode_certs(const std::string &der, certs_t &certs)
{
    ASSERT_EQ(xtk_x509_cert_decode_all(
                  {bytes_of(der), der.size()},
                  [](xtk_cert_ptr c, void *arg) {
                      // The lambda captures nothing, so that it converts to a plain function
                      // pointer; the vector travels through arg.
                      static_cast<certs_t *>(arg)->push_back(std::move(c));
                  },
                  &certs),
              true);
}

// The CRL decoded whole by libcrypto or in place; null when it is refused
// or read the other way.
xtk_crl_ptr decode_by(const Bytes &der, bool whole)
{
    xtk_testing_force_slow_path(whole);
    xtk_crl_ptr crl(xtk_x509_crl_allocate());
    const int result = xtk_x509_crl_decode(bytes_of(der), der.size(), crl.get());
    xtk_testing_force_slow_path(false);
    // The two flags are equal just when the wrong path was taken: in place although whole was
    // asked for, or the reverse. Null then makes the caller's ASSERT fail, instead of one path
    // being tested twice.
    if (result != 0 || xtk_testing_in_place(crl.get()) == whole)
        return nullptr;
    return crl;
}

// A CRL read in place is checked over its own bytes, entries included.
TEST(ReadingPaths, SignaturesAgree)
{
    xb::Crl spec;
    // The reason code of the second entry supplies the bytes that are altered below.
    spec.entries = {{"01"}, {"02", "20500101000000Z", {{"2.5.29.21", false, "\x0a\x01\x01"s}}}};
    const Bytes der = xb::make_crl(spec);
    certs_t certs;
    // Both certificates bear the issuer's name and differ in their key, so only the signature can
    // tell them apart.
    for (int key : {0, 1}) {
        xb::Cert cert_spec;
        cert_spec.subject = spec.issuer;
        cert_spec.key = cert_spec.signer = key;
        decode_certs(xb::make_cert(cert_spec), certs);
    }
    Bytes tampered = der;
    // Turns reason code 1 into 2. Tag and length stay, so the CRL still decodes and only the
    // signature can give the change away.
    tampered[tampered.find("\x0a\x01\x01"s) + 2] = '\x02';
    const Bytes inputs[] = {der, tampered};
    for (const Bytes &bytes : inputs) {
        // Told apart by address, which works because the loop binds a reference to the array's own
        // elements; a copy would never match.
        const bool good = &bytes == &inputs[0];
        for (bool whole : {true, false}) {
            const xtk_crl_ptr crl = decode_by(bytes, whole);
            ASSERT_NE(crl, nullptr);
            EXPECT_EQ(xtk_x509_crl_verify(crl.get(), certs[0].get()) != 0, good)
                << whole;
            // The second key did not sign the CRL, so it must fail for the intact bytes as well.
            EXPECT_EQ(xtk_x509_crl_verify(crl.get(), certs[1].get()), 0) << whole;
            // The hash depends on the name, which the altered byte leaves alone, so it has to
            // match for both inputs.
            EXPECT_EQ(xtk_x509_crl_issuer_hash(crl.get()),
                      xtk_x509_cert_subject_hash(certs[0].get()));
        }
    }
}

// In place, the signature is checked over the bytes where they lie, not by
// libcrypto's item check: both must find the same signatures good for every
// kind of key, and refuse a key of another kind.
TEST(ReadingPaths, SignaturesAgreeForEveryKeyType)
{
    const ts::KeyType types[] = {ts::KeyType::ec, ts::KeyType::rsa,
                                 ts::KeyType::dsa};
    // Filled in the order of types, so the same index means the same key in both; the check at the
    // end relies on this.
    certs_t issuers;
    for (ts::KeyType type : types) {
        ts::CertSpec cert;
        // All three issuers take the default issuer name of a CRL, so the name cannot decide the
        // outcome.
        cert.subject = ts::CrlSpec().issuer;
        cert.key = ts::key(type);
        decode_certs(ts::make_cert_der(cert), issuers);
    }
    for (size_t signer = 0; signer < std::size(types); signer++) {
        ts::CrlSpec spec;
        spec.signer = ts::key(types[signer]);
        // The long serial number gives a run of bytes that is easy to find for tampering.
        spec.revoked = {{"0123456789ABCDEF"}, {"02"}};
        const Bytes der = ts::make_crl_der(spec);
        Bytes tampered = der;
        // Flips the lowest bit, 67 to 66, within the serial number, so the structure stays intact.
        tampered[tampered.find("\x01\x23\x45\x67"s) + 3] ^= 1;
        for (const Bytes &bytes : {der, tampered}) {
            // The braces hold copies, so the input is recognised by its content and not by its
            // address.
            const bool good = bytes == der;
            for (bool whole : {true, false}) {
                const xtk_crl_ptr crl = decode_by(bytes, whole);
                ASSERT_NE(crl, nullptr);
                // Each key is tried on each CRL: of the 36 checks over three signers, two inputs
                // and two routes, only the six with intact bytes and the signer's own key may
                // succeed.
                for (size_t key = 0; key < issuers.size(); key++)
                    EXPECT_EQ(xtk_x509_crl_verify(crl.get(), issuers[key].get()) != 0,
                              good && key == signer)
                        << signer << " " << key << " " << whole << " " << good;
            }
        }
    }
}

} // namespace
