/*
 * Turns plain descriptions of certificates and CRLs into DER and has two verifiers judge the same
 * leaf: the program under test and OpenSSL. Both der_of overloads translate a description into the
 * support library's spec; place and status feed the program, while openssl writes its own PEM
 * files. Each side's output is reduced to an Answer, so a caller can compare them directly. place
 * has to run before status, but openssl needs no earlier place because it encodes the PKI again.
 * Both write the leaf to leaf.pem in the store's directory, each call replacing the last one.
 */
#include "tests/cli/pki.h"

#include <fstream>
#include <sstream>

#include "tests/cli/openssl.h"

namespace pki {

const char *text_of(Answer a)
{
    return a == Answer::good ? "good" : a == Answer::revoked ? "revoked" : "unknown";
}

// The number goes into the CRLs and the text is for comparing with a report, so the two must be
// changed together.
const std::time_t revoked_at = ts::utc(2026, 11, 3, 12, 30);
const std::string revoked_at_text = "2026-11-03T12:30:00Z";

ts::Name name_of(const std::string &cn) { return {{"O", "Example"}, {"CN", cn}}; }
std::string subject_of(const std::string &cn) { return "O=Example, CN=" + cn; }

namespace {

// A key is known by its number alone. Nothing here checks that a certificate's signer equals its
// issuer's key, so a mismatch is built as asked, which is how a case with a bad signature can be
// described.
std::shared_ptr<EVP_PKEY> key(int kind) { return ts::key(ts::KeyType::ec, kind); }

std::string dir_name(const std::string &cn) { return "dirName:O=Example/CN=" + cn; }

// An extension of a private arc that no verifier knows.
ts::RawExtension unknown_critical() { return {"1.3.6.1.4.1.55555.1", true, ts::der_null()}; }

void write(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace

ts::Bytes der_of(const Cert &c)
{
    ts::CertSpec spec;
    spec.subject = name_of(c.cn);
    spec.key = key(c.key);
    spec.serial_hex = c.serial;
    if (c.key_id)
        spec.subject_key_id = ts::key_id(key(c.key));
    spec.ca = c.ca;
    spec.cert_sign = c.cert_sign;
    spec.crl_sign = c.crl_sign;
    spec.crl_signer = c.crl_signer;
    spec.crl_urls = c.dps;
    spec.crl_reasons = c.dp_reasons;
    if (!c.crl_issuer.empty())
        spec.crl_issuer = dir_name(c.crl_issuer);
    // Without an issuer the signer fields of the spec stay unset, which stands for self-signed.
    // With one, the authority key identifier is always written, even if the issuer's own
    // certificate has key_id off, since a Cert knows its issuer only by name and key number.
    if (!c.issuer.empty()) {
        spec.issuer = name_of(c.issuer);
        spec.signer = key(c.signer);
        spec.authority_key_id = ts::key_id(key(c.signer));
    }
    return ts::make_cert_der(spec);
}

Cert crl_signer(const Cert &ca, int key, const std::string &serial, bool crl_sign)
{
    // The braces fill cn, key, serial, issuer and signer in the order Cert declares them, so a
    // field inserted among those five would shift the values. For a self-signed CA the copied
    // issuer is empty, and the result is then self-signed too.
    Cert c{ca.cn, key, serial, ca.issuer, ca.signer};
    c.ca = false;
    c.crl_signer = true;
    c.crl_sign = crl_sign;
    return c;
}

ts::Bytes der_of(const Crl &c)
{
    ts::CrlSpec spec;
    spec.issuer = name_of(c.issuer);
    spec.signer = key(c.signer);
    if (c.key_id)
        spec.authority_key_id = ts::key_id(key(c.signer));
    // Decimal digits are passed as hex text: number 10 goes in as "10", which is sixteen in hex.
    // The base below is converted the same way, so equal numbers stay equal and larger ones stay
    // larger.
    spec.crl_number_hex = std::to_string(c.number);
    if (c.base)
        spec.delta_hex = std::to_string(*c.base);
    spec.this_update = c.this_update;
    if (c.next_update)
        spec.next_update = c.next_update;
    spec.idp = c.idp;
    if (c.freshest)
        spec.freshest_urls = {"http://crl.example/delta.crl"};
    if (c.critical_unknown)
        spec.extra.push_back(unknown_critical());
    for (const Entry &e : c.entries) {
        ts::Revoked r;
        r.serial_hex = e.serial;
        r.date = revoked_at;
        r.reason = e.reason;
        if (!e.cert_issuer.empty())
            r.certificate_issuer = dir_name(e.cert_issuer);
        if (e.critical_unknown)
            r.extra.push_back(unknown_critical());
        spec.revoked.push_back(r);
    }
    return ts::make_crl_der(spec);
}

void place(const ts::TempStore &store, const Pki &p)
{
    for (size_t i = 0; i < p.cas.size(); i++)
        store.put_cert("ca" + std::to_string(i) + ".pem",
                       ts::to_pem(der_of(p.cas[i]), "CERTIFICATE"));
    // The position in the vector becomes the slot name, so reordering crls changes which slot
    // holds which CRL.
    for (size_t i = 0; i < p.crls.size(); i++)
        store.put_crl(std::to_string(i), der_of(p.crls[i]));
}

ts::Result status(const ts::TempStore &store, const Cert &leaf, bool json)
{
    const std::filesystem::path file = store.root() / "leaf.pem";
    write(file, ts::to_pem(der_of(leaf), "CERTIFICATE"));
    std::vector<std::string> args = {"--status", "-i", file.string()};
    if (json)
        args.insert(args.begin(), "--json");
    return ts::run(store, args);
}

Answer answer_of(const ts::Result &r)
{
    // Any exit status other than 0 and 2 counts as unknown, so a usage error or a crash is not
    // told apart here; a caller that cares has to look at the output as well.
    return r.status == 0 ? Answer::good : r.status == 2 ? Answer::revoked : Answer::unknown;
}

Answer verify_answer(int status, const std::string &said)
{
    const size_t error = said.find("error ");
    // Without an error line, only a zero status is good: a failure that prints no "error " text
    // must not pass as an answer.
    if (error == std::string::npos)
        return status == 0 ? Answer::good : Answer::unknown;
    // Cuts out the first error line, as in "error 23 at 0 depth lookup: certificate revoked". If
    // no newline follows, the length is huge and substr stops at the end of the text. The later
    // rfind looks backwards from this error, so only a "[CRL path]" mark printed before it counts.
    const std::string first = said.substr(error, said.find('\n', error) - error);
    // "certificate revoked" of a CRL's own path is no answer for the leaf.
    const bool revoked = first.find("certificate revoked") != std::string::npos &&
                         said.rfind("[CRL path]", error) == std::string::npos;
    return revoked ? Answer::revoked : Answer::unknown;
}

Oracle openssl(const ts::TempStore &store, const Pki &p, const Cert &leaf)
{
    // A certificate without an issuer becomes a trust anchor; the others are only offered as
    // untrusted path material.
    std::string anchors, others, crls;
    for (const Cert &c : p.cas)
        (c.issuer.empty() ? anchors : others) += ts::to_pem(der_of(c), "CERTIFICATE");
    for (const Crl &c : p.crls)
        crls += ts::to_pem(der_of(c), "X509 CRL");
    const std::filesystem::path dir = store.root();
    write(dir / "anchors.pem", anchors);
    write(dir / "untrusted.pem", others);
    write(dir / "crls.pem", crls);
    write(dir / "leaf.pem", ts::to_pem(der_of(leaf), "CERTIFICATE"));
    std::vector<std::string> args = {"verify", "-CAfile", (dir / "anchors.pem").string()};
    // The file is written even when empty, but is named on the command line only if it holds a
    // certificate. The CRL file is treated the same way.
    if (!others.empty())
        args.insert(args.end(), {"-untrusted", (dir / "untrusted.pem").string()});
    if (!crls.empty())
        args.insert(args.end(), {"-CRLfile", (dir / "crls.pem").string()});
    // CRLs are checked for the whole chain, not just the leaf; the other two options turn on
    // indirect CRLs with separate signing keys, and delta CRLs.
    args.insert(args.end(), {"-crl_check_all", "-extended_crl", "-use_deltas",
                             (dir / "leaf.pem").string()});
    const auto [code, said] = cli_test::openssl(args);
    return {verify_answer(code, said), said};
}

std::string describe(const Pki &p)
{
    std::ostringstream out;
    auto cert = [&](const char *what, const Cert &c) {
        out << what << " " << c.cn << " key " << c.key << " serial " << c.serial;
        if (c.issuer.empty())
            out << " self-signed";
        else
            out << " by " << c.issuer << " key " << c.signer;
        if (!c.ca && !c.crl_signer)
            out << " not a CA";
        if (c.crl_signer)
            out << (c.crl_sign ? " CRL signer" : " signer without cRLSign");
        else if (c.ca && (!c.cert_sign || !c.crl_sign))
            out << (c.cert_sign ? " without cRLSign" : " cRLSign only");
        // dp_reasons may be shorter than dps, and a missing or empty element prints nothing.
        // Reasons are printed in hex, and the stream is set back to decimal because later key and
        // CRL numbers go through it too.
        for (size_t k = 0; k < c.dps.size(); k++) {
            out << " dp " << c.dps[k];
            if (k < c.dp_reasons.size() && c.dp_reasons[k])
                out << " reasons " << std::hex << *c.dp_reasons[k] << std::dec;
        }
        if (!c.crl_issuer.empty())
            out << " cRLIssuer " << c.crl_issuer;
        if (!c.key_id)
            out << " without key identifier";
        out << "\n";
    };
    for (const Cert &c : p.cas)
        cert("CA", c);
    for (const Crl &c : p.crls) {
        out << (c.base ? "delta CRL " : "CRL ") << c.issuer << " key " << c.signer << " number "
            << c.number;
        if (c.base)
            out << " base " << *c.base;
        if (!c.key_id)
            out << " without key identifier";
        if (c.this_update)
            out << " thisUpdate " << c.this_update;
        if (c.next_update)
            out << " nextUpdate " << c.next_update;
        if (c.idp) {
            out << " idp";
            for (const std::string &u : c.idp->urls)
                out << " " << u;
            if (c.idp->only_user)
                out << " onlyUser";
            if (c.idp->only_ca)
                out << " onlyCA";
            if (c.idp->indirect)
                out << " indirect";
            if (c.idp->reasons)
                out << " reasons " << *c.idp->reasons;
        }
        if (c.critical_unknown)
            out << " critical-unknown";
        if (c.freshest)
            out << " freshest";
        for (const Entry &e : c.entries) {
            out << " [" << e.serial;
            if (e.reason)
                out << " reason " << *e.reason;
            if (!e.cert_issuer.empty())
                out << " of " << e.cert_issuer;
            if (e.critical_unknown)
                out << " critical-unknown";
            out << "]";
        }
        out << "\n";
    }
    for (const Cert &c : p.leaves)
        cert("leaf", c);
    return out.str();
}

} // namespace pki
