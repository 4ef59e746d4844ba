// --status over small PKIs, one for each rule of RFC 5280 6.3.3 that a
// single covering CRL cannot show: reason partitions, critical extensions,
// key rollover above a self-issued certificate, a trust anchor with only
// user-only CRLs, separate CRL signers, indirect CRLs, deltas that bring an
// expired CRL current or hold a certificate after they expired, entries
// listed twice, and the order in which CRLs were added.  Each leaf is asked
// by `--status -i`, its line, standard error and exit status compared, and
// its JSON status.
//
// known_wrong_today names the leaves that today's engine answers
// otherwise; each is checked to be still wrong and named on standard
// output, so that a fix fails the test until its entry goes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/cli/json_fields.h"
#include "tests/cli/pki.h"
#include "tests/support/run.h"

namespace {

using namespace pki;

const std::time_t now = std::time(nullptr);
const std::time_t day = 86400;

const Cert root{"Root CA", 1, "01"};
const Cert issuing{"Issuing CA", 2, "02", "Root CA", 1};
const Crl root_crl{"Root CA", 1};

Cert leaf(const std::string &serial, const std::string &issuer = "Issuing CA", int signer = 2)
{
    Cert c{"Leaf " + serial, 30, serial, issuer, signer};
    c.ca = false;
    return c;
}

ts::IdpSpec reasons(int flags)
{
    ts::IdpSpec idp;
    idp.reasons = flags;
    return idp;
}

// ReasonFlags (RFC 5280, 5.2.5) in IdpSpec's form.
constexpr int compromises = 0x40 | 0x20;                 // keyCompromise, cACompromise
constexpr int other_reasons = 0x10 | 0x08 | 0x04 | 0x02 | 0x01 | 0x8000;

// A leaf and the end of its line: "good", "revoked DATE REASON[: issuer
// ...]", or "unknown: " followed by any reason.
struct Expect {
    Cert leaf;
    Answer answer;
    std::string tail;
};

std::string revoked(const std::string &reason)
{
    return "revoked " + revoked_at_text + " " + reason;
}

struct Case {
    const char *name;
    Pki pki;
    std::vector<Expect> expect;
};

Crl with(Crl c, std::vector<Entry> entries)
{
    c.entries = std::move(entries);
    return c;
}

Crl partition(int flags, std::vector<Entry> entries = {}, std::time_t next_update = 0)
{
    Crl c{"Issuing CA", 2};
    c.idp = reasons(flags);
    c.entries = std::move(entries);
    if (next_update)
        c.this_update = next_update - 7 * day, c.next_update = next_update;
    return c;
}

Crl critical_crl()
{
    Crl c{"Issuing CA", 2};
    c.critical_unknown = true;
    c.entries = {{"20", key_compromise}};
    return c;
}

Crl critical_entry()
{
    Crl c{"Issuing CA", 2};
    c.entries = {{"20", key_compromise, "", true}};
    return c;
}

// The anchor revokes the CA's old certificate; the CA's new key is
// certified by its old one (a self-issued certificate) and issues the leaf.
Pki rollover()
{
    Cert old_key{"Rollover CA", 3, "03", "Root CA", 1};
    Cert new_with_old{"Rollover CA", 4, "04", "Rollover CA", 3};
    return {{root, old_key, new_with_old},
            {with(root_crl, {{"03", ca_compromise}}), Crl{"Rollover CA", 3}, Crl{"Rollover CA", 4}},
            {}};
}

Pki user_only_anchor()
{
    Crl shard{"Root CA", 1};
    shard.idp = ts::IdpSpec{{"http://crl.example/root1.crl"}, true};
    shard.entries = {{"21", key_compromise}};
    return {{root}, {shard}, {}};
}

Cert under_root(const std::string &serial)
{
    Cert c = leaf(serial, "Root CA", 1);
    c.dps = {"http://crl.example/root1.crl"};
    return c;
}

// The issuing CA signs no CRLs; a certificate of its name with another key
// does, with or without cRLSign.
Pki separate_signer(bool crl_sign)
{
    Cert ca = issuing;
    ca.crl_sign = false;
    const Cert signer = crl_signer(ca, 5, "05", crl_sign);
    return {{root, ca, signer},
            {root_crl, with(Crl{"Issuing CA", 5}, {{"20", key_compromise}})},
            {}};
}

const std::string indirect_url = "http://crl.example/indirect.crl";

Pki indirect(std::vector<Entry> entries = {{"20", key_compromise, "Issuing CA"}})
{
    const Cert crl_issuer = crl_signer(Cert{"CRL Issuer", 0, "", "Root CA", 1}, 6, "06");
    Crl crl{"CRL Issuer", 6};
    crl.idp = ts::IdpSpec{{indirect_url}};
    crl.idp->indirect = true;
    crl.entries = std::move(entries);
    return {{root, issuing, crl_issuer}, {root_crl, crl}, {}};
}

Cert indirect_leaf(const std::string &serial)
{
    Cert c = leaf(serial);
    c.dps = {indirect_url};
    c.crl_issuer = "CRL Issuer";
    return c;
}

// A leaf whose distribution points each carry reasons, and CRLs whose
// IDPs name those points and no reasons: each speaks for its point's.
Cert split_leaf(const std::string &serial, std::vector<std::optional<int>> reasons)
{
    Cert c = leaf(serial);
    c.dps = {"http://crl.example/a.crl", "http://crl.example/b.crl"};
    c.dp_reasons = std::move(reasons);
    return c;
}

Crl at_point(const std::string &url, std::vector<Entry> entries = {})
{
    Crl c{"Issuing CA", 2};
    c.idp = ts::IdpSpec{{url}};
    c.entries = std::move(entries);
    return c;
}

Crl complete(std::vector<Entry> entries, bool expired = false)
{
    Crl c{"Issuing CA", 2};
    c.freshest = true;
    c.entries = std::move(entries);
    if (expired)
        c.this_update = now - 10 * day, c.next_update = now - day;
    return c;
}

Crl delta(std::vector<Entry> entries, bool expired = false)
{
    Crl c{"Issuing CA", 2, 2, 1};
    c.entries = std::move(entries);
    if (expired)
        c.this_update = now - 3 * day, c.next_update = now - day;
    return c;
}

// The issuing CA's complete CRL, and a delta listing serial 20 signed by a
// separate signer of its name that the anchor revokes or not.  Without key
// identifiers both CRLs are of one scope (RFC 5280, 6.3.3 (c)(1)).
Pki delta_by_signer(bool signer_revoked, bool complete_expired)
{
    Cert ca = issuing;
    ca.key_id = false;
    Cert signer = crl_signer(issuing, 5, "05");
    signer.key_id = false;
    Crl base = complete({}, complete_expired);
    base.key_id = false;
    Crl by_signer = delta({{"20", key_compromise}});
    by_signer.signer = 5;
    by_signer.key_id = false;
    return {{root, ca, signer},
            {signer_revoked ? with(root_crl, {{"05", key_compromise}}) : root_crl, base,
             by_signer},
            {}};
}

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"the partition that lists the serial answers",
         {{root, issuing},
          {root_crl, partition(other_reasons), partition(compromises, {{"20", key_compromise}})}},
         {{leaf("20"), Answer::revoked, revoked("KeyCompromise")},
          {leaf("21"), Answer::good, "good"}}},
        {"partitions that miss reasons",
         {{root, issuing}, {root_crl, partition(0x40), partition(0x10 | 0x08 | 0x04 | 0x02)}},
         {{leaf("21"), Answer::unknown, "unknown: "}}},
        {"an expired partition beside a current one",
         {{root, issuing},
          {root_crl, partition(other_reasons, {}, now - day),
           partition(compromises, {{"20", key_compromise}})}},
         {{leaf("20"), Answer::revoked, revoked("KeyCompromise")},
          {leaf("21"), Answer::unknown, "unknown: "}}},
        {"a critical CRL extension nobody processes",
         {{root, issuing}, {root_crl, critical_crl()}},
         {{leaf("20"), Answer::unknown, "unknown: "}, {leaf("21"), Answer::unknown, "unknown: "}}},
        {"a critical entry extension nobody processes",
         {{root, issuing}, {root_crl, critical_entry()}},
         {{leaf("20"), Answer::unknown, "unknown: "}, {leaf("21"), Answer::unknown, "unknown: "}}},
        {"key rollover under a revoked old-key CA",
         rollover(),
         {{leaf("20", "Rollover CA", 4), Answer::revoked,
           revoked("CACompromise") + ": issuer O=Example, CN=Rollover CA (serial 3)"}}},
        {"a trust anchor with only user-only CRLs",
         user_only_anchor(),
         {{under_root("20"), Answer::good, "good"},
          {under_root("21"), Answer::revoked, revoked("KeyCompromise")}}},
        {"a separate CRL-signing certificate",
         separate_signer(true),
         {{leaf("20"), Answer::revoked, revoked("KeyCompromise")},
          {leaf("21"), Answer::good, "good"}}},
        {"a separate signer without cRLSign",
         separate_signer(false),
         {{leaf("20"), Answer::unknown, "unknown: "}, {leaf("21"), Answer::unknown, "unknown: "}}},
        {"an indirect CRL",
         indirect(),
         {{indirect_leaf("20"), Answer::revoked, revoked("KeyCompromise")},
          {indirect_leaf("21"), Answer::good, "good"}}},
        {"an indirect CRL names the issuer in another case and spacing",
         indirect({{"20", key_compromise, "ISSUING   ca"}, {"21", key_compromise, "Other CA"}}),
         {{indirect_leaf("20"), Answer::revoked, revoked("KeyCompromise")},
          {indirect_leaf("21"), Answer::good, "good"}}},
        {"distribution point reasons: one point's CRL alone",
         {{root, issuing}, {root_crl, at_point("http://crl.example/a.crl")}},
         {{split_leaf("21", {compromises, other_reasons}), Answer::unknown, "unknown: "}}},
        {"distribution point reasons: both points' CRLs",
         {{root, issuing},
          {root_crl, at_point("http://crl.example/a.crl", {{"20", key_compromise}}),
           at_point("http://crl.example/b.crl")}},
         {{split_leaf("20", {compromises, other_reasons}), Answer::revoked,
           revoked("KeyCompromise")},
          {split_leaf("21", {compromises, other_reasons}), Answer::good, "good"}}},
        {"distribution point reasons that the IDP's reasons do not meet",
         {{root, issuing},
          {root_crl, at_point("http://crl.example/a.crl"),
           [] {
               Crl c = at_point("http://crl.example/b.crl");
               c.idp->reasons = compromises;
               return c;
           }()}},
         {{split_leaf("21", {compromises, other_reasons}), Answer::unknown, "unknown: "}}},
        {"an expired complete CRL made current by its delta",
         {{root, issuing}, {root_crl, complete({}, true), delta({{"20", superseded}})}},
         {{leaf("20"), Answer::revoked, revoked("Superseded")},
          {leaf("21"), Answer::good, "good"}}},
        {"a delta CRL by a separate signer",
         delta_by_signer(false, false),
         {{leaf("20"), Answer::revoked, revoked("KeyCompromise")},
          {leaf("21"), Answer::good, "good"}}},
        {"a delta CRL by a revoked separate signer is not applied",
         delta_by_signer(true, false),
         {{leaf("20"), Answer::good, "good"}, {leaf("21"), Answer::good, "good"}}},
        {"a delta CRL by a revoked signer brings no expired CRL current",
         delta_by_signer(true, true),
         {{leaf("20"), Answer::unknown, "unknown: "},
          {leaf("21"), Answer::unknown, "unknown: "}}},
        {"a hold in an expired delta",
         {{root, issuing}, {root_crl, complete({}), delta({{"20", hold}}, true)}},
         {{leaf("20"), Answer::good, "good"}}},
        {"a serial listed twice: the final reason wins",
         {{root, issuing},
          {root_crl, with(Crl{"Issuing CA", 2}, {{"20", hold},
                                                 {"20", key_compromise},
                                                 {"21", key_compromise},
                                                 {"21", hold}})}},
         {{leaf("20"), Answer::revoked, revoked("KeyCompromise")},
          {leaf("21"), Answer::revoked, revoked("KeyCompromise")}}},
        {"removeFromCRL counts in deltas only",
         {{root, issuing},
          {root_crl,
           complete({{"20", hold}, {"20", remove_from_crl}, {"21", remove_from_crl}, {"21", hold},
                     {"22", hold}}),
           delta({{"22", remove_from_crl}})}},
         {{leaf("20"), Answer::revoked, revoked("CertificateHold")},
          {leaf("21"), Answer::revoked, revoked("CertificateHold")},
          {leaf("22"), Answer::good, "good"}}},
    };
    return all;
}

