// What the revocation engine asks of the stored CRLs: which cover a
// certificate, and whether each is usable (RFC 5280, 6.3.3).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/facts.h"
#include "platform/store/store_state.h"

namespace certlib {

// What a complete CRL is worth, judged once per run.
struct Judged {
    certlib_why unusable = certlib_why::none;
    std::string oid;                         // critical
    const xtk_x509_cert *signer = nullptr;   // the certificate that verifies it
    bool signer_anchor = false;              // and it is a trust anchor
    bool expired = false;
    const crl_entry *delta = nullptr;        // the current delta of its scope
    bool delta_used = false;                 // verified and without a
                                             // critical extension left
    bool delta_expired = false;
    // The certificate that verifies the delta, judged by the same rule as
    // the complete CRL's signer (RFC 5280, 6.3.3 (f)), and whether it is a
    // trust anchor.
    const xtk_x509_cert *delta_signer = nullptr;
    bool delta_signer_anchor = false;
    bool indirect = false;                   // its IDP says indirectCRL
};

// True when the two are the same certificate (the same DER).
bool same_cert(const xtk_x509_cert *a, const xtk_x509_cert *b);

// Complete CRLs by the name form of their issuer.
using CrlsByIssuer = std::unordered_map<std::string, std::vector<const crl_entry *>>;

// A CRL that covers a certificate and the reasons it speaks for there
// (XTK_REASON_* flags).
struct Covering {
    const crl_entry *crl;
    int reasons;
};

// Those of by_issuer whose scope covers the certificate, whatever their
// key: by its issuer, or by the cRLIssuer of one of its distribution
// points for an indirect CRL; each once, in the order found.  A CRL met
// through distribution points speaks for the reasons of its IDP that
// those points name (RFC 5280, 6.3.3 (d)); one that names no point, of
// the certificate's own issuer, for all of its IDP's (the last step of
// 6.3.3, CRLs not specified in a distribution point).
std::vector<Covering> covering_of(const Facts &facts, const CrlsByIssuer &by_issuer,
                                  const xtk_cert_coverage &cov);

class CoveringCrls {
public:
    explicit CoveringCrls(Store &s);

    struct Covered {
        xtk_cert_coverage coverage;
        std::vector<Covering> crls;  // in slot order
    };
    // The complete CRLs that are not superseded and whose scope covers the
    // certificate, whatever their key: by its issuer, or by the cRLIssuer
    // of one of its distribution points for an indirect CRL.  Certificates
    // of one coverage key share them.
    const Covered &covering(const xtk_x509_cert *cert);

    // A self-signed certificate of the store: a trust anchor.  cov is the
    // certificate's coverage.
    bool anchor(const xtk_x509_cert *cert, const xtk_cert_coverage &cov);
    // Whether the certificate may issue certificates, asked once.
    bool may_issue(const xtk_x509_cert *cert);

    const Judged &judged(const crl_entry &crl);

    // The one CRL that a certificate reaches in -l, -e and -r: of the
    // current complete CRLs that cover it and that the engine could use
    // (or could once its issuer's certificate is stored), one of the key
    // that signed it before one of another key, then the one that speaks
    // for the most reasons, then the lowest slot; null when none.
    const crl_entry *attached(const xtk_x509_cert *cert);

private:
    std::vector<Covering> find(const xtk_cert_coverage &cov) const;
    void judge_signer(const crl_entry &crl, Judged &j) const;

    Store &s_;
    std::shared_ptr<const Facts> facts_;
    // The complete CRLs that are not superseded, by issuer form.
    CrlsByIssuer by_issuer_;
    std::unordered_map<xtk_cert_coverage_key, Covered, xtk_cert_coverage_key_hash> covered_;
    std::unordered_map<const crl_entry *, Judged> judged_;
    std::unordered_map<const xtk_x509_cert *, bool> anchors_;
    std::unordered_map<const xtk_x509_cert *, bool> may_issue_;
};

} // namespace certlib
