// Owners of what the toolkit hands out (xtk.h), so that each is released
// once, on every path.
#pragma once

#include <memory>

#include "platform/xtk.h"

struct xtk_block_free {
    void operator()(void *block) const { xtk_free(block); }
};
struct xtk_crl_free {
    void operator()(xtk_x509_crl *crl) const { xtk_x509_crl_free(crl); }
};
struct xtk_cert_free {
    void operator()(xtk_x509_cert *cert) const { xtk_x509_cert_free(cert); }
};

struct xtk_name_list_free {
    void operator()(xtk_general_name *list) const { xtk_x509_name_list_free(list); }
};

using xtk_buffer_ptr = std::unique_ptr<unsigned char, xtk_block_free>;
using xtk_text_ptr = std::unique_ptr<char, xtk_block_free>;
using xtk_crl_ptr = std::unique_ptr<xtk_x509_crl, xtk_crl_free>;
using xtk_cert_ptr = std::unique_ptr<xtk_x509_cert, xtk_cert_free>;
using xtk_name_list_ptr = std::unique_ptr<xtk_general_name, xtk_name_list_free>;
