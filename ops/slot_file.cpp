#include "ops/slot_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "ops/crl_dir.h"
#include "ops/scratch_file.h"
#include "platform/certlib.h"
#include "platform/values/fd.h"
#include "runtime/diag.h"
#include "runtime/fatal.h"

namespace {

// One CRL on its way into a slot.
struct Pending {
    std::span<const unsigned char> bytes;
    ScratchFile scratch;
    std::string slot;  // the path of the slot taken, once taken
    int number = -1;
};

// What one store_in_free_slots has made so far.
struct Batch {
    CrlDir &dir;
    std::vector<Pending> crls;
};

// Removes every file that the batch made and ends the run, reporting the
// error that caused it rather than any error of the clean-up.
[[noreturn]] void abandon(Batch &batch, const char *report)
{
    int err = errno;
    for (const Pending &p : batch.crls) {
        if (!p.slot.empty())
            unlink(p.slot.c_str());
        if (p.scratch.file)
            unlink(p.scratch.path.c_str());
    }
    batch.dir.sync();
    errno = err;
    std::perror(report);
    finish(1);
}

// Messages name the directory: the scratch file's name means nothing to
// the user, and the slot's is not known before the CRL takes it.
[[noreturn]] void abandon_writing(Batch &batch)
{
    abandon(batch, crl_dir_path().c_str());
}

// How a file system without hard links refuses link().
bool link_unsupported(int err)
{
    return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// Without hard links the slot is created exclusively and written in place.
// Adds and removes wait for the lock meanwhile, but readers never take it:
// until the write ends they can meet a partial file and skip it as no CRL.
// A link shows the CRL whole at once, so this is only the fallback.  False
// when the slot is taken.
bool create_slot(Batch &batch, Pending &p, const std::string &slot)
{
    unique_fd file(open(slot.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) {
        if (errno == EEXIST)
            return false;
        abandon(batch, _("Unable to open CRL database."));
    }
    p.slot = slot;
    bool written = write_all(file.get(), p.bytes) && fsync(file.get()) == 0;
    int err = errno;
    if (!file.close() && written) {
        written = false;
        err = errno;
    }
    if (!written) {
        errno = err;
        abandon_writing(batch);
    }
    return true;
}

// Gives the CRL the lowest free slot from next on; the slots below next
// are taken, and under the lock no other run frees one.  A link fails
// with EEXIST when the slot is taken, so two writers never share one.
void take_slot(Batch &batch, Pending &p, int &next)
{
    for (;; next++) {
        std::string slot = certlib_crls_dir() + std::to_string(next);
        bool taken = link(p.scratch.path.c_str(), slot.c_str()) == 0;
        if (taken)
            p.slot = slot;
        else if (errno == EEXIST)
            continue;
        else if (!link_unsupported(errno))
            abandon(batch, _("Unable to open CRL database."));
        else
            taken = create_slot(batch, p, slot);
        if (taken) {
            p.number = next++;
            return;
        }
    }
}

// The scratch file goes once the slot holds the CRL; closing it gives up
// its lock, which no longer matters once its name is gone.
void drop_scratch(Batch &batch, Pending &p)
{
    unlink(p.scratch.path.c_str());
    if (!p.scratch.file.close())
        abandon_writing(batch);
}

// Under the lock, one CRL after the other, each through its own scratch
// file, which is closed before the next is made: a bundle of thousands of
// CRLs holds one descriptor at a time, and the search for a free slot and
// for a free scratch name goes on from where the last one ended.  The
// scratch files are made under the lock, as the clean-up of dead adds'
// files runs under it: no live add's file is ever taken for stale.
std::vector<int> store_locked(Batch &batch,
                              const std::vector<std::span<const unsigned char>> &crls)
{
    remove_stale_scratch();
    int next_slot = 0;
    unsigned next_scratch = 0;
    for (std::span<const unsigned char> crl : crls) {
        Pending &p = batch.crls.emplace_back(Pending{crl, {}, {}, -1});
        if (!create_scratch(p.scratch, next_scratch))
            abandon(batch, _("Unable to open CRL database."));
        if (!write_all(p.scratch.file.get(), p.bytes) || fsync(p.scratch.file.get()) != 0)
            abandon_writing(batch);
        take_slot(batch, p, next_slot);
        drop_scratch(batch, p);
    }
    if (!batch.dir.sync())
        abandon_writing(batch);
    std::vector<int> slots;
    for (const Pending &p : batch.crls)
        slots.push_back(p.number);
    return slots;
}

} // namespace

int store_in_free_slot(const unsigned char *bytes, size_t count)
{
    return store_in_free_slots({{bytes, count}}).front();
}

std::vector<int> store_in_free_slots(
    const std::vector<std::span<const unsigned char>> &crls)
{
    CrlDir dir;
    Batch batch{dir, {}};
    batch.crls.reserve(crls.size());
    // A remove holds the lock from when it has read the store to its end,
    // and deletes only files that it read: a CRL that takes a slot here
    // while a remove waits for its turn is not one of them.
    if (!batch.dir.lock())
        abandon(batch, _("Unable to open CRL database."));
    return store_locked(batch, crls);
}

int store_in_free_slot_locked(CrlDir &dir, std::span<const unsigned char> crl)
{
    Batch batch{dir, {}};
    return store_locked(batch, {crl}).front();
}
