// CRLs: decoding, the issuer, update times and CRL extensions.
#include <climits>
#include <new>
#include <utility>

#include <openssl/err.h>

#include "platform/openssl/internal.h"

namespace {

// Drops everything cached from an earlier CRL, so that none of it is served for the next one
// decoded into the same object.
void reset(xtk_x509_crl *crl)
{
    crl->crl.reset();
    crl->extensions = {};
    crl->issuer_text.reset();
    crl->alt_names_read = false;
    // 1 is the failure result, kept until a list has been decoded.
    crl->alt_names_result = 1;
    crl->alt_names.reset();
    crl->entry = xtk_x509_revoked{};
    // The assignment above wiped the back pointer too, so it has to be set again.
    crl->entry.crl = crl;
}

// Returns 0 with the value and the criticality, or 1 with the integer zeroed and *critical 0. A
// missing CRL, a missing extension and one that does not decode all end the same way, so callers
// cannot tell them apart.
int get_integer(xtk_x509_crl *crl, int nid, xtk_mprz *integer, int *critical)
{
    int any_critical = 0;
    X509_EXTENSION *extension =
        crl == nullptr || !crl->crl
            ? nullptr
            : xtk::find_extension(X509_CRL_get0_extensions(crl->crl.get()),
                                  nid, &any_critical);
    const auto value =
        extension == nullptr
            ? xtk::asn1_integer_ptr()
            : xtk::decode_value<xtk::asn1_integer_ptr>(extension,
                                                       d2i_ASN1_INTEGER);
    if (!value || !xtk::mprz_set_asn1_integer(integer, value.get())) {
        xtk::mprz_zero(integer);
        if (critical != nullptr)
            *critical = 0;
        return 1;
    }
    if (critical != nullptr)
        *critical = any_critical;
    return 0;
}

} // namespace

xtk_x509_crl *xtk_x509_crl_allocate()
{
    // With nothrow, running out of memory shows as a null return and not as an exception.
    auto *crl = new (std::nothrow) xtk_x509_crl;
    if (crl != nullptr)
        crl->entry.crl = crl;
    return crl;
}

// Returns 0 on success and 1 on failure. The object is reset before the bytes are looked at, so
// after a failure it holds no CRL, and issuer texts and name lists fetched from it earlier are
// gone in either case.
int xtk_x509_crl_decode(const unsigned char *bytes, size_t count,
                        xtk_x509_crl *crl)
{
    if (crl == nullptr)
        return 1;
    reset(crl);
    if (bytes == nullptr || count == 0 || count > LONG_MAX)
        return 1;
    const unsigned char *p = bytes;
    xtk::crl_ptr decoded(d2i_X509_CRL(nullptr, &p, static_cast<long>(count)));
    // One CRL and nothing after it: trailing bytes would be stored and
    // handed on without anyone having looked at them.
    if (!decoded || p != bytes + count) {
        ERR_clear_error();
        return 1;
    }
    // Summarised while decoded still owns the CRL; the move below empties it.
    crl->extensions =
        xtk::summarise_extensions(X509_CRL_get0_extensions(decoded.get()));
    crl->crl = std::move(decoded);
    return 0;
}

void xtk_x509_crl_free(xtk_x509_crl *crl)
{
    delete crl;
}

// Returns 1 with the text and 0 without a CRL, the reverse of the integer getters. The text is
// made at the first call and kept, so the pointer holds until the next decode or the free.
int xtk_x509_crl_get_issuer_name(xtk_x509_crl *crl, const char **text)
{
    if (crl == nullptr || !crl->crl) {
        *text = nullptr;
        return 0;
    }
    if (!crl->issuer_text)
        crl->issuer_text = xtk::name_text(X509_CRL_get_issuer(crl->crl.get()));
    *text = crl->issuer_text->c_str();
    return 1;
}

// Returns 1 when the times could be read. A CRL without nextUpdate is still a success and leaves
// *next_update value-initialised; when nextUpdate is there but cannot be converted the result is
// 0, although *this_update is already filled in.
int xtk_x509_crl_get_update_times(xtk_x509_crl *crl, xtk_ber_time *this_update,
                                  xtk_ber_time *next_update)
{
    *this_update = xtk_ber_time{};
    *next_update = xtk_ber_time{};
    if (crl == nullptr || !crl->crl)
        return 0;
    if (!xtk::time_from_asn1(X509_CRL_get0_lastUpdate(crl->crl.get()),
                             this_update))
        return 0;
    const ASN1_TIME *next = X509_CRL_get0_nextUpdate(crl->crl.get());
    if (next != nullptr && !xtk::time_from_asn1(next, next_update))
        return 0;
    return 1;
}

