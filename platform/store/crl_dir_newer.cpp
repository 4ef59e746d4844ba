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

    static std::optional<int> number(const std::string &slot)
    {
        int n = 0;
        const auto [end, error] = std::from_chars(slot.data(), slot.data() + slot.size(), n);
        if (error != std::errc() || end != slot.data() + slot.size())
            return std::nullopt;
        return n;
    }

    void add(crl_entry *e)
    {
        by_issuer[xtk_x509_crl_issuer_form(e->crl).value_or("")].push_back(e);
        if (const std::optional<int> n = number(e->slot)) {
            slots.insert(*n);
            while (slots.count(free))
                free++;
        }
    }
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

stored_if_newer crl_dir_session::store_if_newer(const crl_entry &crl)
{
    view &v = *view_;
    stored_if_newer out;
    if (!v.looked && !v.unlocked) {
        if (!v.dir.lock()) {
            v.unlocked = crl_dir_failure{false, errno};
        } else {
            for (crl_entry *e : certlib::crls_on_disk(v.own))
                v.add(e);
            v.looked = true;
        }
    }
    if (v.unlocked) {
        out.failure = v.unlocked;
        return out;
    }
    const std::vector<crl_entry *> same =
        v.by_issuer[xtk_x509_crl_issuer_form(crl.crl).value_or("")];
    const certlib_placement placement = certlib_place_crl(crl, same.data(), same.size());
    if (placement.up_to_date) {
        out.older = placement.older;
        return out;
    }
    // Dead adds' scratch files are looked for at the first store only.
    slots_taken taken =
        store_in_free_slot_locked(v.dir, {crl.data, crl.datalen}, v.free, !v.swept);
    v.swept = true;
    if (taken.failure) {
        out.failure = taken.failure;
        return out;
    }
    out.slot = taken.slots.front();
    const std::string slot = std::to_string(out.slot);
    certlib::Read read;
    if (auto stored = certlib::read_crl_file(certlib::slot_path(slot), slot, read)) {
        v.add(&stored->entry);
        v.own.push_back(std::move(stored));
    }
    // Under the lock these are the files that were just compared.
    for (const crl_entry *older : placement.superseded) {
        if (unlink(certlib::slot_path(older->slot).c_str()) != 0 && errno != ENOENT)
            out.not_removed.emplace_back(older->slot, errno);
        else
            v.drop(older);
    }
    if (!placement.superseded.empty() && !v.dir.sync())
        out.failure = crl_dir_failure{true, errno};
    return out;
}

stored_if_newer store_if_newer(const crl_entry &crl)
{
    crl_dir_session session;
    return session.store_if_newer(crl);
}
