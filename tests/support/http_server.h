// A web server on the loopback address for the tests that fetch CRLs: the
// script tests/support/crl_server.py, serving a fresh temporary directory.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ts {

// Started by the constructor on a free port of 127.0.0.1, stopped (killed
// and waited for) by the destructor.  Besides the files put there, it
// answers /status/<code>, /huge (a Content-Length of 2 GiB), /stream/<n>
// (n bytes without a Content-Length), /slow/<file> (after 5 seconds) and
// /redirect/<url>, /bighead (a header line of 1 MiB), /trickle/<ms>/<file>
// (the file in ten pieces, <ms> milliseconds apart) and /stall/<file>
// (half of it, then nothing for a minute).  Its files come with an ETag
// and a Last-Modified, and a request whose If-None-Match or (without one)
// If-Modified-Since matches gets 304, with the ETag that a file
// .etag-304 put there holds, where there is one.
class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    const std::filesystem::path &dir() const { return dir_; }
    // Writes the file anew, in one rename, so that no fetch sees half of it.
    void put(const std::string &name, const std::string &bytes) const;
    // "http://127.0.0.1:<port>/" followed by path.
    std::string url(const std::string &path) const;
    int port() const { return port_; }
    // The requests so far, each "<path>\t<If-None-Match>\t<If-Modified-Since>"
    // with "-" for a header not sent, in order; forgotten when taken.
    std::vector<std::string> take_requests() const;

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A port of 127.0.0.1 on which nothing listens (one just given up).
int dead_port();

} // namespace ts
