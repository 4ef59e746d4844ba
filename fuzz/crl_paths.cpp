// The toolkit's two ways of reading a CRL, in place and whole through
// libcrypto, on the same bytes: both take them or both refuse them, and
// their reports and what decides their scope are the same byte for byte
// (the whole reading making the issuer's form from libcrypto's entries).
// A CRL taken unread where the whole reading refuses it must show that in
// its report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/start.h"
#include "platform/x509/testing.h"
#include "platform/x509/x509.hpp"
#include "report/iprintf.h"
#include "report/report.h"

namespace {

struct Reading {
    int result;
    std::string report;
};

// The report twice, as when two certificates hand over the same CRL, and
// the parts of its scope.
std::string report_of(xtk_x509_crl *crl)
{
    std::string out = printed([crl] {
        dump_crl(crl);
        dump_crl(crl);
        iprintf("\n");
    });
    out += xtk_x509_crl_issuer_form(crl).value_or("none") + "\n" +
           xtk_x509_crl_authority_key_id(crl).value_or("none") + "\n";
    const xtk_crl_idp idp = xtk_x509_crl_idp(crl);
    for (bool flag : {idp.present, idp.valid, idp.names_points, idp.only_user, idp.only_ca,
                      idp.only_attribute, idp.indirect})
        out += flag ? '1' : '0';
    out += std::to_string(idp.reasons.value_or(-1));
    for (const std::vector<std::string> *names : {&idp.points, &idp.texts, &idp.uris})
        for (const std::string &name : *names)
            out += "|" + name;
    return out;
}

Reading read(const uint8_t *data, size_t size, bool whole, bool in_place)
{
    xtk_crl_ptr crl(xtk_x509_crl_allocate());
    if (!crl)
        std::abort();
    xtk_testing_force_slow_path(whole);
    xtk_testing_force_entry_forms(whole);
    const int result =
        in_place ? (xtk_x509_crl_decode_in_place({data, size}, crl.get(),
                                                {.check_entries = false})
                        ? 0
                        : 1)
                 : xtk_x509_crl_decode(data, size, crl.get());
    Reading reading{result, result == 0 ? report_of(crl.get()) : std::string()};
    xtk_testing_force_slow_path(false);
    xtk_testing_force_entry_forms(false);
    return reading;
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
