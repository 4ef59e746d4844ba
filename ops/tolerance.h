// Whether a URL of --refresh that gave no CRL fails the run or only warns.
#pragma once

#include <cstdint>
#include <optional>

// What is known of a URL that gave no CRL.
struct missed_url {
    bool refused = false;  // an answer came and was refused: not a CRL, or
                           // one that no stored certificate vouches for
    bool stored = false;   // a CRL stored from there counts: the newest of
                           // the scope it serves, as If-Modified-Since
                           // finds it
    std::optional<int64_t> next_update;  // of that CRL; none: never due
};

// True when the miss only warns: the URL could not be fetched (a passing
// outage: no connection, a timeout, an HTTP error status) while the CRL
// stored from it is not due within tolerance seconds of now, that is its
// next update lies that far ahead or it has none, as DUE= judges.  A
// tolerance of 0 tolerates nothing.
bool tolerated(const missed_url &miss, int64_t now, int64_t tolerance);
