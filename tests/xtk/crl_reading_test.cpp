// A CRL's two readings.  Read in place, a CRL lists every entry that its
// whole reading lists, whichever reader takes each entry.  The in-place
// reading's own libcrypto part, the CRL without its entries, would call
// every serial number unrevoked: its type lets no whole-CRL call have it.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/x509/internal.h"
#include "platform/x509/testing.h"
#include "platform/x509/x509.hpp"
#include "tests/xtk/builder.h"

namespace {

using namespace std::string_literals;

// True when X509_CRL_get0_by_serial can be called with an lvalue of T, so a type that converts
// implicitly to X509_CRL * counts as much as the pointer itself.
template <typename T>
constexpr bool takes_serial_lookup =
    std::is_invocable_v<decltype(&X509_CRL_get0_by_serial), T &,
                        X509_REVOKED **, const ASN1_INTEGER *>;
template <typename T>
constexpr bool takes_entry_stack =
    std::is_invocable_v<decltype(&X509_CRL_get_REVOKED), T &>;

// These checks run at compile time: giving one of the three types an implicit conversion to a raw
// CRL pointer stops the build here.
static_assert(!takes_serial_lookup<xtk::header_without_entries> &&
              !takes_entry_stack<xtk::header_without_entries>);
static_assert(!takes_serial_lookup<xtk::crl_header> &&
              !takes_entry_stack<xtk::crl_header>);
static_assert(!takes_serial_lookup<xtk::in_place_crl> &&
              !takes_entry_stack<xtk::in_place_crl>);
// is_constructible also counts explicit constructors, so not even direct initialisation may turn
// the part without entries into an owner that whole-CRL calls accept.
static_assert(!std::is_constructible_v<xtk::whole_crl,
                                       xtk::header_without_entries &&>);
static_assert(!std::is_constructible_v<xtk::crl_ptr,
                                       xtk::header_without_entries &&>);

// The first two go through xtk_x509_crl_decode and differ in the slow-path switch; the last two go
// through xtk_x509_crl_decode_in_place and differ in check_entries.
enum class Decoding { forced_whole, copied, in_place, in_place_unchecked };

xtk_crl_ptr decode(const xb::Bytes &der, Decoding decoding)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.data());
    xtk_crl_ptr crl(xtk_x509_crl_allocate());
    // The switch takes no CRL, so it is not tied to this object; it is cleared again after the
    // decode so that later ones do not inherit it.
    xtk_testing_force_slow_path(decoding == Decoding::forced_whole);
    // The two calls report success in opposite ways, 0 for the first and true for the second; the
    // inner conditional turns true into 0 so that one check serves both.
    const int result =
        decoding == Decoding::forced_whole || decoding == Decoding::copied
            ? xtk_x509_crl_decode(bytes, der.size(), crl.get())
            : xtk_x509_crl_decode_in_place(
                  {bytes, der.size()}, crl.get(),
                  {.check_entries = decoding == Decoding::in_place})
                  ? 0
                  : 1;
    xtk_testing_force_slow_path(false);
    EXPECT_EQ(result, 0);
    return crl;
}

std::string entry_line(xtk_x509_revoked *entry)
{
    xtk_integer serial;
    xtk_ber_time date{};
    char text[XTK_TIME_TEXT_SIZE];
    EXPECT_TRUE(xtk_x509_revoked_get_serial_number(entry, serial.get()));
    EXPECT_TRUE(xtk_x509_revoked_get_revocation_date(entry, &date));
    xtk_ber_time_format(&date, text);
    // Given a null buffer, the call returns a text that the caller must free, which xtk_text_ptr
    // does.
    const xtk_text_ptr hex(xtk_mprz_get_str_compat(nullptr, 16, serial.get()));
    return std::string(hex.get()) + " " + text;
}

// Every entry as serial number and revocation time, in the CRL's order,
// by the CRL's own walk.
std::vector<std::string> listing(xtk_x509_crl *crl)
{
    std::vector<std::string> lines;
    for (xtk_x509_revoked *e = xtk_x509_crl_get_revoked(crl); e != nullptr;
         e = xtk_x509_revoked_get_next(e))
        lines.push_back(entry_line(e));
    return lines;
}

