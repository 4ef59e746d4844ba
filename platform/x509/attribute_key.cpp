// Whether a pattern key names an attribute type, asked without any name.
#include <strings.h>

#include <string>

#include "platform/x509/internal.h"
#include "platform/x509/x509.hpp"

namespace {

// Any object the library knows, by short or long name in any case: the
// same set that the attribute lookups accept.
bool names_known_object(const char *key)
{
    const int end = OBJ_new_nid(0);
    for (int nid = 1; nid < end; ++nid) {
        const char *sn = OBJ_nid2sn(nid);
        const char *ln = OBJ_nid2ln(nid);
        if ((sn != nullptr && strcasecmp(key, sn) == 0) ||
            (ln != nullptr && strcasecmp(key, ln) == 0))
            return true;
    }
    return false;
}

// An unregistered type can still occur in a name; the lookups compare it
// by its canonical dotted text, so only that text can ever match.
bool is_canonical_oid(const char *key)
{
    const xtk::asn1_object_ptr object(OBJ_txt2obj(key, 1));
    return object && xtk::oid_text(object.get()) == key;
}

} // namespace

bool xtk_name_attribute_known(const char *key)
{
    if (key == nullptr || *key == '\0')
        return false;
    return OBJ_txt2nid(key) != NID_undef || names_known_object(key) ||
           is_canonical_oid(key);
}
