#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/xtk.hpp"
#include "report/available.h"
#include "report/iprintf.h"
#include "report/printer.h"
#include "report/report.h"

namespace {

struct reason_name_row {
    int flag;
    const char *text;
};

// The toolkit's flags of RFC 5280's reason codes 0 to 6, then 8, 9 and 10.
constexpr reason_name_row reason_names[] = {
    {XTK_REASON_UNSPECIFIED, "Unspecified"},
    {XTK_REASON_KEY_COMPROMISE, "KeyCompromise"},
    {XTK_REASON_CA_COMPROMISE, "CACompromise"},
    {XTK_REASON_AFFILIATION_CHANGED, "AffiliationChanged"},
    {XTK_REASON_SUPERSEDED, "Superseded"},
    {XTK_REASON_CESSATION_OF_OPERATION, "CessationOfOperation"},
    {XTK_REASON_CERTIFICATE_HOLD, "CertificateHold"},
    {XTK_REASON_REMOVE_FROM_CRL, "RemoveFromCRL"},
    {XTK_REASON_PRIVILEGE_WITHDRAWN, "PrivilegeWithdrawn"},
    {XTK_REASON_AA_COMPROMISE, "AACompromise"},
};

struct hold_name {
    const char *oid;
    const char *text;
};

// The hold instructions of RFC 5280, section 5.3.2.
constexpr hold_name hold_names[] = {
    {"1.2.840.10040.2.1", "None\n"},
    {"1.2.840.10040.2.2", "CallIssuer\n"},
    {"1.2.840.10040.2.3", "Reject\n"},
};

void dump_hold(const char *oid)
{
    for (const hold_name &hold : hold_names) {
        if (std::strcmp(oid, hold.oid) == 0) {
            iprintf("%s", hold.text);
            return;
        }
    }
    iprintf("OID = %s\n", oid);
}

void dump_critical(int critical)
{
    if (critical)
        iprintf("#I[CRITICAL]#i\n");
}

// The names of the reasons of the flags, each with a blank after it, as
// the report prints them.
size_t reason_text(int flags, char (&names)[256])
{
    size_t length = 0;
    for (const reason_name_row &reason : reason_names) {
        if (flags & reason.flag) {
            const size_t size = std::strlen(reason.text);
            std::memcpy(names + length, reason.text, size);
            names[length + size] = ' ';
            length += size + 1;
        }
    }
    names[length] = '\0';
    return length;
}

// What a walk over the entries keeps from one entry to the next: the
// texts that most entries of a large CRL share.
struct entry_walk {
    xtk_time_texts times;
    // The "Available" list of the last set of extensions.
    bool listed = false;
    xtk_ext_numbers listed_numbers{};
    char list[1024];
    size_t list_length = 0;

    // The entry's number in decimal: counted on from the last one, digit
    // by digit, where it follows it; written anew where it does not.
    unsigned counted = 0;
    char number_room[16];
    char *digits = std::end(number_room);

    std::string_view number(unsigned counter)
    {
        if (counted != 0 && counter != 0 && counter == counted + 1) {
            char *digit = std::end(number_room);
            while (digit != digits && *--digit == '9')
                *digit = '0';
            if (digit == digits && (digit == std::end(number_room) || *digit == '0'))
                *--digits = '1';
            else
                ++*digit;
        } else {
            digits = std::end(number_room);
            for (unsigned n = counter; digits == std::end(number_room) || n != 0; n /= 10)
                *--digits = static_cast<char>('0' + n % 10);
        }
        counted = counter;
        return {digits, static_cast<size_t>(std::end(number_room) - digits)};
    }

