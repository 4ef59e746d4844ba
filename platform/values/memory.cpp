// The allocator that the tool and the toolkit share.
#include <cstdlib>

#include "platform/xtk.h"

// A zero size still gets a block of its own, so that null always means
// failure.
void *xtk_malloc(size_t size)
{
    return std::malloc(size == 0 ? 1 : size);
}

void *xtk_realloc(void *block, size_t, size_t new_size)
{
    return std::realloc(block, new_size == 0 ? 1 : new_size);
}

void xtk_free(void *block)
{
    std::free(block);
}
