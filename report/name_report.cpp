/*
 * Prints a list of X.509 general names in two passes. The first walks the records and prints their
 * types in list order; the second pops values family by family, so a list of DNS, IP, DNS shows
 * its IP first. The result is 1 once a value is shown, else 0.
 */
#include "report/address.h"
#include "report/iprintf.h"
#include "report/report.h"

// The record's type is the index, so the order matters: type 2 reads "EMAIL (rfc822)".
const char *const name_types[11] = {
    "distinguished name",
    "unique id",
    "EMAIL (rfc822)",
    "DNS (domain name server name)",
    "IP (ip address)",
    "DN (directory name)",
    "X400 (X.400 name)",
    "EDI (EDI party name)",
    "URI (uniform resource indicator)",
    "RID (registered identifier)",
    "OTHER (other name)",
};

namespace {

const char *type_text(int32_t type)
{
    if (type < 0 || type > XTK_GN_OTHER)
        return "unknown";
    return name_types[type];
}

} // namespace

int dump_names(xtk_general_name *list)
{
    int shown = 0;

    // Every record's type, before any value is popped.
    iprintf("Following names detected = #I\n");
    if (!list)
        iprintf("n/a");
    for (const xtk_general_name *name = list; name; name = name->next) {
        if (name != list)
            iprintf(", ");
        iprintf("%s", type_text(name->type));
    }
    iprintf("#i\n");

    // The values, family by family.
    iprintf("Viewing specific name types = #I\n");
    const unsigned char *address = nullptr;
    size_t length = 0;
    // The list pointer stays put, so the loop relies on each pop to move on; any result but 1 ends
    // it.
    while (xtk_x509_name_pop_ip(list, &address, &length) == 1) {
        shown = 1;
        iprintf("IP  = %s\n", ip_address_text(address, length).c_str());
    }
    const char *text = nullptr;
    while (xtk_x509_name_pop_dns(list, &text) == 1) {
        shown = 1;
        iprintf("DNS = %s\n", text);
    }
    while (xtk_x509_name_pop_uri(list, &text) == 1) {
        shown = 1;
        // A URI cut at the width continues one step deeper.
        iprintf("URI = #I%s#i\n", text);
    }
    while (xtk_x509_name_pop_email(list, &text) == 1) {
        shown = 1;
        iprintf("EMAIL = %s\n", text);
    }
    while (xtk_x509_name_pop_rid(list, &text) == 1) {
        shown = 1;
        iprintf("RID = %s\n", text);
    }
    while (xtk_x509_name_pop_directory_name(list, &text) == 1) {
        shown = 1;
        iprintf("DN = ");
        dump_name(text);
    }
    // Held, so that the message below stands at the headings' level.
    iprintf("#i");

    // A list of only other types, such as X400, gets this message too.
    if (!shown)
        iprintf("No names of type IP, DNS, URI, EMAIL, RID, or DN detected.\n");
    return shown;
}
