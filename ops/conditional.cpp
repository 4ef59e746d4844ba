/*
 * Ties what a server said about a URL to the CRL bytes stored from it, so that a later fetch can
 * be conditional. The constructor loads the saved records and indexes the stored CRLs by slot; ask
 * checks one against the other before it fills in a request, note gathers new records in memory,
 * and save writes them together. note_added_url needs no such object and writes its one record at
 * once. Full answers on both paths go through record_of.
 */
#include "ops/conditional.h"

#include <cstring>
#include <ctime>
#include <optional>

#include "platform/xtk.hpp"

namespace {

// Two hex digits a byte, high half first: 0x3a gives "3a". Empty when hashing fails, which
// record_of takes as no record.
std::string digest_text(const unsigned char *bytes, size_t count)
{
    const auto digest = xtk_sha256({bytes, count});
    if (!digest)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : *digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

// The record of a full answer whose CRL is stored in slot; none where the
// server gave no validator, or none that a request could carry back.
std::optional<url_record> record_of(const std::string &url, const fetch_result &answer,
                                    std::span<const unsigned char> crl,
                                    const std::string &slot)
{
    if (answer.etag.empty() && answer.last_modified.empty())
        return std::nullopt;
    url_record r{answer.etag, answer.last_modified, static_cast<int64_t>(std::time(nullptr)),
                 slot, digest_text(crl.data(), crl.size())};
    // An empty slot means that the CRL is not stored; one unfit field drops the whole record.
    if (r.slot.empty() || r.sha256.empty() || !refresh_state_field_ok(url, false) ||
        !refresh_state_field_ok(r.etag, false) ||
        !refresh_state_field_ok(r.last_modified, true))
        return std::nullopt;
    return r;
}

} // namespace

void note_added_url(const std::string &url, const std::string &etag,
                    const std::string &last_modified, std::span<const unsigned char> crl,
                    int slot)
{
    fetch_result answer;
    answer.etag = etag;
    answer.last_modified = last_modified;
    if (std::optional<url_record> r = record_of(url, answer, crl, std::to_string(slot)))
        write_refresh_state({{url, *r}});
}

conditional_fetches::conditional_fetches() : records_(read_refresh_state())
{
    // The map owns no entry, so the entries must outlive it. It is filled only here: a CRL stored
    // later in the run is not in it, hence note's slot argument.
    for (crl_entry *e : certlib_select(certlib_of::crls, nullptr).crls)
        by_slot_.emplace(e->slot, e);
}

bool conditional_fetches::ask(fetch_request &request) const
{
    const auto found = records_.find(request.url);
    if (found == records_.end() || found->second.slot.empty())
        return false;
    const url_record &r = found->second;
    const auto stored = by_slot_.find(r.slot);
    // The slot alone proves little, as a freed number is given out again: if slot 3 now holds
    // another CRL, the digests differ and the request stays unconditional.
    if (stored == by_slot_.end() ||
        digest_text(stored->second->data, stored->second->datalen) != r.sha256)
        return false;
    request.etag = r.etag;
    request.last_modified = r.last_modified;
    return true;
}

void conditional_fetches::note(const std::string &url, const fetch_result &answer,
                               const unsigned char *bytes, size_t count, int slot)
{
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (answer.not_modified) {
        const auto found = records_.find(url);
        if (found == records_.end())
            return;
        // A 304 brings no CRL, so slot and digest carry over from the old record.
        url_record r = found->second;
        // A 304 may name the validators anew (RFC 9110, 15.4.5); one that
        // the file may not hold would make the whole file unbelieved.
        if (!answer.etag.empty() && refresh_state_field_ok(answer.etag, false))
            r.etag = answer.etag;
        if (!answer.last_modified.empty() && refresh_state_field_ok(answer.last_modified, true))
            r.last_modified = answer.last_modified;
        r.said_at = now;
        noted_.insert_or_assign(url, std::move(r));
        return;
    }
    if (!bytes)
        return;
    // Stored by this run, or held by the store already with these bytes.
    std::string where = slot >= 0 ? std::to_string(slot) : std::string();
    // Runs only when slot was negative, and stops at the first match. Comparing lengths first
    // keeps memcmp within both buffers; without a match where stays empty and record_of gives
    // nothing.
    for (auto e = by_slot_.begin(); where.empty() && e != by_slot_.end(); ++e)
        if (e->second->datalen == count && std::memcmp(e->second->data, bytes, count) == 0)
            where = e->first;
    if (std::optional<url_record> r = record_of(url, answer, {bytes, count}, where))
        noted_.insert_or_assign(url, std::move(*r));
}

void conditional_fetches::save() const
{
    if (!noted_.empty())
        write_refresh_state(noted_);
}
