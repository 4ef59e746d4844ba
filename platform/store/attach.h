// Which stored CRL is attached to a certificate.
#pragma once

#include "platform/store/store_state.h"

namespace certlib {

// Sets each loaded certificate's crl to the CRL that covers it, as the
// revocation engine finds it (CoveringCrls::attached); null when there is
// none.
void attach_crls(Store &s);

} // namespace certlib
