// Whether a pattern key names an attribute type, asked without any name.
#include <string>

#include "platform/x509/internal.h"
#include "platform/x509/x509.hpp"

namespace {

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
    return OBJ_txt2nid(key) != NID_undef || xtk::known_type(key) ||
           is_canonical_oid(key);
}
