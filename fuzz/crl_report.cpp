// A CRL decoded by the toolkit and its complete report, printed to a sink
// that drops it: every getter, names list, pop operation and conversion that
// the report reaches; and its JSON listing, written two ways and held equal.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/start.h"
#include "platform/x509/x509.hpp"
#include "report/iprintf.h"
#include "report/printer.h"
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
        // The JSON listing's entries written straight into the sink, and by
        // the writer in the printer's reference mode: the same bytes.
        crl_entry entry{data, size, "0", crl.get(), "issuer"};
        std::string straight, written;
        for (std::string *out : {&straight, &written}) {
            iprintf_reference(out == &written);
            const sink::destination before =
                ipf_printer.out().redirect(sink::appending_to(*out));
            print_crl_json(&entry, nullptr, true);
            ipf_printer.out().redirect(before);
        }
        if (straight != written)
            std::abort();
    }
    iprintf_reset();
    return 0;
}
