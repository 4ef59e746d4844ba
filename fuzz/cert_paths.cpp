// The toolkit's two ways of reading a certificate file, part by part from
// the DER and whole through libcrypto, on the same bytes: both take the
// same certificates or both refuse the file, and every getter answers the
// same, down to whether the certificate's key verifies a fixed CRL.  The
// whole reading makes names' forms from libcrypto's entries, the other
// from the DER where it can.  A certificate made again from its snapshot,
// as the store's cache keeps it, answers as the one it was made of.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/start.h"
#include "platform/x509/testing.h"
#include "platform/x509/x509.hpp"
#include "report/iprintf.h"
#include "report/report.h"

namespace {

#include "fuzz/material.inc"

xtk_x509_crl *fixed_crl = nullptr;

void append_text(const char *text, void *arg)
{
    *static_cast<std::string *>(arg) += std::string("\n") + text;
}

bool note_value(const char *value, void *arg)
{
    *static_cast<std::string *>(arg) += std::string(value) + "|";
    return false;
}

std::string fields_of(const xtk_x509_cert *cert)
{
    std::string out = printed([cert] {
        xtk_mprz serial;
        xtk_mprz_init(&serial);
        xtk_x509_cert_get_serial_number(cert, &serial);
        dump_number(&serial);
        xtk_mprz_clear(&serial);
        dump_names(xtk_name_list_ptr(xtk_x509_cert_subject_alt_names(cert)).get());
        iprintf("\n");
    });

    xtk_x509_cert_pass_subject(cert, append_text, &out);
    xtk_x509_cert_pass_issuer(cert, append_text, &out);
    out += xtk_x509_cert_subject(cert);
    out += "\n";
    out += xtk_x509_cert_issuer(cert);
    xtk_x509_cert_pass_issuer(cert, append_text, &out);
    out += " " + std::to_string(xtk_x509_cert_subject_digest(cert));
    const std::span<const unsigned char> issuer_der = xtk_x509_cert_issuer_der(cert);
    out.append(reinterpret_cast<const char *>(issuer_der.data()), issuer_der.size());
    const std::optional<unsigned long> hash = xtk_x509_cert_subject_hash(cert);
    out += "\n" + (hash ? std::to_string(*hash) : std::string("none"));
    out += " " + std::to_string(xtk_x509_cert_may_sign_crls(cert));
    // Short, long and mixed-case names, a registered and an unregistered
    // OID: the part-by-part walk resolves each kind its own way.
    for (const char *key : {"CN", "emailAddress", "organizationalUnitName",
                            "commonname", "2.5.4.10", "1.2.3.4.5"})
        out += " " + std::to_string(xtk_x509_cert_subject_attributes(
                         cert, key, note_value, &out));
    const std::span<const unsigned char> der = xtk_x509_cert_der(cert);
    out.append(reinterpret_cast<const char *>(der.data()), der.size());
    out += " " + std::to_string(xtk_x509_crl_verify(fixed_crl, cert));
    for (const std::optional<std::string> &part :
         {xtk_x509_cert_subject_form(cert), xtk_x509_cert_issuer_form(cert),
          xtk_x509_cert_subject_key_id(cert)})
        out += "\n" + (part ? *part : std::string("none"));
    const xtk_cert_coverage coverage = xtk_x509_cert_coverage(cert);
    out += "\n" + coverage.issuer + " " + coverage.key_id.value_or("none") + " " +
           std::to_string(coverage.ca);
    for (const std::string &point : coverage.points)
        out += "|" + point;
    return out;
}

struct Reading {
    int result;
    std::vector<std::string> fields;
    // Of each certificate that a snapshot keeps, the certificate made
    // again from its snapshot, which must answer alike.
    std::vector<std::string> restored;
};

void collect(xtk_cert_ptr cert, void *arg)
{
    auto *reading = static_cast<Reading *>(arg);
    const std::string fields = fields_of(cert.get());
    reading->fields.push_back(fields);
    std::string snapshot;
    if (!xtk_x509_cert_snapshot(cert.get(), snapshot))
        return;
    const xtk_cert_ptr again = xtk_x509_cert_restore(
        {reinterpret_cast<const unsigned char *>(snapshot.data()), snapshot.size()});
    reading->restored.push_back(again ? fields_of(again.get()) : "not restored");
    if (reading->restored.back() != fields)
        std::abort();
}

Reading read(const uint8_t *data, size_t size, bool whole)
{
    Reading reading{};
    xtk_testing_force_whole_certs(whole);
    xtk_testing_force_entry_forms(whole);
    reading.result = xtk_x509_cert_decode_all({data, size}, collect, &reading)
                         ? static_cast<int>(reading.fields.size())
                         : -1;
    xtk_testing_force_whole_certs(false);
    xtk_testing_force_entry_forms(false);
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_toolkit(false);
    fixed_crl = xtk_x509_crl_allocate();
    if (fixed_crl == nullptr ||
        xtk_x509_crl_decode(fixed_current, sizeof fixed_current, fixed_crl) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Reading whole = read(data, size, true);
    const Reading parts = read(data, size, false);
    if (whole.result != parts.result || whole.fields != parts.fields)
        std::abort();
    return 0;
}
