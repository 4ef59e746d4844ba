/*
 * Stores a CRL only when the directory holds none of its scope that is as new, and drops those it
 * outdates. The lock comes first, then the comparison, whose result the callback leaves in a Look,
 * then the store and the removals.
 */
#include "ops/store_newer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ops/crl_dir.h"
#include "ops/slot_file.h"
#include "platform/xtk.h"
#include "runtime/diag.h"
#include "runtime/fatal.h"
#include "runtime/state.h"

namespace {

// What the directory holds against one new CRL.
struct Look {
    const crl_entry *crl;
    bool up_to_date = false;
    bool older = false;
    std::vector<std::string> superseded;  // slots
};

void compare_with(crl_entry *const *entries, size_t count, void *arg)
{
    Look &look = *static_cast<Look *>(arg);
    const certlib_placement placement = certlib_place_crl(*look.crl, entries, count);
    look.up_to_date = placement.up_to_date;
    look.older = placement.older;
    // Slot names are copied because the entries are gone once the callback returns, while the
    // removals come later.
    for (const crl_entry *stored : placement.superseded)
        look.superseded.push_back(stored->slot);
}

} // namespace

stored_if_newer store_if_newer(const crl_entry &crl)
{
    CrlDir dir;
    if (!dir.lock()) {
        std::perror(_("Unable to open CRL database."));
        finish(1);
    }
    Look look{&crl, false, false, {}};
    certlib_crls_on_disk(compare_with, &look);
    if (look.up_to_date)
        return {-1, look.older};
    // Storing comes before the removals, so a run that stops in between leaves a CRL too many
    // rather than none.
    int slot = store_in_free_slot_locked(dir, {crl.data, crl.datalen});
    // Every run that changes the directory holds the lock, so these are
    // the files that were just compared.
    for (const std::string &older : look.superseded) {
        std::string path = certlib_crls_dir() + older;
        // A file that is already gone counts as removed; another failure sets errors and the loop
        // goes on.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            std::fprintf(stderr, "revstore: unlink %s: %s\n", older.c_str(),
                         std::strerror(errno));
            errors = 1;
        }
    }
    if (!look.superseded.empty() && !dir.sync()) {
        std::perror(crl_dir_path().c_str());
        finish(1);
    }
    return {slot, false};
}
