#include "tests/cli/departures.h"

#include <algorithm>
#include <ctime>
#include <regex>
#include <set>

#include "tests/cli/crl_facts.h"
#include "tests/cli/population.h"
#include "tests/support/run.h"

namespace pki {

namespace {

// OpenSSL's first error about the path itself (not about a CRL's own
// path): its depth, counted from the leaf (0), and its text; -1 and "OK"
// without one.
std::pair<int, std::string> first_error(const std::string &said)
{
    static const std::regex error("^error [0-9]+ at ([0-9]+) depth lookup: (.*)$");
    for (const std::string &line : ts::lines_of(said)) {
        std::smatch m;
        if (std::regex_match(line, m, error))
            return {std::stoi(m[1]), m[2].str()};
    }
    return {-1, "OK"};
}

int error_depth(const std::string &said) { return first_error(said).first; }

} // namespace

// OpenSSL's first complaint, without the depth; a CRL path's first.
std::string complaint(const std::string &said)
{
    static const std::regex crl_path("^\\[CRL path\\] error [0-9]+ at [0-9]+ depth lookup: (.*)$");
    for (const std::string &line : ts::lines_of(said)) {
        std::smatch m;
        if (std::regex_match(line, m, crl_path))
            return "CRL path: " + m[1].str();
        if (line.rfind("error ", 0) == 0 && line.find("depth lookup: ") != std::string::npos)
            return first_error(said).second;
    }
    return "OK";
}

namespace {

// The report's form of a serial.
std::string serial_text(std::string hex)
{
    for (char &c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size() - 1));
    return hex;
}

// The depth in the chain of the certificate whose answer revstore gave.
int decided_at(const std::vector<const Cert *> &chain, const std::string &line)
{
    const size_t at = line.rfind("(serial ");
    const size_t issuer = line.find(": issuer ");
    if (issuer == std::string::npos || at == std::string::npos || at < issuer)
        return 0;
    const std::string serial = line.substr(at + 8, line.find(')', at) - at - 8);
    for (size_t i = 0; i < chain.size(); i++)
        if (serial_text(chain[i]->serial) == serial)
            return static_cast<int>(i);
    return 0;
}

// OpenSSL finds "different CRL scope" on the CRL path of an indirect CRL
// whose signer, a certificate that is no CA, has its own revocation
// answered by an only-user CRL at its distribution point, which covers it
// (RFC 5280, 5.2.5; the CRL signer's path, 6.3.3 (f)).
bool only_user_crl_signer(const Pki &p, const Cert &at, const std::string &said)
{
    if (at.crl_issuer.empty() || said.find("[CRL path] error 44 ") == std::string::npos)
        return false;
    for (const Cert &signer : p.cas) {
        if (signer.cn != at.crl_issuer || !signer.crl_signer)
            continue;
        for (const Crl &crl : p.crls)
            if (crl.issuer == signer.issuer && crl.idp && crl.idp->only_user && !crl.base)
                for (const std::string &url : crl.idp->urls)
                    if (std::find(signer.dps.begin(), signer.dps.end(), url) != signer.dps.end())
                        return true;
    }
    return false;
}

// OpenSSL stops at the first CRL of a certificate that it cannot use,
// where RFC 5280 leaves such a CRL aside (5.2, 5.3: MUST NOT be used;
// 6.3.3 (a): not current) and goes on with the others: one that is
// usable, covers the certificate and lists it revokes it.
bool unusable_beside_listing(const Pki &p, const Cert &at, Answer ours,
                             const std::string &said)
{
    static const std::set<std::string> stops = {"unhandled critical CRL extension",
                                                "CRL has expired", "CRL is not yet valid"};
    return ours == Answer::revoked && stops.count(complaint(said)) && listed_by_usable(p, at);
}

// OpenSSL fails on a delta with a critical extension that nobody
// processes; the delta MUST NOT be used (RFC 5280, 5.2) and its current
// complete CRL answers alone (6.3.3 (a)(2) applies a delta only where
// there is one to use).
bool unusable_delta_only(const Pki &p, const Cert &at, Answer ours, const std::string &said)
{
    if (ours != Answer::good || complaint(said) != "unhandled critical CRL extension")
        return false;
    bool complete = false;
    for (const Crl &crl : p.crls) {
        if (!covers(crl, at))
            continue;
        if (critical(crl) && !crl.base)
            return false;
        if (!crl.base && usable(p, crl) && current(crl))
            complete = true;
        for (const Entry &e : crl.entries)
            if (e.serial == at.serial && !critical(crl))
                return false;
    }
    return complete;
}

// OpenSSL believes a hold in an expired delta; a delta is applied only
// while current (RFC 5280, 6.3.3 (a)(2)) and a hold is no final answer
// (5.3.1).
bool hold_in_expired_delta(const Pki &p, const Cert &at, Answer ours, Answer theirs)
{
    if (ours != Answer::good || theirs != Answer::revoked)
        return false;
    bool held = false;
    for (const Crl &crl : p.crls)
        for (const Entry &e : crl.entries)
            if (covers(crl, at) && e.serial == at.serial) {
                if (e.reason != hold || !crl.base || !expired(crl))
                    return false;
                held = true;
            }
    return held;
}

// The CRLs of the path that have a critical entry extension and none of
// their own: OpenSSL reads past such an entry, which makes the whole CRL
// unusable (RFC 5280, 5.3: MUST NOT use that CRL).
bool critical_entry_ignored(const Pki &p, const std::vector<const Cert *> &chain, Answer ours,
                            const std::string &line, const std::string &said)
{
    if (ours != Answer::unknown ||
        line.find("has an entry with a critical extension that is not processed") ==
            std::string::npos ||
        said.find("unhandled critical") != std::string::npos)
        return false;
    for (const Cert *c : chain)
        for (const Crl &crl : p.crls)
            if (covers(crl, *c) && !crl.critical_unknown && critical(crl))
                return true;
    return false;
}

// revstore leaves aside a CRL whose signer a usable CRL revokes, on hold
// included (RFC 5280, 6.3.3 (f): the CRL issuer's path is validated);
// OpenSSL answers with it.
bool revoked_crl_signer(const Pki &p, Answer ours, const std::string &line)
{
    if (ours != Answer::unknown || line.find(", which is revoked") == std::string::npos)
        return false;
    for (const Cert &c : p.cas)
        if (c.crl_signer && listed_by_usable(p, c))
            return true;
    return false;
}

// OpenSSL answers from one CRL and misses the entry of an indirect CRL at
// the certificate's distribution point that names its issuer (RFC 5280,
// 5.3.3; 6.3.3 (b)(1) takes every CRL whose scope covers it).
bool indirect_listing_missed(const Pki &p, const Cert &leaf, Answer ours, Answer theirs)
{
    if (ours != Answer::revoked || theirs != Answer::good || leaf.crl_issuer.empty())
        return false;
    for (const Crl &crl : p.crls)
        if (crl.issuer == leaf.crl_issuer && crl.idp && crl.idp->indirect && usable(p, crl))
            for (const Entry &e : crl.entries)
                if (e.serial == leaf.serial && e.cert_issuer == leaf.issuer &&
                    (final_reason(e) || (e.reason == hold && current(crl))))
                    return true;
    return false;
}

// OpenSSL says good where the current reason partitions of a certificate
// of the path together miss some reasons and no CRL of full scope is
// current: the status stays UNDETERMINED (RFC 5280, 6.3.3, its last
// paragraph).
bool partitions_miss_reasons(const Pki &p, const std::vector<const Cert *> &chain, Answer ours,
                             Answer theirs)
{
    if (ours != Answer::unknown || theirs != Answer::good)
        return false;
    for (size_t i = 0; i + 1 < chain.size(); i++) {
        int reasons = 0;
        bool partitioned = false;
        for (const Crl &crl : p.crls) {
            if (crl.base || !covers(crl, *chain[i]))
                continue;
            const bool answers = usable(p, crl) && current(crl);
            if (!crl.idp || !crl.idp->reasons) {
                if (answers)
                    reasons = 0x7f | 0x8000;
                continue;
            }
            partitioned = true;
            if (answers)
                reasons |= *crl.idp->reasons;
        }
        if (partitioned && reasons != (0x7f | 0x8000))
            return true;
    }
    return false;
}

// OpenSSL's errors in its own words: each with the subject it names, and
// whether it is about a CRL's own path.
struct Said {
    std::string subject, error;
    bool crl_path;
    int depth;
};
std::vector<Said> errors_of(const std::string &said)
{
    static const std::regex error(
        "^(\\[CRL path\\] )?error [0-9]+ at ([0-9]+) depth lookup: (.*)$");
    std::vector<Said> out;
    std::string subject;
    for (const std::string &line : ts::lines_of(said)) {
        std::smatch m;
        if (std::regex_match(line, m, error))
            out.push_back({subject, m[3].str(), m[1].matched, std::stoi(m[2])});
        else if (line.rfind("error ", 0) != 0)
            subject = line;
    }
    return out;
}

// On the path of a CRL signer OpenSSL asks a CRL for the trust anchor
// too, and finds none that covers it; the anchor is no part of that path
// (RFC 5280, 6.1, and 6.3.3 (f) validates the signer's path by the same
// rules), so OpenSSL has no answer to compare.
bool anchor_on_crl_path(const Pki &p, const std::string &said)
{
    const std::string anchor = "O = Example, CN = " + p.cas.front().cn;
    bool any = false;
    for (const Said &e : errors_of(said)) {
        if (e.crl_path ? e.subject != anchor : e.error != "CRL path validation error")
            return false;
        any = any || e.crl_path;
    }
    return any;
}

// OpenSSL's CRL paths went wrong and its own path only says so: a CRL
// path whose errors are all of one text, and a path whose errors are all
// "CRL path validation error".
bool only_crl_path_errors(const std::string &said, const std::string &crl_path_error)
{
    bool any = false;
    for (const Said &e : errors_of(said)) {
        if (e.crl_path ? e.error != crl_path_error : e.error != "CRL path validation error")
            return false;
        any = any || e.crl_path;
    }
    return any;
}

// OpenSSL reports a signer without cRLSign on a CRL path, leaves its CRL
// aside and ends with OK: RFC 5280 does the same (4.2.1.3: such a key
// MUST NOT verify CRLs), and the answers agree.
bool signer_without_crl_sign_passed(const Pki &p, Answer ours, const std::string &said)
{
    const std::vector<std::string> lines = ts::lines_of(said);
    if (ours != Answer::good || lines.empty() || lines.back().size() < 4 ||
        lines.back().compare(lines.back().size() - 4, 4, ": OK") != 0)
        return false;
    bool any = false;
    for (const Said &e : errors_of(said))
        if (!e.crl_path || e.error != "unsuitable certificate purpose")
            return false;
        else
            any = true;
    for (const Cert &c : p.cas)
        if (c.crl_signer && !c.crl_sign)
            return any;
    return false;
}

// OpenSSL does not follow the path of a CRL signer whose own issuer's CRL
// has a separate signer too; RFC 5280 validates each signer's path by the
// same rules (6.3.3 (f)).
bool crl_path_within_crl_path(const Pki &p, const std::string &said)
{
    int signers = 0;
    for (const Cert &c : p.cas)
        signers += c.crl_signer ? 1 : 0;
    return signers >= 2 && only_crl_path_errors(said, "CRL path validation error");
}

// OpenSSL fails on the CRL path of the issuer's own CRL, whose signer is
// revoked or has a status that no CRL decides, and stops there; the indirect CRL at the
// certificate's distribution point answers alone (RFC 5280, 6.3.3 (b)(1),
// (f)).
bool indirect_beside_failed_signer(const Pki &p, const Cert &leaf, Answer ours,
                                   const std::string &said)
{
    if (leaf.crl_issuer.empty() || !(only_crl_path_errors(said, "different CRL scope") ||
                                     only_crl_path_errors(said, "certificate revoked")))
        return false;
    if (ours == Answer::revoked)
        return listed_by_usable(p, leaf);
    if (ours != Answer::good)
        return false;
    for (const Crl &crl : p.crls)
        if (crl.issuer == leaf.crl_issuer && crl.idp && crl.idp->indirect && usable(p, crl) &&
            current(crl) && !crl.idp->reasons)
            return !listed_by_usable(p, leaf);
    return false;
}

// The first departures found, in words; null where none of them is.
const char *first_departure(const Pki &p, const Cert &leaf, Answer ours, const std::string &line,
                      const Oracle &theirs, const std::function<Answer(const Cert &)> &ask)
{
    const std::vector<const Cert *> chain = chain_of(p, leaf);
    const int depth = error_depth(theirs.said);
    // OpenSSL's -crl_check_all asks a CRL for the trust anchor too; the
    // anchor is no part of the path (RFC 5280, 6.1) and is not checked.
    if (!chain.empty() && depth == static_cast<int>(chain.size()) - 1)
        return "the trust anchor's revocation (RFC 5280, 6.1)";
    if (depth < 0 || depth >= static_cast<int>(chain.size()))
        return nullptr;
    // OpenSSL names the first failure from the leaf up; a CA revoked above
    // it revokes the path whatever failed below (RFC 5280, 6.1.3 (a)(3)),
    // where OpenSSL, asked about that CA, says so too.
    const int revoked_ca = decided_at(chain, line);
    if (ours == Answer::revoked && theirs.answer == Answer::unknown && revoked_ca > depth &&
        ask(*chain[static_cast<size_t>(revoked_ca)]) == Answer::revoked)
        return "a revoked CA above OpenSSL's first failure (RFC 5280, 6.1.3 (a)(3))";
    const Cert &at = *chain[static_cast<size_t>(depth)];
    if (ours == Answer::revoked && only_user_crl_signer(p, at, theirs.said))
        return "an indirect CRL's signer covered by an only-user CRL (RFC 5280, 5.2.5, "
               "6.3.3 (b)(2)(iii), (f))";
    const std::vector<const Crl *> crls = crls_of(p, at);
    if (theirs.said.find("CRL has expired") != std::string::npos) {
        for (const Crl *c : crls) {
            if (!expired(*c))
                continue;
            // A final revocation stands after the CRL expires: only a hold
            // may be lifted (RFC 5280, 3.3 and 5.3.1).
            for (const Entry &e : c->entries)
                if (ours == Answer::revoked && e.serial == at.serial && final_reason(e))
                    return "a final revocation in an expired CRL (RFC 5280, 3.3, 5.3.1)";
            // An expired delta is no delta: its complete CRL answers
            // alone (RFC 5280, 6.3.3 (a)(2) takes the current delta).
            for (const Crl *b : crls)
                if (c->base && !b->base && current(*b) && same_scope(*b, *c))
                    return "an expired delta beside a current complete CRL "
                           "(RFC 5280, 6.3.3 (a)(2))";
        }
    }
    return nullptr;
}

// The departures that the population showed over seeds 1 to 1000 beside
// the first ones.
const char *further_departure(const Pki &p, const Cert &leaf, Answer ours,
                              const std::string &line, const Oracle &theirs)
{
    const std::vector<const Cert *> chain = chain_of(p, leaf);
    if (anchor_on_crl_path(p, theirs.said))
        return "the trust anchor's revocation on a CRL signer's path (RFC 5280, 6.1, "
               "6.3.3 (f))";
    if (signer_without_crl_sign_passed(p, ours, theirs.said))
        return "a CRL signer without cRLSign that OpenSSL names and passes (RFC 5280, "
               "4.2.1.3)";
    if (crl_path_within_crl_path(p, theirs.said))
        return "a CRL signer's path within a CRL signer's path (RFC 5280, 6.3.3 (f))";
    if (indirect_beside_failed_signer(p, leaf, ours, theirs.said))
        return "an indirect CRL beside a CRL whose signer's path fails (RFC 5280, 6.3.3 "
               "(b)(1), (f))";
    if (critical_entry_ignored(p, chain, ours, line, theirs.said))
        return "a critical entry extension read past (RFC 5280, 5.3)";
    if (revoked_crl_signer(p, ours, line))
        return "a CRL whose signer is revoked (RFC 5280, 6.3.3 (f))";
    if (indirect_listing_missed(p, leaf, ours, theirs.answer))
        return "an indirect CRL's listing missed (RFC 5280, 5.3.3, 6.3.3 (b)(1))";
    if (partitions_miss_reasons(p, chain, ours, theirs.answer))
        return "reason partitions that together miss reasons (RFC 5280, 6.3.3, its last "
               "paragraph)";
    const int depth = error_depth(theirs.said);
    if (depth < 0 || depth >= static_cast<int>(chain.size()))
        return nullptr;
    // Any certificate of the path revoked revokes the path (RFC 5280,
    // 6.1.3 (a)(3)), a final reason in an expired CRL included (3.3,
    // 5.3.1), whatever OpenSSL fails on at another depth first.
    const int revoked = decided_at(chain, line);
    if (ours == Answer::revoked && theirs.answer == Answer::unknown && revoked != depth &&
        listed_by_usable(p, *chain[static_cast<size_t>(revoked)]))
        return "a certificate of the path revoked where OpenSSL fails at another (RFC "
               "5280, 6.1.3 (a)(3), 3.3)";
    // A CA of the path revoked by a usable CRL revokes the path whatever
    // OpenSSL fails on below it and whichever entry revstore names.
    for (size_t i = 1; i + 1 < chain.size(); i++)
        if (ours == Answer::revoked && theirs.answer == Answer::unknown &&
            listed_by_usable(p, *chain[i]))
            return "a CA of the path revoked, OpenSSL failing first (RFC 5280, 6.1.3 (a)(3))";
    const Cert &at = *chain[static_cast<size_t>(depth)];
    if (unusable_beside_listing(p, at, ours, theirs.said))
        return "an unusable CRL beside a usable one that lists the certificate (RFC 5280, "
               "5.2, 5.3, 6.3.3 (a))";
    if (unusable_delta_only(p, at, ours, theirs.said))
        return "a delta with a critical extension beside its current complete CRL (RFC "
               "5280, 5.2, 6.3.3 (a)(2))";
    if (hold_in_expired_delta(p, at, ours, theirs.answer))
        return "a hold in an expired delta (RFC 5280, 5.3.1, 6.3.3 (a)(2))";
    return nullptr;
}

} // namespace

// Where OpenSSL departs from RFC 5280 for this leaf, the departure in
// words; null where the answers are to agree.
const char *departure(const Pki &p, const Cert &leaf, Answer ours, const std::string &line,
                      const Oracle &theirs, const std::function<Answer(const Cert &)> &ask)
{
    if (const char *why = first_departure(p, leaf, ours, line, theirs, ask))
        return why;
    return further_departure(p, leaf, ours, line, theirs);
}

} // namespace pki
