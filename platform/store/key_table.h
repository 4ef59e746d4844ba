// Selecting CRLs and certificates by the pattern texts of a certspec.
// A pattern is compiled once per operation and then applied to each entry;
// applying it has no side effects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/facts.h"
#include "platform/xtk.hpp"

namespace certlib {

struct KeyRule;

struct Pattern {
    std::string text;              // as given
    const KeyRule *rule = nullptr; // null: matches nothing
    bool unknown = false;          // an unknown key or value, to be reported
    std::string key;               // the attribute type of a name pattern
    std::string value;             // the text after "=", or the whole text
    std::string prepared;          // address bytes, canonical slot
    bool yes = false;              // the value of a yes/no key
    int64_t span = 0;              // seconds, the value of DUE=
    std::unique_ptr<xtk_integer> serial;
    std::shared_ptr<const Facts> facts;
};

// facts must not be null; the patterns of one operation share them.
Pattern compile_pattern(const char *text, std::shared_ptr<const Facts> facts);

bool matches(const Pattern &p, const crl_entry &e);
// A certificate's entry.crl must already be attached: SLOT=, EXPIRED=,
// SUPERSEDED=, DELTA=, VERIFIED= and DUE= go by it, and match no
// certificate without one.
bool matches(const Pattern &p, const cert_entry &e);

// The keys of the table in its order, each with the values that it takes
// where those are a few words (EXPIRED: yes, no), none where the value is
// the user's.  The help, the completion, the fuzz dictionary, the README
// and the manual repeat them; the key_lists test holds each to this.
struct KeyForm {
    std::string_view key;
    std::vector<std::string_view> values;
};
std::vector<KeyForm> key_forms();

struct Selection {
    std::vector<Pattern> includes;
    std::vector<Pattern> excludes;
};

// A null spec selects everything.
Selection compile_selection(const certspec *spec,
                            const std::shared_ptr<const Facts> &facts);

// At least one include (or none given), and no exclude.
bool selects(const Selection &s, const crl_entry &e);
bool selects(const Selection &s, const cert_entry &e);

} // namespace certlib