    std::string_view available(const xtk_ext_numbers &numbers)
    {
        if (!listed || numbers.present != listed_numbers.present ||
            numbers.critical != listed_numbers.critical) {
            list_length = available_text(numbers, list);
            listed_numbers = numbers;
            listed = true;
        }
        return {list, list_length};
    }
};

// An entry as its calls below lay it out, written at once where that is
// the same: nothing held, every line within the width, and no hold
// instruction, critical reason or critical date (their lines move the
// indentation within the entry).  Most entries of a large CRL are such.
// False, with nothing written, for any other.  The indentation in force
// is the entries' own at the first and one step in after it.
bool write_plain_entry(entry_walk &walk, xtk_x509_revoked *entry, unsigned counter,
                       const xtk_mprz *serial, const xtk_ber_time &date,
                       const xtk_ext_numbers &numbers)
{
    printer &p = ipf_printer;
    const int32_t at = counter == 1 ? p.indent : p.indent - p.step;
    const int32_t in = at + p.step;
    if (!p.takes_plain_lines() || at < 0 ||
        (numbers.present & 1u << XTK_EXT_HOLD_INSTRUCTION_CODE) != 0)
        return false;
    char room[XTK_MPRZ_HEX_ROOM];
    const std::optional<std::string_view> hex = xtk_mprz_hex(serial, room);
    char revoked[XTK_TIME_TEXT_SIZE], invalid[XTK_TIME_TEXT_SIZE];
    const std::string_view revoked_text = walk.times.format(date, revoked);
    if (!hex || revoked_text.empty())
        return false;
    char names[256];
    // Every text is simple: digits, base 16, times and the names of the
    // tables above.
    printer::plain_line lines[7] = {
        {at, "% Entry ", walk.number(counter)},
        {at, "SerialNumber = ", *hex},
        {at, "RevocationDate = ", revoked_text},
        {at, "Extensions = ", ""},
        {in, "Available = ", walk.available(numbers)},
    };
    size_t count = 5;
    if ((numbers.present & 1u << XTK_EXT_REASON_CODE) != 0) {
        // As the getter leaves it where it fails, as below.
        int flags = 0, critical = (numbers.critical >> XTK_EXT_REASON_CODE & 1u) != 0;
        xtk_x509_revoked_get_reason_code(entry, &flags, &critical);
        if (critical)
            return false;
        lines[count++] = {in, "ReasonCode = ", {names, reason_text(flags, names)}};
    }
    if ((numbers.present & 1u << XTK_EXT_INVALIDITY_DATE) != 0) {
        xtk_ber_time time{};
        int critical = (numbers.critical >> XTK_EXT_INVALIDITY_DATE & 1u) != 0;
        xtk_x509_revoked_get_invalidity_date(entry, &time, &critical);
        if (critical)
            return false;
        lines[count++] = {in, "InvalidityDate = ", walk.times.format(time, invalid)};
    }
    const std::span<const printer::plain_line> entry_lines(lines, count);
    for (const printer::plain_line &line : entry_lines)
        if (!p.fits_simple(line))
            return false;
    p.put_plain_lines(entry_lines);
    p.indent = in;
    return true;
}

// The "[error]" line under the entry, then the list's level closed.
int fail()
{
    iprintf("#I[error]#i\n");
    iprintf("#i");
    return 1;
}

} // namespace

int dump_revoked(xtk_x509_revoked *entry)
{
    xtk_integer serial;

    iprintf("RevokedCertList = #I\n");
    if (!entry)
        iprintf("(not present)\n");

    unsigned counter = 1;
    entry_walk walk;
    for (; entry; entry = xtk_x509_revoked_get_next(entry)) {
        xtk_ber_time time{};
        const bool has_serial = xtk_x509_revoked_get_serial_number(entry, serial.get());
        const bool has_date = has_serial && xtk_x509_revoked_get_revocation_date(entry, &time);
        const xtk_ext_numbers numbers = xtk_x509_revoked_ext_numbers(entry);
        if (has_date && write_plain_entry(walk, entry, counter, serial.get(), time, numbers)) {
            ++counter;
            continue;
        }
        // The level that the entry before left open closes in the same call.
        if (counter == 1)
            iprintf("%% Entry %u\n", counter);
        else
            iprintf("#i%% Entry %u\n", counter);
        if (!has_serial)
            return fail();
        dump_number("SerialNumber = ", serial.get());

        if (!has_date)
            return fail();
        dump_time("RevocationDate = ", &time);

        iprintf("Extensions = #I\n");
        dump_available(numbers);
        // As xtk_x509_revoked_ext_available answers, critical flag included.
        int critical = 0;
        const auto present = [&](int number) {
            critical = (numbers.critical >> number & 1u) != 0;
            return (numbers.present >> number & 1u) != 0;
        };

        if (present(XTK_EXT_REASON_CODE)) {
            int flags = 0;
            xtk_x509_revoked_get_reason_code(entry, &flags, &critical);
            iprintf("ReasonCode = ");
            dump_reason(flags);
            dump_critical(critical);
        }
        if (present(XTK_EXT_HOLD_INSTRUCTION_CODE)) {
            const char *oid = nullptr;
            xtk_x509_revoked_get_hold_instruction_code(entry, &oid, &critical);
            // A long code wraps one step deeper.
            iprintf("HoldInstCode = #I");
            dump_hold(oid ? oid : "");
            dump_critical(critical);
            iprintf("#i");
        }
        if (present(XTK_EXT_INVALIDITY_DATE)) {
            xtk_x509_revoked_get_invalidity_date(entry, &time, &critical);
            dump_time("InvalidityDate = ", &time);
            dump_critical(critical);
        }
        ++counter;
    }

    // Held, the last entry's level with the list's: whatever follows the
    // list applies them.
    iprintf(counter == 1 ? "#i" : "#i#i");
    return 0;
}

int dump_revoked_ext(xtk_x509_revoked *entry)
{
    dump_available(xtk_x509_revoked_ext_numbers(entry));
    return 0;
}

int dump_reason(int flags)
{
    // One call: the names hold no markup.
    char names[256];
    reason_text(flags, names);
    iprintf("%s\n", names);
    return 0;
}

std::vector<const char *> reason_names_of(int flags)
{
    std::vector<const char *> names;
    for (const reason_name_row &reason : reason_names)
        if (flags & reason.flag)
            names.push_back(reason.text);
    return names;
}

const char *reason_name(int flags)
{
    for (const reason_name_row &reason : reason_names)
        if (flags & reason.flag)
            return reason.text;
    return nullptr;
}
