#include "ops/pem.h"

#include "platform/xtk.hpp"

namespace {

struct body_span {
    size_t start;
    size_t end;
    bool usable;
};

bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }

// Only dashes and line ends are looked at, so the armour label never
// matters.  Indexes use 0 for "not set": a body start is always at least 1
// and a closing line can never begin at 0.  closed(start, i) is called at
// the first dash of each closing line, with the body start that its opening
// line set; the result is the body start of the last opening line that a
// line end followed.
template <typename Closed>
size_t scan_armour(const unsigned char *bytes, size_t count, Closed closed)
{
    bool inside = false, armour_pending = false, dash_seen = false;
    size_t start = 0;
    for (size_t i = 0; i < count; i++) {
        unsigned char c = bytes[i];
        if (c == '-') {
            if (dash_seen)
                continue;
            armour_pending = true;
            if (inside)
                closed(start, i);
            inside = !inside;
            dash_seen = true;
        } else if (is_line_end(c)) {
            if (armour_pending) {
                armour_pending = false;
                if (inside)
                    start = i + 1;
            }
            dash_seen = false;
        }
    }
    return start;
}

body_span find_body(const unsigned char *bytes, size_t count)
{
    size_t end = 0;
    size_t start = scan_armour(bytes, count, [&](size_t, size_t i) { end = i; });
    if (start == 0 && end == 0)
        return {0, count, count > 0};
    if (end == 0 || end <= start)
        return {0, 0, false};
    return {start, end, true};
}

} // namespace

unsigned char *pem_to_ber(unsigned char *buffer, size_t *count)
{
    body_span body = find_body(buffer, *count);
    if (!body.usable) {
        xtk_free(buffer);
        return nullptr;
    }
    return pem_body_to_ber(buffer, pem_body{body.start, body.end}, count);
}

bool pem_has_body(const unsigned char *bytes, size_t count)
{
    return find_body(bytes, count).usable;
}

std::vector<pem_body> pem_bodies(const unsigned char *bytes, size_t count)
{
    std::vector<pem_body> bodies;
    scan_armour(bytes, count, [&](size_t start, size_t i) {
        if (start != 0 && i > start)
            bodies.push_back(pem_body{start, i});
    });
    return bodies;
}

unsigned char *pem_body_to_ber(const unsigned char *bytes, pem_body body,
                               size_t *count)
{
    // The toolkit refuses a body with a NUL in it as it refuses bad base64.
    const xtk_text_ptr text(xtk_base64_remove_whitespace(bytes + body.start,
                                                         body.end - body.start));
    if (!text)
        return nullptr;
    return xtk_base64_to_buf(text.get(), count);
}
