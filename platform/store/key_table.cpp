/*
 * Turns pattern texts into compiled patterns and tests CRLs and certificates against them.
 * compile_selection hands each text to compile_pattern, which picks a rule by the key before the
 * "=" and lets that rule's prepare step convert the value once. matches then calls the rule's
 * matcher for the kind of entry, and selects combines the results of includes and excludes. What a
 * matcher needs beyond the entry, such as the current moment or the verdict on a CRL, comes from
 * the Facts that the patterns of one operation share.
 */
#include "platform/store/key_table.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/store/ascii.h"
#include "platform/store/slots.h"
#include "platform/x509/x509.hpp"

namespace certlib {

// One key of the pattern language.  prepare turns the value into what the
// matchers compare with, once per operation; false means that the value is
// malformed for its key: the pattern matches nothing and earns the store's
// message, as an unknown key does.  A new key is one more row of key_rules.
struct KeyRule {
    // Compared without regard to case; empty in the two rules that stand outside the table.
    const char *key;
    bool (*prepare)(Pattern &p);
    // The matchers run only after prepare has succeeded, so they may rely on what it stored:
    // serial_crl, for one, dereferences p.serial without a test.
    bool (*on_crl)(const Pattern &p, const crl_entry &e);
    bool (*on_cert)(const Pattern &p, const cert_entry &e);
};

namespace {

// A string_view must not be built from a null pointer; a missing text compares as an empty one.
std::string_view text_of(const char *text) { return text ? text : ""; }

// ---- Preparing values -----------------------------------------------------

bool prepare_equal(Pattern &p)
{
    p.prepared = p.value;
    return true;
}

// An empty substring is well formed, but it matches nothing (icontains),
// rather than everything: "-r ISSUER=" removes nothing.
bool prepare_substring(Pattern &) { return true; }

bool prepare_slot(Pattern &p)
{
    // slot_crl compares exactly, so the value has to be in canonical form before it is kept.
    std::optional<std::string> slot = canonical_slot(p.value);
    if (!slot)
        return false;
    p.prepared = *slot;
    return true;
}

// Leaves the raw address in network order, 4 bytes for IPv4 and 16 for IPv6, to be compared with
// the bytes of an IP general name. The length is given explicitly because an address may contain
// zero bytes. inet_aton also takes short forms: "127.1" becomes 127.0.0.1.
bool prepare_address(Pattern &p)
{
    in_addr v4{};
    in6_addr v6{};
    if (inet_aton(p.value.c_str(), &v4) != 0)
        p.prepared.assign(reinterpret_cast<const char *>(&v4), sizeof v4);
    else if (inet_pton(AF_INET6, p.value.c_str(), &v6) == 1)
        p.prepared.assign(reinterpret_cast<const char *>(&v6), sizeof v6);
    else
        return false;
    return true;
}

// Reads a hexadecimal serial with an optional leading minus; colons are skipped wherever they
// stand. "-1:0F" gives the digits "10F", padded to "010F", hence the bytes 01 0F and the value
// -271. A value without any digit, such as "-" or ":", is malformed.
bool prepare_serial(Pattern &p)
{
    std::string_view text = p.value;
    bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    std::string digits;
    for (char c : text) {
        if (c == ':')
            continue;
        if (!is_hex(c))
            return false;
        digits += c;
    }
    if (digits.empty())
        return false;
    // The padding goes in front: a zero at the end would multiply the number by 16.
    if (digits.size() % 2)
        digits.insert(digits.begin(), '0');
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        int byte = digit_value(digits[i]) * 16 + digit_value(digits[i + 1]);
        // Drops leading zero bytes but keeps those inside the number; zero itself ends up with no
        // bytes.
        if (byte != 0 || !bytes.empty())
            bytes.push_back(static_cast<unsigned char>(byte));
    }
    p.serial = std::make_unique<xtk_integer>();
    // "-0" has no bytes left and is stored as plain zero, without a sign.
    xtk_mprz_set_bytes(p.serial->get(), bytes, negative && !bytes.empty());
    return true;
}

// prepare_yes_no takes the first word as the true one, so the order matters; key_forms lists the
// same words.
const char *const yes_no[] = {"yes", "no"};
const Verified verified_values[] = {Verified::yes, Verified::no, Verified::unknown};

// Any other value is a mistake worth a message, not a silent "no".
bool prepare_yes_no(Pattern &p)
{
    p.yes = iequals(p.value, yes_no[0]);
    return p.yes || iequals(p.value, yes_no[1]);
}

bool prepare_verified(Pattern &p)
{
    for (Verified v : verified_values)
        if (iequals(p.value, verified_text(v))) {
            // Keeps the spelling of verified_text rather than the user's, so that verified_crl can
            // compare exactly although case is ignored here.
            p.prepared = verified_text(v);
            return true;
        }
    return false;
}

bool prepare_span(Pattern &p)
{
    const std::optional<int64_t> span = certlib_span_seconds(p.value);
    // A refused value leaves 0 here, which no matcher sees because the pattern then gets no rule.
    p.span = span.value_or(0);
    return span.has_value();
}

// Hexadecimal bytes with colons anywhere between digits, as key
// identifiers are printed.
bool prepare_key_id(Pattern &p)
{
    std::string digits;
    for (char c : p.value) {
        if (c == ':')
            continue;
        if (!is_hex(c))
            return false;
        digits += c;
    }
    // Unlike a serial, an identifier is a string of bytes and not a number: an odd digit is
    // refused rather than padded, and leading zeros count, so "00:AB" is two bytes and differs
    // from "AB".
    if (digits.empty() || digits.size() % 2)
        return false;
    p.prepared.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        p.prepared += static_cast<char>(digit_value(digits[i]) * 16 + digit_value(digits[i + 1]));
    return true;
}

// The hash has 32 bits, always printed as eight digits: any other length
// is a mistake that could match nothing.
bool prepare_hash(Pattern &p)
{
    // Nothing is converted; hash_equals compares p.value itself, ignoring case.
    return p.value.size() == 8 &&
           std::all_of(p.value.begin(), p.value.end(), is_hex);
}

// ---- Matching -------------------------------------------------------------

bool never_crl(const Pattern &, const crl_entry &) { return false; }

bool slot_crl(const Pattern &p, const crl_entry &e)
{
    return text_of(e.slot) == p.prepared;
}

bool slot_cert(const Pattern &p, const cert_entry &e)
{
    return e.crl && slot_crl(p, *e.crl);
}

// The general names of one type.
template <int32_t Type, bool Fold>
bool in_names(const Pattern &p, const xtk_general_name *list)
{
    // Names with an empty value are passed over, so "DNS=" is well formed but matches nothing.
    // Fold must stay off for addresses: ignoring case would take the byte 0x41 for 0x61 and so
    // confuse two different addresses.
    for (const xtk_general_name *n = list; n; n = n->next) {
        const std::span<const unsigned char> value = xtk_general_name_value(n);
        if (n->type != Type || value.empty())
            continue;
        std::string_view v(reinterpret_cast<const char *>(value.data()),
                           value.size());
        if (Fold ? iequals(v, p.prepared) : v == p.prepared)
            return true;
    }
    return false;
}

template <int32_t Type, bool Fold>
bool name_crl(const Pattern &p, const crl_entry &e)
{
    xtk_general_name *list = nullptr;
    int critical = 0;
    // A failed call counts as having no names. The critical flag is fetched only because the call
    // takes it.
    if (xtk_x509_crl_get_issuer_alternative_names(e.crl, &list, &critical) != 0)
        return false;
    return in_names<Type, Fold>(p, list);
}

template <int32_t Type, bool Fold>
bool name_cert(const Pattern &p, const cert_entry &e)
{
    // in_names only borrows the list, so its owner has to live until the comparison is done.
    const xtk_name_list_ptr names = xtk_x509_cert_subject_alt_names(e.cert);
    return in_names<Type, Fold>(p, names.get());
}

// Callback of the attribute walks; arg is the Pattern, passed through as_arg.
bool equal_value(const char *value, void *arg)
{
    return iequals(text_of(value), static_cast<const Pattern *>(arg)->value);
}

void *as_arg(const Pattern &p)
{
    // The walks take a plain void pointer; equal_value casts back to const, so the pattern is not
    // changed.
    return const_cast<void *>(static_cast<const void *>(&p));
}

bool attribute_crl(const Pattern &p, const crl_entry &e)
{
    return xtk_x509_crl_issuer_attributes(e.crl, p.key.c_str(), equal_value,
                                          as_arg(p));
}

bool attribute_cert(const Pattern &p, const cert_entry &e)
{
    return xtk_x509_cert_subject_attributes(e.cert, p.key.c_str(),
                                            equal_value, as_arg(p));
}

// An address may stand in the alternative names or in the subject's emailAddress attribute; either
// is enough. For a CRL, EMAIL= looks at the alternative names alone.
bool email_cert(const Pattern &p, const cert_entry &e)
{
    return name_cert<XTK_GN_EMAIL, true>(p, e) ||
           xtk_x509_cert_subject_attributes(e.cert, "emailAddress",
                                            equal_value, as_arg(p));
}

bool issuer_crl(const Pattern &p, const crl_entry &e)
{
    return icontains(text_of(e.name), p.value);
}

bool issuer_cert(const Pattern &p, const cert_entry &e)
{
    return icontains(text_of(xtk_x509_cert_issuer(e.cert)), p.value);
}

bool subject_cert(const Pattern &p, const cert_entry &e)
{
    return icontains(text_of(xtk_x509_cert_subject(e.cert)), p.value);
}

// A walk of its own over the entries, so that the report's is untouched.
bool serial_crl(const Pattern &p, const crl_entry &e)
{
    xtk_integer serial;
    xtk_entry_iterator entries(e.crl);
    // Stops at the first equal serial; an entry whose serial cannot be read is passed over.
    // Without a hit the whole list is walked.
    while (xtk_x509_revoked *r = entries.next())
        if (xtk_x509_revoked_get_serial_number(r, serial.get()) &&
            serial == *p.serial)
            return true;
    return false;
}

bool serial_cert(const Pattern &p, const cert_entry &e)
{
    xtk_integer serial;
    xtk_x509_cert_get_serial_number(e.cert, serial.get());
    return serial == *p.serial;
}

bool expired_crl(const Pattern &p, const crl_entry &e)
{
    return is_expired(e.crl, p.facts->now());
}

bool superseded_crl(const Pattern &p, const crl_entry &e)
{
    return p.facts->superseded(e);
}

bool delta_crl(const Pattern &, const crl_entry &e) { return xtk_x509_crl_is_delta(e.crl); }

bool verified_crl(const Pattern &p, const crl_entry &e)
{
    return p.prepared == verified_text(p.facts->verified(e));
}

// Expired at the end of the span: the next update lies before it.
bool due_crl(const Pattern &p, const crl_entry &e)
{
    // With now at 1000000 and a span of 86400, a next update of 1050000 is due, as it lies before
    // 1086400. A CRL that has already expired is due for any span of 0 or more; one without a next
    // update never is.
    return is_expired(e.crl, p.facts->now() + p.span);
}

template <bool (*Holds)(const Pattern &, const crl_entry &)>
bool yes_no_crl(const Pattern &p, const crl_entry &e)
{
    // The "no" form matches where the property does not hold: a CRL without a next update is
    // matched by EXPIRED=no.
    return Holds(p, e) == p.yes;
}

// A certificate goes by its attached CRL; without one it matches nothing
// (it is neither yes nor no).
template <bool (*Holds)(const Pattern &, const crl_entry &)>
bool attached_cert(const Pattern &p, const cert_entry &e)
{
    return e.crl && Holds(p, *e.crl);
}

template <bool (*Holds)(const Pattern &, const crl_entry &)>
bool yes_no_cert(const Pattern &p, const cert_entry &e)
{
    // The test for an attached CRL has to stay outside the yes/no comparison; the other way round,
    // a certificate without a CRL would match EXPIRED=no.
    return attached_cert<yes_no_crl<Holds>>(p, e);
}

bool idp_crl(const Pattern &p, const crl_entry &e)
{
    const xtk_crl_idp idp = xtk_x509_crl_idp(e.crl);
    return std::any_of(idp.texts.begin(), idp.texts.end(),
                       [&](const std::string &t) { return icontains(t, p.value); });
}

bool key_id_crl(const Pattern &p, const crl_entry &e)
{
    // prepare_key_id lets no empty value through, so a CRL without an identifier cannot match.
    return xtk_x509_crl_authority_key_id(e.crl) == p.prepared;
}

// A certificate's own: the key that signed it.
bool key_id_cert(const Pattern &p, const cert_entry &e)
{
    return xtk_x509_cert_coverage(e.cert).key_id == p.prepared;
}

// A CRL is compared by the hash of its issuer, a certificate by that of its subject; where no hash
// is to be had, nothing matches.
bool hash_equals(const Pattern &p, std::optional<unsigned long> hash)
{
    return hash && iequals(xtk_hash_text(*hash), p.value);
}

bool hash_crl(const Pattern &p, const crl_entry &e)
{
    return hash_equals(p, xtk_x509_crl_issuer_hash(e.crl));
}

bool hash_cert(const Pattern &p, const cert_entry &e)
{
    return hash_equals(p, xtk_x509_cert_subject_hash(e.cert));
}

// The order is the one key_forms reports. These keys are looked up before attribute types, so a
// row hides an attribute type of the same name. SUBJECT= never matches a CRL: as an include it
// selects none, as an exclude it removes none.
const KeyRule key_rules[] = {
    {"SLOT", prepare_slot, slot_crl, slot_cert},
    {"IP", prepare_address, name_crl<XTK_GN_IP, false>, name_cert<XTK_GN_IP, false>},
    {"EMAIL", prepare_equal, name_crl<XTK_GN_EMAIL, true>, email_cert},
    {"DNS", prepare_equal, name_crl<XTK_GN_DNS, true>, name_cert<XTK_GN_DNS, true>},
    {"URI", prepare_equal, name_crl<XTK_GN_URI, false>, name_cert<XTK_GN_URI, false>},
    {"ISSUER", prepare_substring, issuer_crl, issuer_cert},
    {"SUBJECT", prepare_substring, never_crl, subject_cert},
    {"SERIAL", prepare_serial, serial_crl, serial_cert},
    {"HASH", prepare_hash, hash_crl, hash_cert},
    {"EXPIRED", prepare_yes_no, yes_no_crl<expired_crl>, yes_no_cert<expired_crl>},
    {"SUPERSEDED", prepare_yes_no, yes_no_crl<superseded_crl>,
     yes_no_cert<superseded_crl>},
    {"DELTA", prepare_yes_no, yes_no_crl<delta_crl>, yes_no_cert<delta_crl>},
    {"VERIFIED", prepare_verified, verified_crl, attached_cert<verified_crl>},
    {"DUE", prepare_span, due_crl, attached_cert<due_crl>},
    {"IDP", prepare_substring, idp_crl, attached_cert<idp_crl>},
    {"AKI", prepare_key_id, key_id_crl, key_id_cert},
};

// Any other key that names an attribute type: TYPE=value.
const KeyRule attribute_rule = {"", prepare_equal, attribute_crl, attribute_cert};
// A text without "=": part of the CRL's name or the certificate's subject.
const KeyRule substring_rule = {"", prepare_substring, issuer_crl, subject_cert};

const KeyRule *find_rule(std::string_view key)
{
    auto row = std::find_if(std::begin(key_rules), std::end(key_rules),
                            [&](const KeyRule &r) { return iequals(r.key, key); });
    return row == std::end(key_rules) ? nullptr : row;
}

template <typename Entry>
bool any_match(const std::vector<Pattern> &patterns, const Entry &e)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const Pattern &p) { return matches(p, e); });
}

