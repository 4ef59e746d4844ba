// A CRL decoded by the toolkit and its complete report, printed to a sink
// that drops it: every getter, names list, pop operation and conversion that
// the report reaches.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/start.h"
#include "platform/x509/x509.hpp"
#include "report/iprintf.h"
#include "report/report.h"

namespace {

bool any_value(const char *, void *) { return false; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_toolkit(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    xtk_crl_ptr crl(xtk_x509_crl_allocate());
    if (!crl)
        std::abort();
    if (xtk_x509_crl_decode(data, size, crl.get()) == 0) {
        // Twice, as when two certificates hand over the same CRL: the name
        // lists' cursors must start again.
        dump_crl(crl.get());
        dump_crl(crl.get());
        // What the store's selectors read besides.
        xtk_x509_crl_issuer_hash(crl.get());
        xtk_x509_crl_issuer_attributes(crl.get(), "CN", any_value, nullptr);
    }
    iprintf_reset();
    return 0;
}
