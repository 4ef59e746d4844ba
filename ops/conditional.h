// Conditional fetches from what the servers last said (the store's refresh
// state, platform/store/refresh_state.h): the validators that a request
// sends back, and the records that the answers leave.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/certlib.h"
#include "platform/fetch/fetch.h"
#include "platform/store/refresh_state.h"

// Notes in the state file what the server said of a URL from which -a
// stored the CRL of these bytes in slot; nothing where it said nothing.
void note_added_url(const std::string &url, const std::string &etag,
                    const std::string &last_modified,
                    std::span<const unsigned char> crl, int slot);

class conditional_fetches {
public:
    // Reads the state file, with its warning where it is not believed.
    conditional_fetches();

    // Gives the request the validators of its URL's record, where the CRL
    // that came with them is still stored as it came: else a 304 could
    // keep out a CRL that the store no longer holds.  True when it did.
    bool ask(fetch_request &request) const;

    // Notes what the server said in the answer: after a 304 to the
    // record's validators, that they still hold; after a full answer with
    // a validator, those of the CRL in it (bytes, count), stored in slot
    // by this run (or -1) or held by the store already with these bytes.
    // Nothing for an answer without validators or whose CRL is not stored.
    void note(const std::string &url, const fetch_result &answer,
              const unsigned char *bytes, size_t count, int slot);

    // Writes what was noted into the state file, once the CRL directory's
    // lock is no longer held by this run; a failure is a warning only.
    void save() const;

private:
    url_records records_;
    url_records noted_;
    std::unordered_map<std::string, const crl_entry *> by_slot_;
};