// "case name: leaf CN" of the answers that today's engine gets wrong, and
// what it answers.
const std::set<std::string> known_wrong_today = {
};

// A known wrong answer is named; one that is right now fails, so that its
// entry goes.
void judge(const std::string &id, const std::string &diff)
{
    if (!known_wrong_today.count(id))
        EXPECT_EQ(diff, "");
    else if (diff.empty())
        ADD_FAILURE() << "answers as it should now: take it off known_wrong_today";
    else
        std::printf("known wrong today: %s: %s%s", id.c_str(), diff.c_str(),
                    diff.back() == '\n' ? "" : "\n");
}

// Where the answer differs from the expected one, the difference in words.
std::string difference(const Expect &e, const ts::Result &text, const ts::Result &json)
{
    const int status = e.answer == Answer::good ? 0 : e.answer == Answer::revoked ? 2 : 1;
    const std::string line = subject_of(e.leaf.cn) + " (serial " + e.leaf.serial + "): " + e.tail;
    const bool open_end = e.answer == Answer::unknown;
    if (text.status != status || json.status != status)
        return "status " + std::to_string(text.status) + ": " + text.out;
    if (!text.err.empty() || !json.err.empty())
        return "standard error: " + text.err + json.err;
    if (text.out.rfind(line, 0) != 0 || text.out.find('\n') != text.out.size() - 1 ||
        (text.out.size() == line.size() + 1) == open_end)
        return "printed " + text.out;
    rapidjson::Document d = cli_test::parse(json.out);
    if (cli_test::field(d, "status") != text_of(e.answer))
        return "JSON " + json.out;
    return "";
}

