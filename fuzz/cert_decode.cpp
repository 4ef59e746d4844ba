// A certificate file as the store reads it: every certificate in the
// bytes, each through the getters that the store's selectors read (and
// the refresh its distribution points), and its alternative names through
// the names report, printed to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/start.h"
#include "platform/x509/x509.hpp"
#include "report/iprintf.h"
#include "report/report.h"

namespace {

bool any_value(const char *, void *) { return false; }

void any_url(std::string_view, bool, void *) {}

void inspect(xtk_cert_ptr owned, void *)
{
    const xtk_x509_cert *cert = owned.get();
    xtk_x509_cert_subject(cert);
    xtk_x509_cert_issuer(cert);
    xtk_x509_cert_subject_hash(cert);
    xtk_x509_cert_der(cert);
    xtk_x509_cert_subject_attributes(cert, "emailAddress", any_value, nullptr);
    xtk_x509_cert_subject_attributes(cert, "2.5.4.3", any_value, nullptr);
    xtk_x509_cert_crl_urls(cert, any_url, nullptr);

    xtk_integer serial;
    xtk_x509_cert_get_serial_number(cert, serial.get());
    dump_number(serial.get());

    dump_names(xtk_x509_cert_subject_alt_names(cert).get());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_toolkit(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    xtk_x509_cert_decode_all({data, size}, inspect, nullptr);
    iprintf("\n");
    iprintf_reset();
    return 0;
}
