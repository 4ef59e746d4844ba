#include "ops/tolerance.h"

bool tolerated(const missed_url &miss, int64_t now, int64_t tolerance)
{
    if (tolerance <= 0 || miss.refused || !miss.stored)
        return false;
    // Due within the span as DUE= has it: a next update before now + span.
    return !miss.next_update || *miss.next_update >= now + tolerance;
}
