// The refresh state's reading on any bytes: what it takes, written again,
// reads back the same, and no field it takes could bend a request line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/store/refresh_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::optional<url_records> records = parse_refresh_state(text);
    if (!records)
        return 0;
    for (const auto &[url, r] : *records)
        if (!refresh_state_field_ok(url, false) || !refresh_state_field_ok(r.etag, false) ||
            !refresh_state_field_ok(r.last_modified, true))
            std::abort();
    const std::optional<url_records> again = parse_refresh_state(format_refresh_state(*records));
    if (!again || again->size() != records->size())
        std::abort();
    for (auto a = records->begin(), b = again->begin(); a != records->end(); ++a, ++b)
        if (a->first != b->first || a->second.etag != b->second.etag ||
            a->second.last_modified != b->second.last_modified ||
            a->second.said_at != b->second.said_at || a->second.slot != b->second.slot ||
            a->second.sha256 != b->second.sha256)
            std::abort();
    return 0;
}
