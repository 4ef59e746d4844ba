// prepare_pattern, through gather_certspec and search_certs, and the
// store's pattern matching on any pattern texts, against fixed CRLs and a
// fixed certificate.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/start.h"
#include "patterns/patterns.h"
#include "platform/store/facts.h"
#include "platform/store/key_table.h"
#include "platform/store/store_state.h"
#include "platform/x509/x509.hpp"

namespace {

#include "fuzz/material.inc"

// An object must stay where it was built: entry points at the characters of slot and name, and a
// short string keeps those inside itself, so a copied or moved object would still point into the
// old one.
struct stored_crl {
    xtk_crl_ptr crl;
    std::string slot;
    std::string name;
    crl_entry entry{};

    stored_crl(const unsigned char *der, size_t count, const char *number)
        : crl(xtk_x509_crl_allocate()), slot(number)
    {
        const char *issuer = nullptr;
        if (!crl || xtk_x509_crl_decode(der, count, crl.get()) != 0 ||
            !xtk_x509_crl_get_issuer_name(crl.get(), &issuer))
            std::abort();
        // The name is copied before entry takes its c_str(); assigning to name or slot later could
        // leave entry with a stale pointer.
        name = issuer;
        entry = crl_entry{der, count, slot.c_str(), crl.get(), name.c_str()};
    }
};

struct fixture {
    stored_crl current{fixed_current, sizeof fixed_current, "0"};
    stored_crl older{fixed_older, sizeof fixed_older, "1"};
    stored_crl delta{fixed_delta, sizeof fixed_delta, "12"};
    // Members are initialised in the order they are declared, so the three CRLs must stand above
    // this list, and the list above facts, which is built from it.
    std::vector<const crl_entry *> crl_entries{&current.entry, &older.entry,
                                               &delta.entry};
    std::shared_ptr<const certlib::Facts> facts =
        std::make_shared<const certlib::Facts>(fixed_now, crl_entries);
    certlib::cert_ptr cert;
    cert_entry attached{};   // the certificate with the current CRL
    cert_entry bare{};       // the same without a CRL

    fixture()
    {
        // Called for a decoded certificate; a further call would replace the one kept before.
        auto keep = [](xtk_cert_ptr c, void *arg) {
            *static_cast<certlib::cert_ptr *>(arg) = std::move(c);
        };
        if (!xtk_x509_cert_decode_all({fixed_cert, sizeof fixed_cert}, keep, &cert))
            std::abort();
        attached = cert_entry{fixed_cert, sizeof fixed_cert, "ca.pem", cert.get(),
                              &current.entry};
        // Copied only once attached is complete; both entries share the one certificate that cert
        // owns.
        bare = attached;
        bare.crl = nullptr;
    }
};

fixture *fixed = nullptr;

// Every pattern on every entry, then the selection as the store makes it.
void match_all(const certspec *spec)
{
    // spec may be null here, when the input gave no patterns. The match results below are dropped:
    // the run only has to survive them.
    certlib::Selection s = certlib::compile_selection(spec, fixed->facts);
    for (const auto *list : {&s.includes, &s.excludes}) {
        for (const certlib::Pattern &p : *list) {
            for (const crl_entry *e : fixed->crl_entries)
                certlib::matches(p, *e);
            certlib::matches(p, fixed->attached);
            certlib::matches(p, fixed->bare);
        }
    }
    for (const crl_entry *e : fixed->crl_entries)
        certlib::selects(s, *e);
    certlib::selects(s, fixed->attached);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_toolkit(false);
    // Comes after the toolkit's start, because the constructor decodes. It is never freed, and
    // every input reads the same fixture.
    fixed = new fixture;
    return 0;
}

// The pattern texts as the command line gives them: NUL-separated, at most
// 16 of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> texts;
    const std::string input(reinterpret_cast<const char *>(data), size);
    for (size_t pos = 0; pos < input.size() && texts.size() < 16;) {
        // Without a further NUL, find gives npos and min cuts it to the input's size. "3\0CN=a" (6
        // bytes) gives "3" with end 1, then "CN=a" from 2 to 6; pos 7 ends the loop. Two NULs in a
        // row give an empty text.
        size_t end = std::min(input.find('\0', pos), input.size());
        texts.push_back(input.substr(pos, end - pos));
        pos = end + 1;
    }
    std::vector<char *> arguments;
    // Pointers are taken only when texts is complete, since a growing vector may move its strings.
    for (std::string &t : texts)
        arguments.push_back(t.data());

    owned_certspec owned = gather_certspec(arguments.data(), static_cast<int>(arguments.size()));
    certspec *spec = owned.get();
    match_all(spec);
    if (!spec)
        return 0;
    search_certs(spec);
    match_all(spec);
    return 0;
}
