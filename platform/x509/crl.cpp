// CRLs: decoding, the issuer, update times and CRL extensions.
//
// A CRL whose outer parts are DER is read in place: libcrypto decodes the
// CRL without its list of entries (and so still judges everything but the
// entries), and the entries are read one at a time from the bytes when they
// are reached (revoked.cpp).  Any other CRL libcrypto decodes whole.
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <openssl/asn1t.h>
#include <openssl/err.h>

#include "platform/values/der.h"
#include "platform/x509/internal.h"
#include "platform/x509/testing.h"
#include "platform/x509/x509.hpp"

namespace {

void reset_cursor(xtk_x509_crl *crl)
{
    crl->entry = xtk_x509_revoked{};
    crl->entry.crl = crl;
}

void reset(xtk_x509_crl *crl)
{
    crl->reading = std::monostate{};
    crl->extensions = {};
    crl->issuer_text.reset();
    crl->alt_names_read = false;
    crl->alt_names_result = 1;
    crl->alt_names.reset();
    reset_cursor(crl);
}

// One CRL and nothing after it: trailing bytes would be stored and handed
// on without anyone having looked at them.
xtk::crl_ptr decode_one(const unsigned char *bytes, size_t count)
{
    const unsigned char *p = bytes;
    xtk::crl_ptr decoded(d2i_X509_CRL(nullptr, &p, static_cast<long>(count)));
    if (!decoded || p != bytes + count) {
        ERR_clear_error();
        return nullptr;
    }
    return decoded;
}

bool decode_whole(const unsigned char *bytes, size_t count, xtk_x509_crl *crl)
{
    xtk::crl_ptr decoded = decode_one(bytes, count);
    if (!decoded)
        return false;
    crl->reading = xtk::whole_crl{std::move(decoded)};
    return true;
}

void append(std::vector<unsigned char> &out, const unsigned char *from,
            const unsigned char *to)
{
    out.insert(out.end(), from, to);
}

// The same CRL without its revokedCertificates field: the other fields'
// bytes as they are, the two enclosing lengths made to fit.
std::vector<unsigned char> without_entries(const xtk::der::crl_layout &layout)
{
    const xtk::der::tlv &list = layout.certificate_list;
    const xtk::der::tlv &tbs = layout.tbs;
    const xtk::der::tlv &entries = layout.entries;
    const size_t tbs_length = tbs.length - entries.size();
    const size_t rest = static_cast<size_t>(list.end() - tbs.end());
    unsigned char tbs_header[16], header[16];
    const size_t tbs_header_size =
        xtk::der::put_header(xtk::der::tag::sequence, tbs_length, tbs_header);
    const size_t header_size = xtk::der::put_header(
        xtk::der::tag::sequence, tbs_header_size + tbs_length + rest, header);
    std::vector<unsigned char> shell;
    shell.reserve(header_size + tbs_header_size + tbs_length + rest);
    append(shell, header, header + header_size);
    append(shell, tbs_header, tbs_header + tbs_header_size);
    append(shell, tbs.content, entries.start);
    append(shell, entries.end(), tbs.end());
    append(shell, tbs.end(), list.end());
    return shell;
}

// The copy, when there is one, is where the layout lies.
bool decode_in_place(const xtk::der::crl_layout &layout,
                     std::unique_ptr<unsigned char[]> copy, xtk_x509_crl *crl)
{
    const std::vector<unsigned char> shell = without_entries(layout);
    xtk::crl_ptr decoded = decode_one(shell.data(), shell.size());
    // Nothing is left where the entries stood, so libcrypto found none.
    if (!decoded ||
        sk_X509_REVOKED_num(X509_CRL_get_REVOKED(decoded.get())) > 0)
        return false;
    xtk::in_place_crl &in_place = crl->reading.emplace<xtk::in_place_crl>();
    in_place.header_only = xtk::header_without_entries(std::move(decoded));
    in_place.copy = std::move(copy);
    in_place.tbs = layout.tbs.start;
    in_place.tbs_size = layout.tbs.size();
    in_place.entries = layout.entries.content;
    in_place.entries_end = layout.entries.end();
    return true;
}

// Every entry, read as the report would read it and let go at once.
bool entries_decode(xtk_x509_crl *crl, const xtk::in_place_crl &in_place)
{
    bool all = true;
    for (const unsigned char *p = in_place.entries;
         all && p < in_place.entries_end; p = crl->entry.next)
        all = xtk::read_entry_at(crl->entry, p, in_place.entries_end);
    reset_cursor(crl);
    return all;
}

int decode(const unsigned char *bytes, size_t count, xtk_x509_crl *crl,
           bool keep_copy, bool check_entries)
{
    if (crl == nullptr)
        return 1;
    reset(crl);
    if (bytes == nullptr || count == 0 || count > LONG_MAX)
        return 1;
    xtk::der::crl_layout layout;
    if (!xtk::switches.whole_crls && xtk::der::find_crl_layout(bytes, count, layout)) {
        bool kept = true;
        std::unique_ptr<unsigned char[]> copy;
        if (keep_copy) {
            copy.reset(new (std::nothrow) unsigned char[count]);
            kept = copy != nullptr;
            if (kept) {
                std::memcpy(copy.get(), bytes, count);
                kept = xtk::der::find_crl_layout(copy.get(), count, layout);
            }
        }
        if (kept && decode_in_place(layout, std::move(copy), crl) &&
            (!check_entries ||
             entries_decode(crl, std::get<xtk::in_place_crl>(crl->reading)))) {
            crl->extensions =
                xtk::summarise_extensions(xtk::header_of(crl)->extensions());
            return 0;
        }
        // Whatever reading in place refuses, libcrypto has the last word.
        reset(crl);
    }
    if (!decode_whole(bytes, count, crl))
        return 1;
    crl->extensions =
        xtk::summarise_extensions(xtk::header_of(crl)->extensions());
    return 0;
}

// The signature covers the TBSCertList as encoded, entries and all, so it
// is checked over those bytes.  An algorithm that names a digest and a key
// type is checked over them where they lie, as libcrypto's item check
// would, since a copy of a huge CRL's bytes doubles the memory of the
// check; any other (its parameters choose the digest, or it has none)
// goes through libcrypto, which encodes a copy: taken whole as one
// SEQUENCE, the bytes are what libcrypto signs.
bool verify_copy(const xtk::in_place_crl &crl, EVP_PKEY *key,
                 const ASN1_BIT_STRING *signature, const X509_ALGOR *algorithm)
{
    xtk::asn1_string_ptr tbs(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
    if (!tbs || ASN1_STRING_set(tbs.get(), crl.tbs,
                                static_cast<int>(crl.tbs_size)) != 1)
        return false;
    return ASN1_item_verify(ASN1_ITEM_rptr(ASN1_SEQUENCE), algorithm,
                            signature, tbs.get(), key) == 1;
}

bool verify_in_place(const xtk::in_place_crl &crl, EVP_PKEY *key)
{
    if (crl.tbs_size > INT_MAX)
        return false;
    // The signature and its algorithm lie outside the TBSCertList, so the
    // header has them as signed.
    const ASN1_BIT_STRING *signature = nullptr;
    const X509_ALGOR *algorithm = nullptr;
    crl.header().signature(&signature, &algorithm);
    int digest = NID_undef, key_type = NID_undef;
    if (OBJ_find_sigid_algs(OBJ_obj2nid(algorithm->algorithm), &digest,
                            &key_type) != 1 ||
        digest == NID_undef)
        return verify_copy(crl, key, signature, algorithm);
    // What the item check refuses before it looks at the signature: a
    // signature with unused bits, which libcrypto counts in the low three
    // bits of the flags, or a key of another type.
    constexpr long unused_bits = 0x07;
    if ((signature->flags & unused_bits) != 0 ||
        EVP_PKEY_is_a(key, OBJ_nid2sn(key_type)) != 1)
        return false;
    xtk::md_ctx_ptr context(EVP_MD_CTX_new());
    return context &&
           EVP_DigestVerifyInit_ex(context.get(), nullptr,
                                   OBJ_nid2sn(digest), nullptr, nullptr, key,
                                   nullptr) == 1 &&
           EVP_DigestVerify(context.get(), signature->data,
                            static_cast<size_t>(signature->length), crl.tbs,
                            crl.tbs_size) == 1;
}

// The algorithm that the TBSCertList starting at p names for its
// signature, read from its bytes as libcrypto reads BER: there is no
// getter of it for CRLs.
xtk::algor_ptr inner_algorithm(const unsigned char *p, long size)
{
    const unsigned char *start = p;
    long length = 0;
    int tag = 0, cls = 0;
    const int header = ASN1_get_object(&p, &length, &tag, &cls, size);
    if ((header & 0x80) != 0 || tag != V_ASN1_SEQUENCE)
        return nullptr;
    const long left = size - (p - start);
    // The version, where it is there, comes first.
    const unsigned char *field = p;
    if (ASN1_get_object(&p, &length, &tag, &cls, left) == 0 && tag == V_ASN1_INTEGER &&
        cls == V_ASN1_UNIVERSAL && length <= size - (p - start))
        field = p + length;
    const unsigned char *algorithm = field;
    return xtk::algor_ptr(d2i_X509_ALGOR(nullptr, &algorithm, size - (field - start)));
}

xtk::algor_ptr inner_algorithm(const xtk::crl_reading &reading)
{
    if (const auto *in_place = std::get_if<xtk::in_place_crl>(&reading))
        return inner_algorithm(in_place->tbs, static_cast<long>(in_place->tbs_size));
    const auto *whole = std::get_if<xtk::whole_crl>(&reading);
    if (!whole)
        return nullptr;
    // Encoded again, the signed part keeps its bytes as they were read.
    unsigned char *encoded = nullptr;
    const int length = i2d_X509_CRL(whole->decoded.get(), &encoded);
    const xtk::openssl_bytes owner(encoded);
    if (length <= 0)
        return nullptr;
    const unsigned char *p = encoded;
    long content = 0;
    int tag = 0, cls = 0;
    if ((ASN1_get_object(&p, &content, &tag, &cls, length) & 0x80) != 0)
        return nullptr;
    return inner_algorithm(p, length - (p - encoded));
}

// A whole CRL is verified by libcrypto as it stands; one read in place over
// its TBSCertList where it lies.
bool verify(const xtk::crl_reading &reading, EVP_PKEY *key)
{
    if (const auto *whole = std::get_if<xtk::whole_crl>(&reading))
        return X509_CRL_verify(whole->decoded.get(), key) == 1;
    if (const auto *in_place = std::get_if<xtk::in_place_crl>(&reading))
        return verify_in_place(*in_place, key);
    return false;
}

int get_integer(xtk_x509_crl *crl, int nid, xtk_mprz *integer, int *critical)
{
    int any_critical = 0;
    const std::optional<xtk::crl_header> header = xtk::header_of(crl);
    X509_EXTENSION *extension =
        !header ? nullptr
                : xtk::find_extension(header->extensions(), nid, &any_critical);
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

bool xtk_testing_in_place(const xtk_x509_crl *crl)
{
    return crl != nullptr &&
           std::holds_alternative<xtk::in_place_crl>(crl->reading);
}

std::optional<xtk::crl_header> xtk::header_of(const xtk_x509_crl *crl)
{
    if (crl == nullptr)
        return std::nullopt;
    if (const auto *whole = std::get_if<whole_crl>(&crl->reading))
        return whole->header();
    if (const auto *in_place = std::get_if<in_place_crl>(&crl->reading))
        return in_place->header();
    return std::nullopt;
}

bool xtk_testing_read_directly(const xtk_x509_revoked *entry)
{
    return entry != nullptr && entry->fast;
}

xtk_x509_crl *xtk_x509_crl_allocate()
{
    auto *crl = new (std::nothrow) xtk_x509_crl;
    if (crl != nullptr)
        crl->entry.crl = crl;
    return crl;
}

int xtk_x509_crl_decode(const unsigned char *bytes, size_t count,
                        xtk_x509_crl *crl)
{
    return decode(bytes, count, crl, true, true);
}

bool xtk_x509_crl_decode_in_place(std::span<const unsigned char> bytes,
                                  xtk_x509_crl *crl,
                                  const xtk_decode_options &options)
{
    return decode(bytes.data(), bytes.size(), crl, false, options.check_entries) == 0;
}

void xtk_x509_crl_free(xtk_x509_crl *crl)
{
    delete crl;
}

int xtk_x509_crl_get_issuer_name(xtk_x509_crl *crl, const char **text)
{
    const std::optional<xtk::crl_header> header = xtk::header_of(crl);
    if (!header) {
        *text = nullptr;
        return 0;
    }
    if (!crl->issuer_text)
        crl->issuer_text = xtk::name_text(header->issuer());
    *text = crl->issuer_text->c_str();
    return 1;
}

int xtk_x509_crl_get_update_times(xtk_x509_crl *crl, xtk_ber_time *this_update,
                                  xtk_ber_time *next_update)
{
    *this_update = xtk_ber_time{};
    *next_update = xtk_ber_time{};
    const std::optional<xtk::crl_header> header = xtk::header_of(crl);
    if (!header || !xtk::time_from_asn1(header->this_update(), this_update))
        return 0;
    const ASN1_TIME *next = header->next_update();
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
    const std::optional<xtk::crl_header> header = xtk::header_of(crl);
    if (!header)
        return 1;
    int any_critical = 0;
    X509_EXTENSION *extension = xtk::find_extension(
        header->extensions(), NID_issuer_alt_name, &any_critical);
    if (!crl->alt_names_read) {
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
    if (!xtk::header_of(crl)) {
        if (critical != nullptr)
            *critical = 0;
        return 0;
    }
    return xtk::summary_available(crl->extensions, number, critical);
}

xtk_ext_numbers xtk_x509_crl_ext_numbers(xtk_x509_crl *crl)
{
    if (!xtk::header_of(crl))
        return {0, 0};
    return xtk::summary_numbers(crl->extensions);
}

bool xtk_x509_crl_is_delta(xtk_x509_crl *crl)
{
    return xtk_x509_crl_ext_available(crl, XTK_EXT_DELTA_CRL_INDICATOR, nullptr) != 0;
}

bool xtk_x509_crl_verify(xtk_x509_crl *crl, const xtk_x509_cert *issuer)
{
    const std::optional<xtk::crl_header> header = xtk::header_of(crl);
    if (!header || issuer == nullptr)
        return false;
    // RFC 5280, 5.1.1.2: the algorithm outside the signed part must be the
    // one inside it.  libcrypto checks this for certificates, not for CRLs;
    // a signature that holds only under the other one vouches for nothing.
    const ASN1_BIT_STRING *value = nullptr;
    const X509_ALGOR *outer = nullptr;
    header->signature(&value, &outer);
    const xtk::algor_ptr inner = inner_algorithm(crl->reading);
    if (!inner || X509_ALGOR_cmp(outer, inner.get()) != 0) {
        ERR_clear_error();
        return false;
    }
    EVP_PKEY *key = xtk::cert_key(issuer);
    const bool verified = key != nullptr && verify(crl->reading, key);
    ERR_clear_error();
    return verified;
}

std::optional<unsigned long> xtk_x509_crl_issuer_hash(xtk_x509_crl *crl)
{
    const std::optional<xtk::crl_header> header = xtk::header_of(crl);
    if (!header)
        return std::nullopt;
    int ok = 0;
    const unsigned long hash =
        X509_NAME_hash_ex(header->issuer(), nullptr, nullptr, &ok);
    if (!ok)
        return std::nullopt;
    return hash;
}

bool xtk_x509_crl_issuer_attributes(xtk_x509_crl *crl, const char *key,
                                    xtk_attribute_cb found, void *arg)
{
    const std::optional<xtk::crl_header> header = xtk::header_of(crl);
    if (!header)
        return false;
    return xtk::name_attributes(header->issuer(), key, found, arg) == 1;
}
