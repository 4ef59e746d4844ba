// The known departures of OpenSSL's verifier from RFC 5280 that the
// random differential (tests/cli/differential_test.cpp) leaves out, each
// named with the section that settles it, and what the differential's
// report reads from OpenSSL's words and from a population's CRLs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/cli/crl_facts.h"
#include "tests/cli/pki.h"

namespace pki {

// OpenSSL's first complaint, without the depth; a CRL path's first.
std::string complaint(const std::string &said);

// Where OpenSSL departs from RFC 5280 for this leaf, the departure in
// words; null where the answers are to agree.  `line` is revstore's
// answer; `ask` asks OpenSSL about another certificate of the PKI.
const char *departure(const Pki &p, const Cert &leaf, Answer ours, const std::string &line,
                      const Oracle &theirs, const std::function<Answer(const Cert &)> &ask);

} // namespace pki
