/*
 * Picks a form by byte count alone; for sixteen bytes it joins them into eight groups, tests for
 * the IPv4-mapped prefix, finds the zero run to shorten, then writes the groups out.
 */
#include "report/address.h"

#include <cstdio>

namespace {

std::string dotted_quad(const unsigned char *bytes)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1],
                  bytes[2], bytes[3]);
    return text;
}

std::string ipv6_text(const unsigned char *bytes)
{
    unsigned groups[8];
    for (int g = 0; g < 8; ++g)
        groups[g] = static_cast<unsigned>(bytes[2 * g] << 8 | bytes[2 * g + 1]);

    // RFC 5952, section 5: the well-known IPv4-mapped prefix keeps its
    // embedded address in dotted form.
    bool mapped = groups[5] == 0xffff;
    for (int g = 0; g < 5; ++g)
        mapped = mapped && groups[g] == 0;
    if (mapped)
        return "::ffff:" + dotted_quad(bytes + 12);

    // Section 4.2: "::" stands for the longest run of two or more zero
    // groups, the first of equal runs.
    int best = -1, best_len = 1;
    for (int g = 0; g < 8;) {
        int end = g;
        while (end < 8 && groups[end] == 0)
            ++end;
        // Since best_len starts at 1, a lone zero group stays written as 0, and the strict
        // comparison keeps the earlier of equal runs.
        if (end - g > best_len) {
            best = g;
            best_len = end - g;
        }
        // A nonzero group leaves end at g, so the loop must step past it itself.
        g = end > g ? end : g + 1;
    }

    std::string text;
    char group[5];
    for (int g = 0; g < 8; ++g) {
        if (g == best) {
            text += "::";
            g += best_len - 1;
            continue;
        }
        // After "::" no further colon is due: 2001, db8, five zero groups and 1 give
        // "2001:db8::1".
        if (!text.empty() && text.back() != ':')
            text += ':';
        std::snprintf(group, sizeof group, "%x", groups[g]);
        text += group;
    }
    return text;
}

} // namespace

std::string ip_address_text(const unsigned char *bytes, size_t count)
{
    if (count == 4)
        return dotted_quad(bytes);
    if (count == 16)
        return ipv6_text(bytes);
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}