template <typename Entry>
bool selects_entry(const Selection &s, const Entry &e)
{
    // An empty list matches nothing, hence the separate test for no includes. A pattern with an
    // unknown key still counts as given: as the only include it selects nothing rather than
    // everything, and as an exclude it removes nothing.
    return (s.includes.empty() || any_match(s.includes, e)) &&
           !any_match(s.excludes, e);
}

} // namespace

std::vector<KeyForm> key_forms()
{
    std::vector<KeyForm> forms;
    for (const KeyRule &rule : key_rules) {
        KeyForm &form = forms.emplace_back(KeyForm{rule.key, {}});
        // The prepare function tells which words a key takes; a new key with a fixed set of words
        // of its own needs a case here too.
        if (rule.prepare == prepare_yes_no)
            form.values.assign(std::begin(yes_no), std::end(yes_no));
        for (Verified v : verified_values)
            if (rule.prepare == prepare_verified)
                form.values.emplace_back(verified_text(v));
    }
    return forms;
}

Pattern compile_pattern(const char *text, std::shared_ptr<const Facts> facts)
{
    Pattern p;
    p.text = text;
    p.facts = std::move(facts);
    const KeyRule *rule = &substring_rule;
    if (const char *eq = std::strchr(text, '=')) {
        std::string_view key(text, static_cast<size_t>(eq - text));
        p.value = eq + 1;
        rule = find_rule(key);
        if (!rule) {
            // Kept only for attribute patterns, whose matchers pass it to the toolkit.
            p.key = key;
            if (!xtk_name_attribute_known(p.key.c_str())) {
                p.unknown = true;
                return p;
            }
            rule = &attribute_rule;
        }
    } else {
        p.value = text;
    }
    // The rule is set only once the value is accepted, so a pattern has either a rule or the
    // unknown mark, and a malformed value can never reach a matcher.
    if (rule->prepare(p))
        p.rule = rule;
    else
        p.unknown = true;
    return p;
}

bool matches(const Pattern &p, const crl_entry &e)
{
    return p.rule && p.rule->on_crl(p, e);
}

bool matches(const Pattern &p, const cert_entry &e)
{
    return p.rule && p.rule->on_cert(p, e);
}

Selection compile_selection(const certspec *spec,
                            const std::shared_ptr<const Facts> &facts)
{
    Selection s;
    if (!spec)
        return s;
    // Each pattern holds its own reference to the facts, so they live as long as the selection
    // does.
    for (int i = 0; i < spec->num_includes; i++)
        s.includes.push_back(compile_pattern(spec->includes[i], facts));
    for (int i = 0; i < spec->num_excludes; i++)
        s.excludes.push_back(compile_pattern(spec->excludes[i], facts));
    return s;
}

bool selects(const Selection &s, const crl_entry &e) { return selects_entry(s, e); }

bool selects(const Selection &s, const cert_entry &e) { return selects_entry(s, e); }

} // namespace certlib
