// The store's list of URLs that -a -i URL stored CRLs from, which
// --refresh fetches besides the URLs its certificates and CRLs name: the
// plain text file refresh-urls in the store's directory, one URL a line.
// An administrator may edit it: blanks around a line do not count, and
// blank lines and lines whose first other byte is "#" are passed over.
#pragma once

#include <string>
#include <vector>

// The file's path.
std::string url_file_path();

struct url_line {
    int number;        // 1-based
    std::string text;  // blanks around it taken off
};

// The lines of the file that are neither blank nor comments, in order; none
// where there is no file.  False, after a message naming the file, when it
// cannot be read (it is not a regular file, say).
bool read_url_file(std::vector<url_line> &lines);

// Adds the URL as a line of its own, unless a line holds it already: under
// the CRL directory's lock, so that adds beside each other lose none, the
// whole file replaced at once, comments and all kept.  False, after a
// message, when the file cannot be read or written; it is as before then.
bool remember_url(const std::string &url);
