// Which stored CRL is attached to a certificate.
#pragma once

#include "platform/store/store_state.h"

namespace certlib {

// Sets each loaded certificate's crl to the CRL that covers it
// (Facts::covering): a current complete CRL of a scope that covers it,
// never a delta CRL and never one that the issuer's certificates refute;
// null when there is none.
void attach_crls(Store &s);

} // namespace certlib
