#include "platform/store/attach.h"

#include <span>
#include <string_view>
#include <unordered_map>

#include "platform/store/context.h"
#include "platform/store/pass_text.h"

namespace certlib {

void attach_crls(Store &s)
{
    std::shared_ptr<const Facts> facts = store_facts(s);
    auto current_of = [&facts](const xtk_x509_cert *cert) {
        const crl_entry *current = nullptr;
        pass_issuer(cert, [&](std::string_view issuer) {
            current = facts->current(issuer);
        });
        return current;
    };
    // Certificates of one issuer share its name's encoding, whose text is
    // then made once.  No name is encoded in no bytes.
    std::unordered_map<std::string_view, const crl_entry *> by_encoding;
    for (auto &c : s.certs) {
        const std::span<const unsigned char> der =
            xtk_x509_cert_issuer_der(c->cert.get());
        const crl_entry *current = nullptr;
        if (der.empty()) {
            current = current_of(c->cert.get());
        } else {
            auto [known, fresh] =
                by_encoding.try_emplace(std::string_view(reinterpret_cast<const char *>(der.data()), der.size()), nullptr);
            if (fresh)
                known->second = current_of(c->cert.get());
            current = known->second;
        }
        // The facts hand out the store's own records, which are not const.
        c->entry.crl = const_cast<crl_entry *>(current);
    }
}

} // namespace certlib
