// For tests only: switches of the toolkit's CRL and certificate decoding,
// and what they chose.
#pragma once

struct xtk_x509_crl;
struct xtk_x509_revoked;
struct xtk_x509_cert;

// While set, every CRL is decoded by libcrypto whole, entries included, as
// the reference for reading in place.  Applies to later decodings.
void xtk_testing_force_slow_path(bool force);
// True when the CRL is read in place rather than held decoded whole.
bool xtk_testing_in_place(const xtk_x509_crl *crl);
// True when the entry was read from its DER without libcrypto.
bool xtk_testing_read_directly(const xtk_x509_revoked *entry);

// While set, every certificate is decoded by libcrypto whole, as the
// reference for reading it part by part.  Applies to later decodings.
void xtk_testing_force_whole_certs(bool force);
// True when the certificate was read from libcrypto's whole decoding.
bool xtk_testing_read_whole(const xtk_x509_cert *cert);

// While set, every name's form is made from libcrypto's entries, as the
// reference for making it from the name's DER.
void xtk_testing_force_entry_forms(bool force);
