// Random small PKIs for the differential against OpenSSL's verifier: a
// root, one to three levels of CAs, some with a separate CRL signer,
// leaves, and CRLs of every kind (complete and delta, shards with only-user
// or only-CA, reason partitions, an indirect CRL issuer) with revoked
// entries of random reasons, holds lifted by deltas, expired and future
// times and critical extensions nobody processes.  A seed makes the same
// population on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli/pki.h"

namespace pki {

Pki population(std::uint64_t seed);

// The certificates from the leaf up to its anchor, the leaf first, as the
// issuer names and key identifiers link them; empty where no anchor is
// reached.
std::vector<const Cert *> chain_of(const Pki &p, const Cert &leaf);

} // namespace pki
