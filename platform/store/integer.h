// A big integer in the toolkit's caller storage, cleared with its owner.
#pragma once

#include "platform/xtk.h"

namespace certlib {

struct Integer {
    xtk_mprz value;
    Integer() { xtk_mprz_init(&value); }
    ~Integer() { xtk_mprz_clear(&value); }
    Integer(const Integer &) = delete;
    Integer &operator=(const Integer &) = delete;
};

} // namespace certlib
