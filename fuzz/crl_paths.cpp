// The toolkit's two ways of reading a CRL, in place and whole through
// libcrypto, on the same bytes: both take them or both refuse them, and
// their reports are the same byte for byte.  A CRL taken unread where the
// whole reading refuses it must show that in its report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/start.h"
#include "platform/openssl/testing.h"
#include "platform/xtk.hpp"
#include "report/iprintf.h"
#include "report/report.h"

namespace {

struct Reading {
    int result;
    std::string report;
};

// The report twice, as when two certificates hand over the same CRL.
std::string report_of(xtk_x509_crl *crl)
{
    return printed([crl] {
        dump_crl(crl);
        dump_crl(crl);
        iprintf("\n");
    });
}

Reading read(const uint8_t *data, size_t size, bool whole, bool in_place)
{
    xtk_crl_ptr crl(xtk_x509_crl_allocate());
    if (!crl)
        std::abort();
    xtk_testing_force_slow_path(whole);
    const int result =
        in_place ? (xtk_x509_crl_decode_in_place({data, size}, crl.get(),
                                                {.check_entries = false})
                        ? 0
                        : 1)
                 : xtk_x509_crl_decode(data, size, crl.get());
    xtk_testing_force_slow_path(false);
    return {result, result == 0 ? report_of(crl.get()) : std::string()};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_toolkit(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Reading whole = read(data, size, true, false);
    const Reading fast = read(data, size, false, false);
    if (whole.result != fast.result || whole.report != fast.report)
        std::abort();
    const Reading unread = read(data, size, false, true);
    if (unread.result == 0 &&
        (whole.result == 0 ? unread.report != whole.report
                           : unread.report.find("[error]") == std::string::npos))
        std::abort();
    return 0;
}
