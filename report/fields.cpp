/*
 * Prints single fields of a report through iprintf: a public key, key-usage flags, a CRL reason
 * and a row of hex bytes. For a key, dump_public_key goes from the algorithm to its identifier
 * record and from there to the RSA or DSA printer, which reads the parameters in one call and
 * hands them to dump_parameter one by one. The functions that return a status give 0 when done and
 * 1 on failure; lines printed before a failure stay in the output.
 */
#include <iterator>

#include "platform/xtk.hpp"
#include "report/iprintf.h"
#include "report/report.h"

namespace {

// One bit and its name; the blank that ends each text separates names printed one after another.
struct usage_name {
    unsigned flag;
    const char *text;
};

// The key-usage bits of RFC 5280, section 4.2.1.3, in its order.
constexpr usage_name usage_names[] = {
    {0x80, "DigitalSignature "},
    {0x40, "NonRepudiation "},
    {0x20, "KeyEncipherment "},
    {0x10, "DataEncipherment "},
    {0x08, "KeyAgreement "},
    {0x04, "KeyCertSign "},
    {0x02, "CRLSign "},
    {0x01, "EncipherOnly "},
    {0x10000, "DecipherOnly "},
};

// By CRL reason code (RFC 5280, section 5.3.1), which leaves 7 unassigned.
constexpr const char *crl_reasons[9] = {
    "     Unspecified\n",
    "     KeyCompromise\n",
    "     CACompromise\n",
    "     AffiliationChanged\n",
    "     Superseded\n",
    "     CessationOfOperation\n",
    "     CertificateHold\n",
    nullptr,
    "     RemoveFromCRL\n",
};

// Compared with the code of a record's key type. Neither may be 0, which dump_public_key uses for
// a record without a key type.
constexpr int rsa_key = 1;
constexpr int dsa_key = 2;

// A label that opens a level, the number, and the level's close held for
// the next text.
void dump_parameter(const char *label, xtk_mprz *value)
{
    // The label is the format text itself, so that its "#I" works as markup; it must hold exactly
    // one conversion, for an int. The size in base 2 is the bit count: 65537 gives 17.
    iprintf(label, xtk_mprz_get_size(value, 2));
    dump_number(value);
    // Balances the "#I" of the label; without it each parameter would be indented further than the
    // one before.
    iprintf("#i");
}

int dump_rsa(const xtk_public_key *key)
{
    xtk_integer n, e;
    // Each selector is followed by the integer that receives its value, and XTK_PKINFO_END closes
    // the list. On a nonzero result no parameter is printed, not even those already read.
    if (xtk_public_key_get_info(key, XTK_PKINFO_RSA_N, n.get(), XTK_PKINFO_RSA_E,
                                e.get(), XTK_PKINFO_END) != 0) {
        iprintf("[Internal error, could not get RSA parameters.]\n");
        return 1;
    }
    // Only the modulus starts on a line of its own.
    dump_parameter("Modulus n  (%4d bits) : #I\n", n.get());
    dump_parameter("Exponent e (%4d bits) : #I", e.get());
    return 0;
}

int dump_dsa(const xtk_public_key *key)
{
    xtk_integer p, q, g, y;
    if (xtk_public_key_get_info(key, XTK_PKINFO_DSA_P, p.get(), XTK_PKINFO_DSA_Q,
                                q.get(), XTK_PKINFO_DSA_G, g.get(), XTK_PKINFO_DSA_Y,
                                y.get(), XTK_PKINFO_END) != 0) {
        iprintf("[Internal error, could not get DSA parameters.]\n");
        return 1;
    }
    dump_parameter("Modulus p     (%4d bits) : #I", p.get());
    dump_parameter("Group order q (%4d bits) : #I", q.get());
    dump_parameter("Generator g   (%4d bits) : #I", g.get());
    dump_parameter("Public key y  (%4d bits) : #I", y.get());
    return 0;
}

} // namespace

int dump_public_key(const xtk_public_key *key)
{
    if (!key) {
        iprintf("[Public key invalid.]\n");
        return 1;
    }
    const xtk_pk_algorithm *algorithm = xtk_x509_public_key_algorithm(key);
    if (!algorithm) {
        iprintf("[Corrupted public key.]\n");
        return 1;
    }
    iprintf("Algorithm name   (lib) : %s{sign{%s}}\n", algorithm->name,
            algorithm->sign);

    const xtk_oid_record *oid = xtk_oid_find_by_std_name_of_type(algorithm->std_name, 0);
    if (!oid) {
        iprintf("[Could not map name into a Object Identifier. Either an "
                "unsupported or invalid key.]\n");
        return 1;
    }
    iprintf("Algorithm name (X.509) : %s\n", oid->name);

    switch (oid->key_type ? oid->key_type->code : 0) {
    case rsa_key:
        return dump_rsa(key);
    case dsa_key:
        return dump_dsa(key);
    default:
        iprintf("[Pretty print doesn't support this key type.]\n");
        // Not a failure: both algorithm names are out by now, and just the parameters are left
        // out.
        return 0;
    }
}

int dump_usage(unsigned flags)
{
    for (const usage_name &usage : usage_names) {
        // Flags add up: 0x06 prints "KeyCertSign CRLSign ". Bits outside the table are passed
        // over, and 0 leaves an empty line.
        if (flags & usage.flag)
            iprintf("%s", usage.text);
    }
    iprintf("\n");
    return 0;
}

int dump_crl_reason(int code)
{
    // As unsigned, a negative code becomes a huge index (-1 gives 4294967295), so the one
    // comparison below rejects both ends of the range. A rejected code prints nothing.
    unsigned index = static_cast<unsigned>(code);
    if (index >= std::size(crl_reasons) || !crl_reasons[index])
        return 1;
    iprintf("%s", crl_reasons[index]);
    return 0;
}

int dump_hex(const unsigned char *bytes, size_t length)
{
    iprintf(" : ");
    // Twenty bytes fill a row: of 21 bytes, the last comes after the break at i = 20. With length
    // 0 only the " : " and the line end are printed.
    for (size_t i = 0; i < length; ++i) {
        if (i > 0)
            iprintf(" ");
        // The blank before a row break stays at the end of the full row; the
        // printer drops the one after it.
        if (i > 0 && i % 20 == 0)
            iprintf("\n : ");
        iprintf("%02x", bytes[i]);
    }
    iprintf("\n");
    return 0;
}