int xtk_x509_crl_get_issuer_alternative_names(xtk_x509_crl *crl,
                                              xtk_general_name **list,
                                              int *critical)
{
    *list = nullptr;
    if (critical != nullptr)
        *critical = 0;
    if (crl == nullptr || !crl->crl)
        return 1;
    int any_critical = 0;
    // Searched on every call, because the criticality is not kept along with the decoded list.
    X509_EXTENSION *extension = xtk::find_extension(
        X509_CRL_get0_extensions(crl->crl.get()), NID_issuer_alt_name,
        &any_critical);
    if (!crl->alt_names_read) {
        // Set before the attempt, so that a missing or broken extension is not decoded again:
        // alt_names_result stays 1 and later calls fail at the test below.
        crl->alt_names_read = true;
        const auto names =
            extension == nullptr
                ? xtk::general_names_ptr()
                : xtk::decode_value<xtk::general_names_ptr>(extension,
                                                            d2i_GENERAL_NAMES);
        if (names) {
            crl->alt_names = xtk::make_name_list(names.get());
            crl->alt_names_result = 0;
        }
    }
    if (crl->alt_names_result != 0)
        return 1;
    // Each fetch starts the pop operations from the front again.
    xtk::name_list_rewind(crl->alt_names.get());
    *list = xtk::name_list_head(crl->alt_names.get());
    if (critical != nullptr)
        *critical = any_critical;
    return 0;
}

int xtk_x509_crl_get_crl_number(xtk_x509_crl *crl, xtk_mprz *integer,
                                int *critical)
{
    return get_integer(crl, NID_crl_number, integer, critical);
}

int xtk_x509_crl_get_delta_crl_indicator(xtk_x509_crl *crl, xtk_mprz *integer,
                                         int *critical)
{
    return get_integer(crl, NID_delta_crl, integer, critical);
}

int xtk_x509_crl_ext_available(xtk_x509_crl *crl, int number, int *critical)
{
    if (crl == nullptr || !crl->crl) {
        if (critical != nullptr)
            *critical = 0;
        return 0;
    }
    // Answered from the summary made at decoding, without a search through the extensions.
    return xtk::summary_available(crl->extensions, number, critical);
}

// Checks the signature against the issuer's key and nothing more: names, dates and key usage are
// not compared here.
int xtk_x509_crl_verify(xtk_x509_crl *crl, const xtk_x509_cert *issuer)
{
    if (crl == nullptr || !crl->crl || issuer == nullptr || !issuer->cert)
        return 0;
    EVP_PKEY *key = X509_get0_pubkey(issuer->cert.get());
    // X509_CRL_verify can return a negative value on errors, which would pass as true; only 1
    // counts as verified.
    const int verified = key != nullptr && X509_CRL_verify(crl->crl.get(), key) == 1;
    // A failed check leaves errors in the queue, which are not to reach later calls.
    ERR_clear_error();
    return verified;
}

// Computed as xtk_x509_cert_subject_hash is, so a CRL's issuer and a certificate's subject with
// equal names give equal values. 0 means no CRL or no hash.
unsigned long xtk_x509_crl_issuer_hash(xtk_x509_crl *crl)
{
    if (crl == nullptr || !crl->crl)
        return 0;
    int ok = 0;
    const unsigned long hash = X509_NAME_hash_ex(
        X509_CRL_get_issuer(crl->crl.get()), nullptr, nullptr, &ok);
    return ok ? hash : 0;
}

// -1 without a CRL; otherwise the result is that of name_attributes.
int xtk_x509_crl_issuer_attributes(xtk_x509_crl *crl, const char *key,
                                   xtk_attribute_cb found, void *arg)
{
    if (crl == nullptr || !crl->crl)
        return -1;
    return xtk::name_attributes(X509_CRL_get_issuer(crl->crl.get()), key,
                                found, arg);
}
