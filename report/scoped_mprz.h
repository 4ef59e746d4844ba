// A toolkit integer that is released on every path out of its scope.
#pragma once

#include "platform/xtk.h"

struct scoped_mprz {
    xtk_mprz value;
    scoped_mprz() { xtk_mprz_init(&value); }
    ~scoped_mprz() { xtk_mprz_clear(&value); }
    scoped_mprz(const scoped_mprz &) = delete;
    scoped_mprz &operator=(const scoped_mprz &) = delete;
    xtk_mprz *get() { return &value; }
};
