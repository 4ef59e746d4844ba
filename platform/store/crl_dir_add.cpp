#include "platform/store/crl_dir_add.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/store/crl_dir_file.h"
#include "platform/store/crl_dir_scratch.h"
#include "platform/certlib.h"
#include "platform/values/fd.h"

namespace {

// One CRL on its way into a slot.
struct Pending {
    std::span<const unsigned char> bytes;
    ScratchFile scratch;
    std::string slot;  // the path of the slot taken, once taken
    int number = -1;
};

// Who a new CRL file is given to: nobody (-1) but where root stores into
// a directory of another user's, the refresh service's crls/, whose runs
// must replace it; its mode stays.  The directory's owner may replace
// any file there anyway, so it gains nothing else.
struct Owner {
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
};

Owner new_files_owner()
{
    struct stat st;
    if (geteuid() != 0 || stat(certlib_crls_dir(), &st) != 0 || st.st_uid == 0)
        return {};
    return {st.st_uid, st.st_gid};
}

// A failure leaves the file root's: the owner's runs then cannot read that
// CRL and say so, which is no reason to refuse the add.
void give_away(int file, const Owner &owner)
{
    if (owner.uid != uid_t(-1) && fchown(file, owner.uid, owner.gid) != 0)
        return;
}

// What one store_in_free_slots has made so far.
struct Batch {
    CrlDir &dir;
    std::vector<Pending> crls;
    Owner owner = new_files_owner();
};

// Where a step failed, errno telling why: in writing, where messages name
// the directory (the scratch file's name means nothing to the user, and
// the slot's is not known before the CRL takes it), or in getting at it.
enum class Fault { none, opening, writing };

Fault fault_of(bool done, Fault where) { return done ? Fault::none : where; }

// Removes every file that the batch made, and tells the error that caused
// it rather than any error of the clean-up.
slots_taken abandon(Batch &batch, Fault fault)
{
    const int err = errno;
    for (const Pending &p : batch.crls) {
        if (!p.slot.empty())
            unlink(p.slot.c_str());
        if (p.scratch.file)
            unlink(p.scratch.path.c_str());
    }
    batch.dir.sync();
    return {{}, crl_dir_failure{fault == Fault::writing, err}};
}

// How a file system without hard links refuses link().
bool link_unsupported(int err)
{
    return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// Without hard links the slot is created exclusively and written in place.
// Adds and removes wait for the lock meanwhile, but readers never take it:
// until the write ends they can meet a partial file and skip it as no CRL.
// A link shows the CRL whole at once, so this is only the fallback.  taken
// is false when the slot is taken already.
Fault create_slot(Pending &p, const std::string &slot, const Owner &owner, bool &taken)
{
    unique_fd file(open(slot.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    taken = bool(file);
    if (!file)
        return fault_of(errno == EEXIST, Fault::opening);
    p.slot = slot;
    give_away(file.get(), owner);
    bool written = write_all(file.get(), p.bytes) && fsync(file.get()) == 0;
    int err = errno;
    if (!file.close() && written) {
        written = false;
        err = errno;
    }
    errno = err;
    return fault_of(written, Fault::writing);
}

// Gives the CRL the lowest free slot from next on; the slots below next
// are taken, and under the lock no other run frees one.  A link fails
// with EEXIST when the slot is taken, so two writers never share one.
Fault take_slot(Pending &p, const Owner &owner, int &next)
{
    for (;; next++) {
        std::string slot = certlib::slot_path(std::to_string(next));
        bool taken = link(p.scratch.path.c_str(), slot.c_str()) == 0;
        if (taken) {
            p.slot = slot;
        } else if (errno == EEXIST) {
            continue;
        } else if (!link_unsupported(errno)) {
            return Fault::opening;
        } else if (Fault f = create_slot(p, slot, owner, taken); f != Fault::none) {
            return f;
        }
        if (taken) {
            p.number = next++;
            return Fault::none;
        }
    }
}

// The scratch file goes once the slot holds the CRL; closing it gives up
// its lock, which no longer matters once its name is gone.
Fault drop_scratch(Pending &p)
{
    unlink(p.scratch.path.c_str());
    return fault_of(p.scratch.file.close(), Fault::writing);
}

// One CRL through its scratch file into its slot.
Fault store_one(Pending &p, const Owner &owner, int &next_slot, unsigned &next_scratch)
{
    if (!create_scratch(p.scratch, next_scratch))
        return Fault::opening;
    give_away(p.scratch.file.get(), owner);
    if (!write_all(p.scratch.file.get(), p.bytes) || fsync(p.scratch.file.get()) != 0)
        return Fault::writing;
    if (Fault f = take_slot(p, owner, next_slot); f != Fault::none)
        return f;
    return drop_scratch(p);
}

// Under the lock, one CRL after the other, each through its own scratch
// file, which is closed before the next is made: a bundle of thousands of
// CRLs holds one descriptor at a time, and the search for a free slot and
// for a free scratch name goes on from where the last one ended.  The
// scratch files are made under the lock, as the clean-up of dead adds'
// files runs under it: no live add's file is ever taken for stale.
slots_taken store_locked(Batch &batch,
                         const std::vector<std::span<const unsigned char>> &crls,
                         int next_slot = 0, bool sweep = true)
{
    if (sweep)
        remove_stale_scratch();
    unsigned next_scratch = 0;
    for (std::span<const unsigned char> crl : crls) {
        Pending &p = batch.crls.emplace_back(Pending{crl, {}, {}, -1});
        if (Fault f = store_one(p, batch.owner, next_slot, next_scratch); f != Fault::none)
            return abandon(batch, f);
    }
    if (!batch.dir.sync())
        return abandon(batch, Fault::writing);
    slots_taken taken;
    for (const Pending &p : batch.crls)
        taken.slots.push_back(p.number);
    return taken;
}

} // namespace

slots_taken store_in_free_slots(const std::vector<std::span<const unsigned char>> &crls)
{
    CrlDir dir;
    Batch batch{dir, {}};
    batch.crls.reserve(crls.size());
    // A remove holds the lock from when it has read the store to its end,
    // and deletes only files that it read: a CRL that takes a slot here
    // while a remove waits for its turn is not one of them.
    if (!batch.dir.lock())
        return abandon(batch, Fault::opening);
    return store_locked(batch, crls);
}

slots_taken store_in_free_slot_locked(CrlDir &dir, std::span<const unsigned char> crl,
                                      int from, bool sweep)
{
    Batch batch{dir, {}};
    return store_locked(batch, {crl}, from, sweep);
}

namespace {

// Removes every file of the batch, its links and its scratch files, and
// tells the error that caused it rather than any error of the clean-up.
crl_dir_failure abandon_staged(const CrlDir &dir, const std::vector<staged_crl> &crls,
                               size_t linked, bool writing)
{
    const int err = errno;
    for (size_t i = 0; i < crls.size(); i++) {
        if (i < linked)
            unlink(certlib::slot_path(std::to_string(crls[i].slot)).c_str());
        unlink(crls[i].scratch.c_str());
    }
    dir.sync();
    return crl_dir_failure{writing, err};
}

} // namespace

std::optional<crl_dir_failure> write_staged(staged_crl &crl, unsigned &next_scratch,
                                            bool sweep)
{
    if (sweep)
        remove_stale_scratch();
    ScratchFile scratch;
    if (!create_scratch(scratch, next_scratch))
        return crl_dir_failure{false, errno};
    give_away(scratch.file.get(), new_files_owner());
    if (!write_all(scratch.file.get(), crl.bytes) ||
        fstat(scratch.file.get(), &crl.written) != 0 || !scratch.file.close()) {
        const int err = errno;
        unlink(scratch.path.c_str());
        return crl_dir_failure{true, err};
    }
    crl.scratch = std::move(scratch.path);
    return std::nullopt;
}

std::optional<crl_dir_failure> link_staged(const CrlDir &dir, std::vector<staged_crl> &crls)
{
    if (crls.empty())
        return std::nullopt;
    if (!dir.sync_files())
        return abandon_staged(dir, crls, 0, true);
    const Owner owner = new_files_owner();
    for (size_t i = 0; i < crls.size(); i++) {
        Pending p{crls[i].bytes, {crls[i].scratch, {}}, {}, -1};
        int next = crls[i].slot;
        if (Fault f = take_slot(p, owner, next); f != Fault::none) {
            const int err = errno;
            if (!p.slot.empty())
                unlink(p.slot.c_str());  // a slot written in place, in part
            errno = err;
            return abandon_staged(dir, crls, i, f == Fault::writing);
        }
        crls[i].slot = p.number;
    }
    for (const staged_crl &crl : crls)
        unlink(crl.scratch.c_str());
    if (!dir.sync())
        return abandon_staged(dir, crls, crls.size(), true);
    return std::nullopt;
}
