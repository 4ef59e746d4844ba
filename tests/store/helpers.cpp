/*
 * Turns raw fixture bytes into the entries that the store's functions take, and runs the store on
 * a temporary directory. Both decoders start the toolkit first and return a heap object that owns
 * what its entry points to, so the entry is valid only as long as that object. OpenStore resets
 * the process-wide store state and the record that the callbacks fill, which keeps one test from
 * seeing another's data.
 */
#include "tests/store/helpers.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/store/store_testing.h"
#include "platform/x509/x509.hpp"

namespace store_test {

void start_toolkit()
{
    // The static's initializer runs once per process and its result is kept, so after a failed
    // start each later call throws as well instead of trying again.
    static bool started = [] {
        static xtk_config config{};
        xtk_x509_library_set_default_config(&config);
        return xtk_x509_library_initialize(&config) != 0;
    }();
    if (!started)
        throw std::runtime_error("the toolkit did not start");
}

std::unique_ptr<DecodedCrl> decode_crl(const ts::Bytes &der,
                                       const std::string &slot)
{
    start_toolkit();
    auto d = std::make_unique<DecodedCrl>();
    d->bytes = der;
    d->slot = slot;
    d->crl.reset(xtk_x509_crl_allocate());
    const auto *bytes = reinterpret_cast<const unsigned char *>(d->bytes.data());
    if (xtk_x509_crl_decode(bytes, d->bytes.size(), d->crl.get()) != 0)
        throw std::runtime_error("fixture CRL does not decode");
    const char *name = nullptr;
    xtk_x509_crl_get_issuer_name(d->crl.get(), &name);
    d->name = name ? name : "";
    // The entry borrows pointers into d's own strings, so it is filled last, and those strings
    // must not be changed or moved afterwards.
    d->entry = crl_entry{bytes, d->bytes.size(), d->slot.c_str(), d->crl.get(),
                         d->name.c_str()};
    return d;
}

namespace {

void keep_first(xtk_cert_ptr cert, void *arg)
{
    // Only the first certificate is moved into d; later ones are left in the parameter.
    auto *d = static_cast<DecodedCert *>(arg);
    if (!d->cert)
        d->cert = std::move(cert);
}

} // namespace

std::unique_ptr<DecodedCert> decode_cert(const ts::Bytes &bytes,
                                         crl_entry *attached)
{
    start_toolkit();
    auto d = std::make_unique<DecodedCert>();
    if (!xtk_x509_cert_decode_all(
            {reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()},
            keep_first, d.get()) ||
        !d->cert)
        throw std::runtime_error("fixture certificate does not decode");
    // The entry takes its DER from the decoded certificate and not from the input, so PEM input
    // works too and may be freed after the call.
    const std::span<const unsigned char> der = xtk_x509_cert_der(d->cert.get());
    d->entry = cert_entry{der.data(), der.size(), "fixture", d->cert.get(), attached};
    return d;
}

OpenStore::OpenStore()
{
    start_toolkit();
    certlib_reset_for_testing();
    setenv("CERTLIB_DIR", store_.root().c_str(), 1);
    seen() = Seen{};
}

OpenStore::~OpenStore()
{
    // This body runs before store_ is destroyed, so the state is forgotten while the directory
    // still exists.
    certlib_reset_for_testing();
    unsetenv("CERTLIB_DIR");
}

int OpenStore::init(int mode) const { return certlib_init(certlib_mode | mode, 6); }

Seen &seen()
{
    static Seen s;
    return s;
}

int see_crl(crl_entry *e)
{
    seen().crls.push_back(e);
    return 1;
}

int see_cert(cert_entry *e)
{
    seen().certs.push_back(e);
    return 1;
}

std::vector<std::string> slots_of(const std::vector<crl_entry *> &crls)
{
    std::vector<std::string> slots;
    for (const crl_entry *e : crls)
        slots.emplace_back(e->slot);
    return slots;
}

Spec::Spec(std::vector<std::string> in, std::vector<std::string> ex)
    : includes(std::move(in)), excludes(std::move(ex))
{
    // The pointers lead into this object's own strings, so a copied Spec would still point into
    // the one it was copied from.
    for (std::string &s : includes)
        inc.push_back(s.data());
    for (std::string &s : excludes)
        exc.push_back(s.data());
    spec = certspec{inc.empty() ? nullptr : inc.data(),
                    static_cast<int>(inc.size()),
                    exc.empty() ? nullptr : exc.data(),
                    static_cast<int>(exc.size())};
}

} // namespace store_test
