#include <cstring>
#include <vector>

#include "platform/xtk.hpp"
#include "report/available.h"
#include "report/iprintf.h"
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
    for (; entry; entry = xtk_x509_revoked_get_next(entry)) {
        // The level that the entry before left open closes in the same call.
        if (counter == 1)
            iprintf("%% Entry %u\n", counter);
        else
            iprintf("#i%% Entry %u\n", counter);
        if (!xtk_x509_revoked_get_serial_number(entry, serial.get()))
            return fail();
        dump_number("SerialNumber = ", serial.get());

        xtk_ber_time time{};
        if (!xtk_x509_revoked_get_revocation_date(entry, &time))
            return fail();
        dump_time("RevocationDate = ", &time);

        iprintf("Extensions = #I\n");
        const xtk_ext_numbers numbers = xtk_x509_revoked_ext_numbers(entry);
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
