// CRL decoding, extension numbers, the CRL and entry getters, names lists.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/xtk.hpp"
#include "tests/xtk/builder.h"

namespace {

using namespace std::string_literals;
using xb::tlv;

const unsigned char *bytes_of(const std::string &s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

// Decodes in the constructor and keeps the result code instead of asserting on it, so that tests
// can also look at failed decodes. Callers often pass a temporary that is gone once the
// constructor returns, so later getters rely on xtk_x509_crl_decode not needing the caller's bytes
// any more.
struct Crl {
    explicit Crl(const xb::Bytes &der) : crl(xtk_x509_crl_allocate())
    {
        result = xtk_x509_crl_decode(bytes_of(der), der.size(), crl);
    }
    ~Crl() { xtk_x509_crl_free(crl); }
    // The destructor frees crl, so a copy would free it a second time.
    Crl(const Crl &) = delete;
    Crl &operator=(const Crl &) = delete;
    xtk_x509_crl *crl;
    int result;
};

// Ties xtk_mprz_init and xtk_mprz_clear to a scope, so that an ASSERT that leaves the test early
// still releases the number.
struct Integer {
    Integer() { xtk_mprz_init(&value); }
    ~Integer() { xtk_mprz_clear(&value); }
    std::string hex() const
    {
        // With a null buffer the text is allocated for the caller; it is copied before xtk_free
        // releases it.
        char *text = xtk_mprz_get_str_compat(nullptr, 16, &value);
        std::string s = text;
        xtk_free(text);
        return s;
    }
    xtk_mprz value;
};

std::string time_text(const xtk_ber_time &t)
{
    char *text = nullptr;
    xtk_ber_time_to_string(&t, &text);
    std::string s = text;
    xtk_free(text);
    return s;
}

// The s suffix matters wherever a value holds a zero byte: this one is two bytes long, while a
// plain literal would stop after the first.
const xb::Bytes null_value = "\x05\x00"s;
const xb::Bytes empty_sequence = "\x30\x00"s;
const xb::Bytes one = "\x02\x01\x01"s;

// An extension to build, and the number that the getters should file it under; several OIDs may
// share one number.
struct Row {
    const char *oid;
    bool critical;
    int number;
};

// Every row of the numbering, with a few OIDs that look alike.
const Row numbering[] = {
    {"2.5.29.35", false, 0},  {"2.5.29.14", true, 1},
    {"2.5.29.15", false, 2},  {"2.5.29.16", true, 3},
    {"2.5.29.32", false, 4},  {"2.5.29.33", false, 5},
    {"2.5.29.17", false, 6},  {"2.5.29.18", true, 7},
    {"2.5.29.9", false, 8},   {"2.5.29.19", true, 9},
    {"2.5.29.30", false, 10}, {"2.5.29.36", false, 11},
    {"1.3.6.1.5.5.7.1.3", false, 12}, {"1.3.6.1.5.5.7.1.99", true, 12},
    {"1.3.6.1.5.5.7.1.1", false, 13}, {"2.5.29.31", false, 14},
    {"2.5.29.37", false, 15}, {"2.5.29.21", false, 16},
    {"2.5.29.23", false, 17}, {"2.5.29.24", false, 18},
    {"2.5.29.20", true, 19},  {"2.5.29.28", false, 20},
    {"2.5.29.27", false, 21}, {"2.5.29.29", false, 22},
    {"2.5.29.46", false, 23}, {"1.3.6.1.5.5.7.1", false, 23},
    {"1.3.6.1.5.5.7.12", true, 23}, {"1.2.3.4", false, 23},
};

// Values that libcrypto reads while it decodes; the rest may be anything.
xb::Bytes value_for(const std::string &oid)
{
    static const std::map<std::string, xb::Bytes> values = {
        {"2.5.29.35", empty_sequence},
        {"2.5.29.28", empty_sequence},
        {"2.5.29.20", one},
        {"2.5.29.27", one},
        {"2.5.29.21", "\x0a\x01\x01"s},
        {"2.5.29.29", tlv(0x30, tlv(0x82, "ca.example"))},
    };
    const auto found = values.find(oid);
    return found == values.end() ? null_value : found->second;
}

// Makes one extension for each row, in table order. With false, all of them are non-critical
// whatever the row says, so expect_numbering must be given the same flag as the extensions it
// checks.
std::vector<xb::Extension> all_numbers(bool with_criticality)
{
    std::vector<xb::Extension> extensions;
    for (const Row &row : numbering)
        extensions.push_back(
            {row.oid, with_criticality && row.critical, value_for(row.oid)});
    return extensions;
}

// Works out the expected answer for each number from the table and compares it with what available
// reports. The void pointer lets one check serve CRLs and entries alike; the lambdas passed in
// capture nothing, which is what lets them convert to this plain function pointer.
void expect_numbering(int (*available)(void *, int, int *), void *object,
                      bool with_criticality)
{
    // The range runs past both ends of the numbering, 0 to 23, so that -1, 24 and 25 must be
    // reported as absent.
    for (int number = -1; number <= 25; ++number) {
        bool present = false, critical = false;
        for (const Row &row : numbering)
            if (row.number == number) {
                present = true;
                // A number is critical as soon as one of its extensions is: 12 has a non-critical
                // row and a critical one, so 12 is expected to be critical.
                critical = critical || (with_criticality && row.critical);
            }
        // Starts at a value that is neither 0 nor 1, so a getter that leaves the flag alone for an
        // absent or non-critical number is caught.
        int flag = -7;
        EXPECT_EQ(available(object, number, &flag) != 0, present) << number;
        EXPECT_EQ(flag != 0, critical) << number;
    }
}

// The one-pass set read as ext_available answers.
int from_numbers(const xtk_ext_numbers &numbers, int number, int *critical)
{
    // The range test must come first, since shifting by a negative count is undefined. The shift
    // binds tighter than the &, so number 19 reads bit 19 of the set.
    const bool present = number >= 0 && number <= 23 && (numbers.present >> number & 1u);
    *critical = present && (numbers.critical >> number & 1u);
    return present;
}

TEST(CrlExtensions, EveryNumberWithCriticality)
{
    xb::Crl spec;
    spec.extensions = all_numbers(true);
    spec.entries = {{"01"}, {"02"}};
    // Only the first entry gets extensions; the second stays bare for the check at the end of the
    // test.
    spec.entries[0].extensions = all_numbers(false);
    Crl crl(xb::make_crl(spec));
    ASSERT_EQ(crl.result, 0);
    expect_numbering(
        [](void *c, int n, int *crit) {
            return xtk_x509_crl_ext_available(static_cast<xtk_x509_crl *>(c),
                                              n, crit);
        },
        crl.crl, true);
    // The set gathered in one pass must agree with the separate lookups above, number by number.
    expect_numbering(
        [](void *c, int n, int *crit) {
            return from_numbers(
                xtk_x509_crl_ext_numbers(static_cast<xtk_x509_crl *>(c)), n, crit);
        },
        crl.crl, true);
    xtk_x509_revoked *entry = xtk_x509_crl_get_revoked(crl.crl);
    ASSERT_NE(entry, nullptr);
    expect_numbering(
        [](void *e, int n, int *crit) {
            return xtk_x509_revoked_ext_available(
                static_cast<xtk_x509_revoked *>(e), n, crit);
        },
        entry, false);
    expect_numbering(
        [](void *e, int n, int *crit) {
            return from_numbers(
                xtk_x509_revoked_ext_numbers(static_cast<xtk_x509_revoked *>(e)), n,
                crit);
        },
        entry, false);
    // The next entry has none: nothing of the first carries over.
    entry = xtk_x509_revoked_get_next(entry);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(xtk_x509_revoked_ext_numbers(entry).present, 0u);
    for (int number = 0; number <= 23; ++number) {
        // Starts at 1, so the getter has to clear it even though it finds nothing.
        int critical = 1;
        EXPECT_FALSE(xtk_x509_revoked_ext_available(entry, number, &critical));
        EXPECT_EQ(critical, 0);
    }
}

TEST(CrlExtensions, NumbersAndDeltaIndicator)
{
    xb::Crl spec;
    // The two differ in both value and criticality, so a getter that read the other's extension
    // would fail: the content bytes 01 02 give hex 102 and critical, 0f gives f and not critical.
    spec.extensions = {{"2.5.29.20", true, "\x02\x02\x01\x02"s},
                       {"2.5.29.27", false, "\x02\x01\x0f"s}};
    Crl crl(xb::make_crl(spec));
    ASSERT_EQ(crl.result, 0);
    Integer number;
    int critical = -1;
    EXPECT_EQ(xtk_x509_crl_get_crl_number(crl.crl, &number.value, &critical),
              0);
    EXPECT_EQ(number.hex(), "102");
    EXPECT_EQ(critical, 1);
    EXPECT_EQ(xtk_x509_crl_get_delta_crl_indicator(crl.crl, &number.value,
                                                   &critical),
              0);
    EXPECT_EQ(number.hex(), "f");
    EXPECT_EQ(critical, 0);

    // Missing, of the wrong type, or followed by more bytes: every out
    // value comes back cleared.
    xb::Crl broken;
    broken.extensions = {{"2.5.29.20", true, "\x04\x01\x01"s},
                         {"2.5.29.27", true, "\x02\x01\x05\x00"s}};
    // The empty CRL covers missing extensions. The broken one marks both extensions critical, so
    // the 0 expected below cannot come from the extension itself and must come from clearing.
    for (const xb::Crl &s : {xb::Crl{}, broken}) {
        Crl c(xb::make_crl(s));
        // A value that the getters refuse does not stop the CRL from decoding.
        ASSERT_EQ(c.result, 0);
        for (auto get : {xtk_x509_crl_get_crl_number,
                         xtk_x509_crl_get_delta_crl_indicator}) {
            // Starts from 7 and critical, so that a getter that fails without touching its out
            // values is noticed.
            xtk_mprz_set_bytes(&number.value, {bytes_of("\x07"), 1}, true);
            critical = 1;
            EXPECT_NE(get(c.crl, &number.value, &critical), 0);
            EXPECT_EQ(number.hex(), "0");
            EXPECT_EQ(critical, 0);
        }
        // Just some address that is not null and must never be followed; the getter has to replace
        // it with null although neither CRL has the extension.
        xtk_general_name *list = reinterpret_cast<xtk_general_name *>(&c);
        critical = 1;
        EXPECT_NE(xtk_x509_crl_get_issuer_alternative_names(c.crl, &list,
                                                            &critical),
                  0);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(critical, 0);
    }
}

// Pops until the call returns something other than 1, which also sends that type's cursor back to
// the front. Each text is copied at once, so the result does not depend on how long the popped
// pointer stays valid.
std::vector<std::string> pop_all(int (*pop)(xtk_general_name *, const char **),
                                 xtk_general_name *list)
{
    std::vector<std::string> texts;
    const char *text = nullptr;
    while (pop(list, &text) == 1)
        texts.emplace_back(text);
    return texts;
}

std::vector<std::string> pop_all_ip(xtk_general_name *list)
{
    std::vector<std::string> addresses;
    const unsigned char *bytes = nullptr;
    size_t count = 0;
    // The count is needed because an address may contain zero bytes, where a C string would end.
    while (xtk_x509_name_pop_ip(list, &bytes, &count) == 1)
        addresses.emplace_back(reinterpret_cast<const char *>(bytes), count);
    return addresses;
}

TEST(GeneralNames, ListOrderPopsAndRewind)
{
    // An otherName: its type OID, then the value inside an explicit [0].
    const xb::Bytes other =
        tlv(0xA0, xb::oid_der("1.2.3.4") + tlv(0xA0, tlv(0x0C, "some")));
    // A registeredID is tagged implicitly, so tag 88 takes the place of the OID's own tag.
    // substr(2) drops that tag and the one length byte, leaving the four content bytes 2a 03 04
    // 05.
    const xb::Bytes rid = xb::oid_der("1.2.3.4.5").substr(2);
    // Unlike the registeredID, a directoryName keeps its whole encoding inside the tag, because
    // Name is a CHOICE and cannot be tagged implicitly.
    const xb::Bytes dirname =
        tlv(0xA4, xb::name_der({{"CN", "CA 2"}, {"O", "Org"}}));
    // Mixes the types so that order and per-type cursors can both be checked. The second IP value
    // is 4 + 11 + 1 = 16 bytes long, an IPv6 address; the backslash in the URI and the control
    // byte in the last DNS name are there for the escaping.
    const xb::Bytes names = tlv(
        0x30, tlv(0x86, "http://x.example/a\\b") + tlv(0x87, "\xc0\x00\x02\x01"s) +
                  tlv(0x82, "a.example") + other +
                  tlv(0x87, "\x20\x01\x0d\xb8" + std::string(11, '\0') + "\x01") +
                  tlv(0x81, "ca@example.org") + tlv(0x88, rid) + dirname +
                  tlv(0x82, "b\x1b.example") + tlv(0xA5, tlv(0xA1, tlv(0x0C, "edi"))));
    xb::Crl spec;
    spec.extensions = {{"2.5.29.18", true, names}};
    Crl crl(xb::make_crl(spec));
    ASSERT_EQ(crl.result, 0);
    int critical = 0;
    xtk_general_name *list = nullptr;
    ASSERT_EQ(xtk_x509_crl_get_issuer_alternative_names(crl.crl, &list,
                                                        &critical),
              0);
    EXPECT_EQ(critical, 1);
    std::vector<int32_t> types;
    // Follows the links directly, which moves no pop cursor. The list keeps the encoded order and
    // also holds the otherName and ediPartyName, which this test never pops.
    for (const xtk_general_name *n = list; n != nullptr; n = n->next)
        types.push_back(n->type);
    EXPECT_EQ(types, (std::vector<int32_t>{XTK_GN_URI, XTK_GN_IP, XTK_GN_DNS,
                                           XTK_GN_OTHER, XTK_GN_IP,
                                           XTK_GN_EMAIL, XTK_GN_RID,
                                           XTK_GN_DIRNAME, XTK_GN_DNS,
                                           XTK_GN_EDI}));

    // Cursors are per type: a DNS name taken first does not move IP.
    const char *text = nullptr;
    ASSERT_EQ(xtk_x509_name_pop_dns(list, &text), 1);
    EXPECT_STREQ(text, "a.example");
    const std::vector<std::string> ips = {
        "\xc0\x00\x02\x01"s,
        "\x20\x01\x0d\xb8" + std::string(11, '\0') + "\x01"};
    EXPECT_EQ(pop_all_ip(list), ips);
    // After the end, a second rendering sees the same names again.
    EXPECT_EQ(pop_all_ip(list), ips);
    // The first DNS name was already taken above, so this pass sees just the second. The byte 1b
    // comes out as a backslash and two hex digits.
    EXPECT_EQ(pop_all(xtk_x509_name_pop_dns, list),
              std::vector<std::string>{"b\\1B.example"});
    // The pass before ran to its end, so this one starts over and sees both names.
    EXPECT_EQ(pop_all(xtk_x509_name_pop_dns, list),
              (std::vector<std::string>{"a.example", "b\\1B.example"}));
    // A backslash is escaped as well, as \5C, so it cannot be mistaken for the start of an escape.
    EXPECT_EQ(pop_all(xtk_x509_name_pop_uri, list),
              std::vector<std::string>{"http://x.example/a\\5Cb"});
    EXPECT_EQ(pop_all(xtk_x509_name_pop_email, list),
              std::vector<std::string>{"ca@example.org"});
    EXPECT_EQ(pop_all(xtk_x509_name_pop_rid, list),
              std::vector<std::string>{"1.2.3.4.5"});
    EXPECT_EQ(pop_all(xtk_x509_name_pop_directory_name, list),
              std::vector<std::string>{"CN=CA 2, O=Org"});

    // A new fetch starts every cursor at the front.
    ASSERT_EQ(xtk_x509_name_pop_rid(list, &text), 1);
    // The pop just above took the list's one registeredID, so if this fetch did not reset the
    // cursor, the next pop_all would stop at once with no names.
    ASSERT_EQ(xtk_x509_crl_get_issuer_alternative_names(crl.crl, &list,
                                                        &critical),
              0);
    EXPECT_EQ(pop_all(xtk_x509_name_pop_rid, list),
              std::vector<std::string>{"1.2.3.4.5"});

    // A null list answers like a used-up one, so a loop over the pops needs no check of its own
    // after a fetch that found nothing.
    EXPECT_EQ(xtk_x509_name_pop_dns(nullptr, &text), 0);
    EXPECT_EQ(xtk_x509_name_pop_directory_name(nullptr, &text), 0);
    const unsigned char *bytes = nullptr;
    size_t count = 0;
    EXPECT_EQ(xtk_x509_name_pop_ip(nullptr, &bytes, &count), 0);
}

xb::Extension reason(const xb::Bytes &value, bool critical = false)
{
    return {"2.5.29.21", critical, value};
}

TEST(RevokedEntries, ReasonFlags)
{
    // getter is only compared as zero or not zero: 1 stands for any failure, not for a certain
    // error code.
    struct Case {
        xb::Bytes value;
        int getter;
        int flags;
    };
    // Codes 7 and 11 and the single byte ff, which is -1, are well formed but stand for no reason:
    // the getter succeeds with no flags. The last two rows are malformed, so it fails, also with
    // no flags.
    const Case cases[] = {
        {"\x0a\x01\x00"s, 0, XTK_REASON_UNSPECIFIED},
        {"\x0a\x01\x01"s, 0, XTK_REASON_KEY_COMPROMISE},
        {"\x0a\x01\x02"s, 0, XTK_REASON_CA_COMPROMISE},
        {"\x0a\x01\x03"s, 0, XTK_REASON_AFFILIATION_CHANGED},
        {"\x0a\x01\x04"s, 0, XTK_REASON_SUPERSEDED},
        {"\x0a\x01\x05"s, 0, XTK_REASON_CESSATION_OF_OPERATION},
        {"\x0a\x01\x06"s, 0, XTK_REASON_CERTIFICATE_HOLD},
        {"\x0a\x01\x07"s, 0, 0},
        {"\x0a\x01\x08"s, 0, XTK_REASON_REMOVE_FROM_CRL},
        {"\x0a\x01\x09"s, 0, XTK_REASON_PRIVILEGE_WITHDRAWN},
        {"\x0a\x01\x0a"s, 0, XTK_REASON_AA_COMPROMISE},
        {"\x0a\x01\x0b"s, 0, 0},
        {"\x0a\x01\xff"s, 0, 0},
        {"\x02\x01\x01"s, 1, 0},        // an INTEGER, not ENUMERATED
        {"\x0a\x01\x01\x00"s, 1, 0},    // trailing byte
    };
    xb::Crl spec;
    // All these entries share one serial number, so it is only their position that matches them to
    // the cases; the walk below must neither merge nor reorder them.
    for (const Case &c : cases)
        spec.entries.push_back({"01", "250101000000Z", {reason(c.value)}});
    // One more entry after the cases, the only one whose reason code is critical; it is read after
    // the loop.
    spec.entries.push_back(
        {"02", "250101000000Z", {reason("\x0a\x01\x01"s, true)}});
    Crl crl(xb::make_crl(spec));
    ASSERT_EQ(crl.result, 0);
    xtk_x509_revoked *entry = xtk_x509_crl_get_revoked(crl.crl);
    for (const Case &c : cases) {
        ASSERT_NE(entry, nullptr);
        int flags = -1, critical = -1;
        // The extension counts as present even in the rows whose value the getter then refuses.
        EXPECT_TRUE(xtk_x509_revoked_ext_available(entry, XTK_EXT_REASON_CODE,
                                                   &critical));
        EXPECT_EQ(xtk_x509_revoked_get_reason_code(entry, &flags, &critical) != 0,
                  c.getter != 0);
        EXPECT_EQ(flags, c.flags) << int(c.value.back());
        EXPECT_EQ(critical, 0);
        entry = xtk_x509_revoked_get_next(entry);
    }
    int flags = 0, critical = 0;
    EXPECT_EQ(xtk_x509_revoked_get_reason_code(entry, &flags, &critical), 0);
    EXPECT_EQ(flags, XTK_REASON_KEY_COMPROMISE);
    EXPECT_EQ(critical, 1);
    // The walk ends right after the extra entry.
    EXPECT_EQ(xtk_x509_revoked_get_next(entry), nullptr);
}

TEST(RevokedEntries, HoldCodesAndInvalidityDates)
{
    const std::string hold = "2.5.29.23", invalidity = "2.5.29.24";
    xb::Crl spec;
    // The first entry is well formed. The second has both extensions with the wrong type, NULL in
    // place of an OID and UTCTime (17) in place of GeneralizedTime (18). The third has neither.
    spec.entries = {
        {"01", "250101000000Z",
         {{hold, true, xb::oid_der("1.2.840.10040.2.2")},
          {invalidity, false, tlv(0x18, "20241231235959Z")}}},
        {"02", "250101000000Z",
         {{hold, false, null_value},
          {invalidity, true, tlv(0x17, "241231235959Z")}}},
        {"03"},
    };
    Crl crl(xb::make_crl(spec));
    ASSERT_EQ(crl.result, 0);

    xtk_x509_revoked *entry = xtk_x509_crl_get_revoked(crl.crl);
    const char *code = nullptr;
    int critical = 0;
    EXPECT_EQ(xtk_x509_revoked_get_hold_instruction_code(entry, &code,
                                                         &critical),
              0);
    EXPECT_STREQ(code, "1.2.840.10040.2.2");
    EXPECT_EQ(critical, 1);
    xtk_ber_time date{};
    EXPECT_EQ(xtk_x509_revoked_get_invalidity_date(entry, &date, &critical),
              0);
    EXPECT_EQ(time_text(date), "2024-12-31T23:59:59Z");
    EXPECT_EQ(critical, 0);

    // A broken value and a missing one read the same: cleared, and the
    // code still a text that can be compared.
    for (int i = 0; i < 2; ++i) {
        entry = xtk_x509_revoked_get_next(entry);
        ASSERT_NE(entry, nullptr);
        // Null would fail the string comparison below, so the getter must set the pointer even
        // when it fails.
        code = nullptr;
        critical = 1;
        EXPECT_NE(xtk_x509_revoked_get_hold_instruction_code(entry, &code,
                                                             &critical),
                  0);
        EXPECT_STREQ(code, "");
        EXPECT_EQ(critical, 0);
        // Starts with nonzero fields, so that a date left untouched does not look like a cleared
        // one. The second entry's date extension is critical, yet critical must come back as 0,
        // because the value cannot be read.
        date = {1, 1};
        critical = 1;
        EXPECT_NE(xtk_x509_revoked_get_invalidity_date(entry, &date,
                                                       &critical),
                  0);
        EXPECT_FALSE(xtk_ber_time_available(&date));
        EXPECT_EQ(critical, 0);
    }
}

TEST(RevokedEntries, EncodedOrderAndRestart)
{
    xb::Crl spec;
    // Out of order on purpose: a walk over entries sorted by serial number would give 1, 2, 3, 5.
    spec.entries = {{"05"}, {"01"}, {"03"}, {"02"}};
    Crl crl(xb::make_crl(spec));
    ASSERT_EQ(crl.result, 0);
    // The second round shows that xtk_x509_crl_get_revoked goes back to the first entry after a
    // walk has reached the end.
    for (int walk = 0; walk < 2; ++walk) {
        std::vector<std::string> serials;
        for (xtk_x509_revoked *e = xtk_x509_crl_get_revoked(crl.crl);
             e != nullptr; e = xtk_x509_revoked_get_next(e)) {
            Integer serial;
            ASSERT_TRUE(xtk_x509_revoked_get_serial_number(e, &serial.value));
            serials.push_back(serial.hex());
        }
        EXPECT_EQ(serials, (std::vector<std::string>{"5", "1", "3", "2"}));
    }
    Crl empty(xb::make_crl(xb::Crl{}));
    ASSERT_EQ(empty.result, 0);
    // With no entries the first call already returns null, so the usual walk loop runs zero times.
    EXPECT_EQ(xtk_x509_crl_get_revoked(empty.crl), nullptr);
    int critical = 1;
    EXPECT_FALSE(xtk_x509_crl_ext_available(empty.crl, 19, &critical));
    EXPECT_EQ(critical, 0);
}

// Every prefix, every byte inverted, trailing bytes: nothing but a whole
// CRL decodes, and whatever decodes reads without harm.
TEST(CrlDecode, HostileBytes)
{
    // Holds something for most of the getters that exercise calls, so damaged bytes can reach
    // them. The entries cover a positive and a negative serial number, and dates on both sides of
    // 2050, where GeneralizedTime takes over.
    xb::Crl spec;
    spec.extensions = {{"2.5.29.20", false, one},
                       {"2.5.29.18", false,
                        tlv(0x30, tlv(0x87, "\x0a\x00\x00\x01"s) +
                                      tlv(0xA4, xb::name_der({{"CN", "x"}})))}};
    spec.entries = {{"0102", "250101000000Z",
                     {reason("\x0a\x01\x01"s),
                      {"2.5.29.24", false, tlv(0x18, "20241231235959Z")}}},
                    {"-03", "20500101000000Z"}};
    const xb::Bytes der = xb::make_crl(spec);

    EXPECT_NE(Crl(der + '\0').result, 0);
    EXPECT_NE(Crl(der + der).result, 0);
    EXPECT_NE(Crl("").result, 0);
    EXPECT_NE(xtk_x509_crl_decode(nullptr, 0, nullptr), 0);
    // Covers every length from 0 to one byte short of the whole.
    for (size_t n = 0; n < der.size(); ++n)
        EXPECT_NE(Crl(der.substr(0, n)).result, 0) << n;

    // Calls the getters on a CRL that may be damaged and mostly ignores what they return, since a
    // failure is a fair answer here; what matters is that the calls return and the walks end.
    auto exercise = [](xtk_x509_crl *c) {
        const char *text = nullptr;
        xtk_x509_crl_get_issuer_name(c, &text);
        xtk_ber_time a{}, b{};
        xtk_x509_crl_get_update_times(c, &a, &b);
        int critical = 0;
        xtk_general_name *list = nullptr;
        xtk_x509_crl_get_issuer_alternative_names(c, &list, &critical);
        const unsigned char *ip = nullptr;
        size_t count = 0;
        while (xtk_x509_name_pop_ip(list, &ip, &count) == 1)
            EXPECT_GE(count, 0u);
        while (xtk_x509_name_pop_directory_name(list, &text) == 1)
            EXPECT_NE(text, nullptr);
        Integer i;
        xtk_x509_crl_get_crl_number(c, &i.value, &critical);
        for (xtk_x509_revoked *e = xtk_x509_crl_get_revoked(c); e != nullptr;
             e = xtk_x509_revoked_get_next(e)) {
            xtk_x509_revoked_get_serial_number(e, &i.value);
            xtk_x509_revoked_get_revocation_date(e, &a);
            int flags = 0;
            xtk_x509_revoked_get_reason_code(e, &flags, &critical);
            xtk_x509_revoked_get_invalidity_date(e, &a, &critical);
            xtk_x509_revoked_ext_available(e, 16, &critical);
        }
    };
    // Counted because the loop would prove little if every changed CRL were refused and exercise
    // never ran.
    int decoded = 0;
    for (size_t n = 0; n < der.size(); ++n) {
        xb::Bytes changed = der;
        // Flips all eight bits of one byte, so a tag of 30 becomes cf, while the other bytes keep
        // their values.
        changed[n] = static_cast<char>(changed[n] ^ 0xFF);
        Crl c(changed);
        if (c.result == 0) {
            ++decoded;
            exercise(c.crl);
        }
    }
    // Inverted bytes inside the signature and in texts still decode.
    EXPECT_GT(decoded, 0);

    // A CRL object decodes anew over an old one.
    Crl c(der);
    ASSERT_EQ(c.result, 0);
    exercise(c.crl);
    // One byte short, so this decode fails. It must also drop what the object held before: the
    // getters below have to find no issuer and no entries, not those of the earlier CRL.
    EXPECT_NE(xtk_x509_crl_decode(bytes_of(der), der.size() - 1, c.crl), 0);
    const char *text = nullptr;
    EXPECT_FALSE(xtk_x509_crl_get_issuer_name(c.crl, &text));
    EXPECT_EQ(xtk_x509_crl_get_revoked(c.crl), nullptr);
}

} // namespace
