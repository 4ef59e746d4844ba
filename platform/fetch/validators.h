// The validators of a conditional request (RFC 9110, 8.8 and 13.1): what
// an answer's header says of its representation, and the request header
// lines that send it back.
#pragma once

#include <string>
#include <string_view>

namespace fetch {

struct validators {
    std::string etag;
    std::string last_modified;
};

// Takes one header line of an answer as it came (its line end included).
// A status line starts an answer anew, so that what a redirect or an
// interim answer said is not kept; a value that no request could carry
// back (a control byte, more than 1024 bytes) is not kept either.
void note_header_line(std::string_view line, validators &seen);

// The request header lines: If-None-Match with the ETag and
// If-Modified-Since with the Last-Modified, where each is given; a value
// that note_header_line would not keep is not sent.
std::string if_none_match_line(std::string_view etag);
std::string if_modified_since_line(std::string_view last_modified);

} // namespace fetch