// The same by an iterator of its own, stepped between the steps of the
// CRL's own walk, which neither may disturb.
std::vector<std::string> interleaved_listing(xtk_x509_crl *crl)
{
    std::vector<std::string> lines;
    // Both walks are open on one CRL at once, so a cursor or entry buffer shared between them
    // would show as a skipped, repeated or overwritten entry.
    xtk_entry_iterator entries(crl);
    xtk_x509_revoked *e = xtk_x509_crl_get_revoked(crl);
    for (xtk_x509_revoked *own = entries.next(); own != nullptr; own = entries.next()) {
        lines.push_back(entry_line(own));
        EXPECT_NE(e, nullptr);
        if (e != nullptr) {
            EXPECT_EQ(entry_line(e), lines.back());
            e = xtk_x509_revoked_get_next(e);
        }
    }
    // Both walks must end on the same step; an entry left over here means that the iterator
    // stopped early.
    EXPECT_EQ(e, nullptr);
    return lines;
}

// Gives 1 to 40 hex digits, up to 160 bits, so leading zeros, odd lengths and the value zero can
// all occur.
std::string random_serial(std::mt19937 &random)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    const size_t length = 1 + random() % 40;
    for (size_t i = 0; i < length; ++i)
        hex += digits[random() % 16];
    return hex;
}

// other is called only when other_every is not 0, so a null function must go with 0.
struct Case {
    const char *what;
    // Entries of the common shape, and every how-many-th entry of another,
    // which the reader in place may hand to libcrypto.
    int other_every;
    xb::Entry (*other)(const std::string &serial);
};

xb::Entry unknown_extension(const std::string &serial)
{
    // The s suffix keeps the zero byte; as a plain literal the value would end after \x05.
    return {serial, "250101000000Z",
            {{"1.3.6.1.4.1.99999.1", false, "\x05\x00"s}}};
}

xb::Entry negative(const std::string &serial) { return {"-" + serial}; }

xb::Entry generalized_time(const std::string &serial)
{
    // UTCTime has two-digit years, which X.509 reads as 1950 to 2049, so a date in 2099 needs the
    // longer form.
    return {serial, "20991231235959Z"};
}

const Case cases[] = {
    {"every entry read in place", 0, nullptr},
    {"entries with an extension it does not know", 3, unknown_extension},
    {"negative serial numbers", 5, negative},
    {"revocation dates as GeneralizedTime", 2, generalized_time},
};

TEST(CrlReadings, InPlaceListsEveryEntryOfTheWholeReading)
{
    // The fixed seed and plain remainders give the same serial numbers on every run, so a failure
    // can be repeated.
    std::mt19937 random(20250101);
    const xb::Bytes reason = "\x0a\x01\x01";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xb::Crl spec;
        for (int i = 0; i < 400; ++i) {
            const std::string serial = random_serial(random);
            xb::Entry entry{serial};
            // The other shape wins where both steps meet: with a step of 3, entry 0 gets the
            // unknown extension and entry 4 a reason code. With a step of 2, no entry gets a
            // reason code.
            if (c.other_every != 0 && i % c.other_every == 0)
                entry = c.other(serial);
            else if (i % 4 == 0)
                entry.extensions.push_back({"2.5.29.21", false, reason});
            spec.entries.push_back(entry);
        }
        const xb::Bytes der = xb::make_crl(spec);
        const std::vector<std::string> whole =
            listing(decode(der, Decoding::forced_whole).get());
        // Without this, two readings that both lost the same entries would still agree.
        ASSERT_EQ(whole.size(), spec.entries.size());
        for (Decoding decoding : {Decoding::copied, Decoding::in_place,
                                  Decoding::in_place_unchecked}) {
            const xtk_crl_ptr crl = decode(der, decoding);
            // Had the decoder fallen back to the whole reading, the comparisons below would set
            // that reading against itself and prove nothing.
            ASSERT_TRUE(xtk_testing_in_place(crl.get()));
            EXPECT_EQ(listing(crl.get()), whole);
            EXPECT_EQ(interleaved_listing(crl.get()), whole);
        }
        EXPECT_EQ(interleaved_listing(decode(der, Decoding::forced_whole).get()),
                  whole);
    }
}

} // namespace
