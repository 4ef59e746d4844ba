#include "platform/fetch/local_file.h"

#include <fcntl.h>
#include <libintl.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/fetch/curl_owners.h"

namespace fetch {

namespace {

const char scheme[] = "file://";

// The authority of the URL as written: libcurl drops it for file URLs,
// and takes some hosts for local that are not.
std::string host_of(const std::string &url)
{
    const std::string rest = url.substr(sizeof scheme - 1);
    return rest.substr(0, rest.find_first_of("/?#"));
}

// The path, %XX undone and dot segments resolved by the URL syntax, or
// none for a URL that does not parse or decodes to a NUL.
bool path_of(const std::string &url, std::string &path)
{
    url_ptr handle(curl().url());
    if (!handle || curl().url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char *decoded = nullptr;
    if (curl().url_get(handle.get(), CURLUPART_PATH, &decoded, CURLU_URLDECODE) != CURLUE_OK)
        return false;
    const text_ptr owner(decoded);
    path = decoded;
    return !path.empty() && path[0] == '/';
}

} // namespace

bool is_file_url(const std::string &url)
{
    return strncasecmp(url.c_str(), scheme, sizeof scheme - 1) == 0;
}

void read_local_file(const std::string &url, size_t max_bytes, fetch_result &res)
{
    const std::string host = host_of(url);
    if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0) {
        res.fail(fetch_failures::file_host, gettext(fetch_failures::file_host.text));
        return;
    }
    std::string path;
    if (!path_of(url, path)) {
        res.fail(fetch_failures::file_path, gettext(fetch_failures::file_path.text));
        return;
    }
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer;
    // O_NOCTTY: a terminal never becomes the run's.
    const unique_fd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!file || fstat(file.get(), &st) != 0) {
        // In the words libcurl used for it; the cause goes to -d.
        res.fail(fetch_failures::file_unreadable, curl().easy_strerror(CURLE_FILE_COULDNT_READ_FILE));
        res.detail = std::strerror(errno);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        res.fail(fetch_failures::not_regular, gettext(fetch_failures::not_regular.text));
        return;
    }
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        res.fail(fetch_failures::too_large, too_large_reason(max_bytes));
        return;
    }
    // A file that grows while it is read is held to the limit all the same.
    if (!res.body.append_from(file.get(), max_bytes)) {
        res.fail(fetch_failures::read_error, std::strerror(errno));
        return;
    }
    if (res.body.size() > max_bytes) {
        res.body = fetch_body();
        res.fail(fetch_failures::too_large, too_large_reason(max_bytes));
    }
}

} // namespace fetch
