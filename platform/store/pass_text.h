// A certificate's issuer name text for the length of a call, so that a walk
// over a large store keeps none of them (xtk_x509_cert_pass_issuer).
#pragma once

#include <string_view>

#include "platform/xtk.hpp"

namespace certlib {

namespace detail {
template <typename Use>
void call_with(const char *text, void *use)
{
    (*static_cast<Use *>(use))(std::string_view(text));
}
} // namespace detail

template <typename Use>
void pass_issuer(const xtk_x509_cert *cert, Use use)
{
    xtk_x509_cert_pass_issuer(cert, detail::call_with<Use>, &use);
}

} // namespace certlib
