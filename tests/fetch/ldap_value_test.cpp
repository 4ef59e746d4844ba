// Finding the CRL in the answer to an LDAP search.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fetch/ldap_value.h"

namespace {

TEST(LdapValue, TheFirstValueOfACrlAttribute)
{
    // Each answer is the text of a search result: a DN line, then attribute lines that begin with
    // a tab. The expected value is the base64 text as it stands, not its bytes: "QUJD" comes back
    // as "QUJD", not as "ABC".
    const struct {
        const char *what;
        std::string answer;
        std::optional<std::string> value;
    } cases[] = {
        {"binary", "DN: cn=CA,o=Example\n\tcertificateRevocationList;binary:: MIIB+w==\n\n",
         "MIIB+w=="},
        {"any case, no ;binary",
         "DN: cn=CA\n\tobjectClass: top\n\tCERTIFICATEREVOCATIONLIST:: QUJD\n", "QUJD"},
        {"the first of several", "DN: cn=CA\n\tdeltaRevocationList;binary:: REVM\n"
                                 "\tcertificateRevocationList;binary:: RlVMTA==\n",
         "REVM"},
        {"authority list", "DN: cn=CA\n\tauthorityRevocationList;binary:: QVJM\n", "QVJM"},
        {"a longer name is another attribute",
         "DN: cn=CA\n\tcertificateRevocationListX:: QUJD\n", std::nullopt},
        {"not an attribute line", "certificateRevocationList:: QUJD\n", std::nullopt},
        {"none", "DN: cn=CA\n\tcACertificate;binary:: QUJD\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"no line end", "DN: cn=CA\n\tcertificateRevocationList:: QUJD", "QUJD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both sides are optionals, so "no CRL attribute" and "an attribute with an empty value"
        // stay apart: an empty string returned for the "none" row would fail.
        EXPECT_EQ(ldap_crl_value(c.answer), c.value);
    }
}

} // namespace
