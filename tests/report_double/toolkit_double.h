// A toolkit double for the report: CRLs, revoked entries, general names and
// public keys whose every value and every failure a test sets, field by
// field.  It stands in for the toolkit's X.509 library as a whole, which
// this test does not link: the report's calls into that half resolve here
// or nowhere.  The real values library (integers, times, memory, fatal
// exits) stays in use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/x509/x509.hpp"

namespace report_double {

// How an extension's getter answers.
enum class getter {
    works,          // fills the value and the critical flag, result 0
    fails,          // result 1, the values cleared as the toolkit promises
    fails_silently, // result 1 and nothing written, not even the flag
};

using bytes = std::vector<unsigned char>;

// The extension numbers present on an object, each with its critical flag.
using extensions = std::map<int, bool>;

// One general name: a text, or for an IP name the address bytes.
struct name {
    int32_t type;
    std::string value;
};

inline xtk_ber_time at(int64_t seconds) { return xtk_ber_time{1, seconds}; }

// The key types of the double's standard-name lookup, by the names that
// algorithm records give.  Any other name is not found.
inline constexpr const char *rsa_name = "rsaEncryption";   // code 1, "RSA"
inline constexpr const char *dsa_name = "dsaEncryption";   // code 2, "DSA"
inline constexpr const char *ec_name = "id-ecPublicKey";   // code 3, "EC"

} // namespace report_double

// The cursors of one list's pop operations, one per family.
struct xtk_name_list_state {
    std::vector<xtk_general_name> records;
    size_t cursor[6] = {};
};

struct xtk_x509_revoked {
    std::optional<report_double::bytes> serial = report_double::bytes{0x0b};
    std::optional<xtk_ber_time> revocation_date =
        report_double::at(1767139200); // 2025-12-31T00:00:00Z
    report_double::extensions extensions;

    report_double::getter reason_getter = report_double::getter::works;
    int reason_flags = 0;
    report_double::getter hold_getter = report_double::getter::works;
    std::string hold_oid;
    report_double::getter invalidity_getter = report_double::getter::works;
    xtk_ber_time invalidity_date{};

    xtk_x509_revoked *next = nullptr; // the double's: set when the list is fetched
};

struct xtk_x509_crl {
    std::optional<std::string> issuer = "CN=Double CA";
    bool times_readable = true;
    xtk_ber_time this_update = report_double::at(1767225600); // 2026-01-01T00:00:00Z
    xtk_ber_time next_update{};
    report_double::extensions extensions;

    report_double::getter alt_names_getter = report_double::getter::works;
    std::vector<report_double::name> alt_names;
    report_double::getter crl_number_getter = report_double::getter::works;
    report_double::bytes crl_number;
    report_double::getter delta_getter = report_double::getter::works;
    report_double::bytes delta_crl_indicator;

    std::vector<xtk_x509_revoked> entries;

    xtk_name_list_state names; // the double's: built when the names are fetched
};

struct xtk_public_key {
    const xtk_pk_algorithm *algorithm = nullptr;
    // Values by info code; a query that asks for a code not held here
    // fails, after filling the integers asked for before it.
    std::vector<std::pair<int, report_double::bytes>> info;
};
