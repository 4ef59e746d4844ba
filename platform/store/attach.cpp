#include "platform/store/attach.h"

#include <string_view>
#include <unordered_map>

#include "platform/store/context.h"
#include "platform/store/pass_text.h"

namespace certlib {

void attach_crls(Store &s)
{
    std::shared_ptr<const Facts> facts = store_facts(s);
    // Certificates of one issuer share its name's encoding, whose text is
    // then made once.
    std::unordered_map<std::string_view, const crl_entry *> by_encoding;
    for (auto &c : s.certs) {
        size_t count = 0;
        const unsigned char *der = xtk_x509_cert_issuer_der(c->cert.get(), &count);
        const auto tried = by_encoding.try_emplace(
            std::string_view(reinterpret_cast<const char *>(der), count), nullptr);
        const crl_entry *&current = tried.first->second;
        if (tried.second)
            pass_issuer(c->cert.get(), [&](std::string_view issuer) {
                current = facts->current(issuer);
            });
        // The facts hand out the store's own records, which are not const.
        c->entry.crl = const_cast<crl_entry *>(current);
    }
}

} // namespace certlib
