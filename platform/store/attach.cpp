#include "platform/store/attach.h"

#include "platform/store/context.h"

namespace certlib {

void attach_crls(Store &s)
{
    std::shared_ptr<const Facts> facts = store_facts(s);
    for (auto &c : s.certs) {
        const char *issuer = xtk_x509_cert_issuer(c->cert.get());
        // The facts hand out the store's own records, which are not const.
        c->entry.crl = const_cast<crl_entry *>(facts->current(issuer ? issuer : ""));
    }
}

} // namespace certlib
