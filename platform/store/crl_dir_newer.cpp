#include "platform/store/crl_dir_newer.h"

#include <unistd.h>

#include <cerrno>

#include "platform/store/crl_dir_add.h"
#include "platform/store/crl_dir_file.h"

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
    for (const crl_entry *stored : placement.superseded)
        look.superseded.push_back(stored->slot);
}

} // namespace

stored_if_newer store_if_newer(const crl_entry &crl)
{
    stored_if_newer out;
    CrlDir dir;
    if (!dir.lock()) {
        out.failure = crl_dir_failure{false, errno};
        return out;
    }
    Look look{&crl, false, false, {}};
    certlib_crls_on_disk(compare_with, &look);
    if (look.up_to_date) {
        out.older = look.older;
        return out;
    }
    slots_taken taken = store_in_free_slot_locked(dir, {crl.data, crl.datalen});
    if (taken.failure) {
        out.failure = taken.failure;
        return out;
    }
    out.slot = taken.slots.front();
    // Every run that changes the directory holds the lock, so these are
    // the files that were just compared.
    for (const std::string &older : look.superseded) {
        const std::string path = certlib::slot_path(older);
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            out.not_removed.emplace_back(older, errno);
    }
    if (!look.superseded.empty() && !dir.sync())
        out.failure = crl_dir_failure{true, errno};
    return out;
}
