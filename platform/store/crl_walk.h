// One walk through a CRL for every serial number asked of it, so that
// checking many certificates against a large CRL costs one walk.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/certlib.h"
#include "platform/store/scope_verdict.h"

namespace certlib {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const
    {
        return std::hash<std::string_view>{}(text);
    }
};

// The serials asked of one CRL, each as walk_key makes it, and what the
// walk found.
struct Wanted {
    std::unordered_map<std::string, Reading, TextHash, std::equal_to<>> serials;
    bool walked = false;
    // An entry did not read: the serials not found may lie beyond it.
    bool broken = false;
    // The first critical entry extension that is not processed.
    std::optional<std::string> entry_critical;
};

// The key of a serial (lower-case hex) in a CRL: in an indirect CRL with
// the issuer's name form in front (xtk_x509_cert_issuer_form), as its
// entries belong to the issuer
// that the last certificate issuer extension named (RFC 5280, 5.3.3).
std::string walk_key(bool indirect, std::string_view issuer, std::string_view serial);

// Walks the whole CRL once; a serial listed twice keeps the entry that
// weighs most (listing_weight).
void walk(const crl_entry &crl, Wanted &wanted);

} // namespace certlib
