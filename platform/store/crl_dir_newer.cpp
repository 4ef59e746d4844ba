#include "platform/store/crl_dir_newer.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/store/crl_dir_add.h"
#include "platform/store/crl_dir_file.h"
#include "platform/store/read_file.h"
#include "platform/store/store_state.h"
#include "platform/x509/x509.hpp"

// What the directory holds, as the session last left it: the entries by
// their issuer's name form, which alone can share a scope, and the slots
// taken.
struct crl_dir_session::view {
    CrlDir dir;
    bool looked = false;
    bool swept = false;  // dead adds' scratch files looked for
    std::optional<crl_dir_failure> unlocked;  // why the lock was not taken
    std::vector<std::unique_ptr<certlib::StoredCrl>> own;  // read by the session
    std::unordered_map<std::string, std::vector<crl_entry *>> by_issuer;
    std::set<int> slots;  // those that fit an int
    int free = 0;         // no slot below it is free
    // The batch since the last commit: the CRLs written to scratch files,
    // each with what it read back and what it supersedes.
    std::vector<staged_crl> staged;
    std::vector<certlib::StoredCrl *> staged_read;
    std::vector<std::vector<const crl_entry *>> superseded;
    size_t staged_bytes = 0;
    unsigned next_scratch = 0;

    static std::optional<int> number(const std::string &slot)
    {
        int n = 0;
        const auto [end, error] = std::from_chars(slot.data(), slot.data() + slot.size(), n);
        if (error != std::errc() || end != slot.data() + slot.size())
            return std::nullopt;
        return n;
    }

    void take(int n)
    {
        slots.insert(n);
        while (slots.count(free))
            free++;
    }
    void add(crl_entry *e)
    {
        by_issuer[xtk_x509_crl_issuer_form(e->crl).value_or("")].push_back(e);
        if (const std::optional<int> n = number(e->slot))
            take(*n);
    }
    bool looked_at(stored_if_newer &out);
    void renumber();
    void remove_superseded(std::vector<stored_if_newer> &results,
                           std::optional<crl_dir_failure> &failure);

    void drop(const crl_entry *e)
    {
        std::vector<crl_entry *> &same =
            by_issuer[xtk_x509_crl_issuer_form(e->crl).value_or("")];
        same.erase(std::remove(same.begin(), same.end(), e), same.end());
        if (const std::optional<int> n = number(e->slot)) {
            slots.erase(*n);
            free = std::min(free, *n);
        }
    }
};

crl_dir_session::crl_dir_session() : view_(std::make_unique<view>()) {}

crl_dir_session::~crl_dir_session() = default;

// The session's first look at the directory, under its lock; false, with
// out's failure set, where the lock was not taken.
bool crl_dir_session::view::looked_at(stored_if_newer &out)
{
    view &v = *this;
    if (!v.looked && !v.unlocked) {
        if (!v.dir.lock()) {
            v.unlocked = crl_dir_failure{false, errno};
        } else {
            for (crl_entry *e : certlib::crls_on_disk(v.own))
                v.add(e);
            v.looked = true;
        }
    }
    if (v.unlocked)
        out.failure = v.unlocked;
    return !v.unlocked;
}

// The staged CRLs that took other slots than the ones they were to take
// (files that no run of the tool made took those meanwhile) are seen
// under those.
void crl_dir_session::view::renumber()
{
    for (size_t i = 0; i < staged.size(); i++) {
        const int taken = staged[i].slot;
        certlib::StoredCrl *stored = staged_read[i];
        if (!stored) {
            take(taken);
            continue;
        }
        if (number(stored->slot) == taken)
            continue;
        drop(&stored->entry);
        stored->slot = std::to_string(taken);
        stored->entry.slot = stored->slot.c_str();
        add(&stored->entry);
    }
}

// Under the lock these are the files that were compared.
void crl_dir_session::view::remove_superseded(std::vector<stored_if_newer> &results,
                                              std::optional<crl_dir_failure> &failure)
{
    view &v = *this;
    bool removed = false;
    for (size_t i = 0; i < results.size(); i++)
        for (const crl_entry *older : v.superseded[i]) {
            removed = true;
            if (unlink(certlib::slot_path(older->slot).c_str()) != 0 && errno != ENOENT)
                results[i].not_removed.emplace_back(older->slot, errno);
        }
    if (removed && !v.dir.sync())
        failure = crl_dir_failure{true, errno};
}

stored_if_newer crl_dir_session::stage_if_newer(const crl_entry &crl)
{
    view &v = *view_;
    stored_if_newer out;
    if (!v.looked_at(out))
        return out;
    const std::vector<crl_entry *> same =
        v.by_issuer[xtk_x509_crl_issuer_form(crl.crl).value_or("")];
    const certlib_placement placement = certlib_place_crl(crl, same.data(), same.size());
    if (placement.up_to_date) {
        out.older = placement.older;
        return out;
    }
    staged_crl staged{{crl.data, crl.datalen}, {}, v.free};
    // Dead adds' scratch files are looked for at the first store only.
    out.failure = write_staged(staged, v.next_scratch, !v.swept);
    v.swept = true;
    if (out.failure)
        return out;
    // Seen as the slot will be, for the CRLs after it.
    std::unique_ptr<certlib::StoredCrl> stored =
        certlib::crl_of_bytes(staged.bytes, std::to_string(staged.slot), staged.written);
    v.staged_read.push_back(stored.get());
    if (stored) {
        staged.bytes = {stored->entry.data, stored->entry.datalen};
        v.add(&stored->entry);
        v.own.push_back(std::move(stored));
    } else {
        v.take(staged.slot);
    }
    v.staged_bytes += crl.datalen;
    v.staged.push_back(std::move(staged));
    v.superseded.emplace_back();
    for (const crl_entry *older : placement.superseded) {
        v.superseded.back().push_back(older);
        v.drop(older);
    }
    out.staged = true;
    return out;
}

std::vector<stored_if_newer> crl_dir_session::commit(std::optional<crl_dir_failure> &failure)
{
    view &v = *view_;
    failure = link_staged(v.dir, v.staged);
    std::vector<stored_if_newer> results(v.staged.size());
    if (failure) {
        // Nothing of the batch stays: the directory is as it was.
        for (size_t i = 0; i < v.staged.size(); i++) {
            if (v.staged_read[i])
                v.drop(&v.staged_read[i]->entry);
            for (const crl_entry *older : v.superseded[i])
                v.add(const_cast<crl_entry *>(older));  // one of v's own
        }
    } else {
        v.renumber();
        for (size_t i = 0; i < v.staged.size(); i++)
            results[i].slot = v.staged[i].slot;
        v.remove_superseded(results, failure);
    }
    v.staged.clear();
    v.staged_read.clear();
    v.superseded.clear();
    v.staged_bytes = 0;
    return results;
}

size_t crl_dir_session::staged() const { return view_->staged.size(); }

size_t crl_dir_session::staged_bytes() const { return view_->staged_bytes; }

stored_if_newer crl_dir_session::store_if_newer(const crl_entry &crl)
{
    stored_if_newer out = stage_if_newer(crl);
    if (!out.staged)
        return out;
    std::optional<crl_dir_failure> failure;
    out = commit(failure).front();
    out.failure = failure;
    return out;
}

stored_if_newer store_if_newer(const crl_entry &crl)
{
    crl_dir_session session;
    return session.store_if_newer(crl);
}