TEST(RevocationCases, EachLeafAnswersAsRfc5280Says)
{
    for (const Case &c : cases()) {
        ts::TempStore store;
        place(store, c.pki);
        for (const Expect &e : c.expect) {
            const std::string id = std::string(c.name) + ": " + e.leaf.cn;
            SCOPED_TRACE(id + "\n" + describe(c.pki));
            judge(id, difference(e, status(store, e.leaf), status(store, e.leaf, true)));
        }
    }
}

// Two current CRLs of different scopes cover the leaf and one lists it:
// the answer is the same whichever `-a` stored first.
TEST(RevocationCases, TheOrderOfAddingChangesNothing)
{
    Crl whole{"Issuing CA", 2};
    Crl shard{"Issuing CA", 2};
    shard.idp = ts::IdpSpec{{"http://crl.example/shard1.crl"}};
    shard.entries = {{"20", key_compromise}};
    Cert listed = leaf("20");
    listed.dps = {"http://crl.example/shard1.crl"};
    const Expect expected{listed, Answer::revoked, revoked("KeyCompromise")};
    std::string diff;
    for (bool shard_first : {false, true}) {
        ts::TempStore store;
        place(store, {{root, issuing}, {root_crl}, {}});
        for (const Crl &c : shard_first ? std::vector{shard, whole} : std::vector{whole, shard}) {
            const std::string file = ts::temp_file(ts::to_pem(der_of(c), "X509 CRL")).string();
            const ts::Result added = ts::run(store, {"-a", "-i", file});
            ASSERT_EQ(added.status, 0) << added.err;
        }
        const std::string d =
            difference(expected, status(store, listed), status(store, listed, true));
        if (diff.empty() && !d.empty())
            diff = (shard_first ? "the shard first: " : "the whole CRL first: ") + d;
    }
    judge("the order of adding", diff);
}

} // namespace
