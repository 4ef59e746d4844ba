/*
 * Runs a Python web server as a child process over a fresh temporary directory and lets tests feed
 * it and ask what it was sent. The constructor forks the child and waits until its port arrives
 * through a pipe, so the object is usable once built; the destructor kills the child and removes
 * the directory. After that start, put and take_requests deal with the server only through files
 * in the directory. A separate helper finds a port without a listener.
 */
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace ts {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void sys_fail(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// The first line of the server: its port.  A server that does not start
// within the limit fails the test rather than stalling it.
int read_port(int fd)
{
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // A result of 0 is a timeout and -1 an error; the 20 seconds count anew for each byte.
        if (poll(&p, 1, 20000) <= 0)
            throw std::runtime_error("the loopback server did not start");
        ssize_t n = read(fd, &c, 1);
        // Zero bytes mean the child closed its output, as when python3 cannot be run.
        if (n <= 0)
            throw std::runtime_error("the loopback server ended at its start");
        line += c;
    }
    return std::stoi(line);
}

} // namespace

LoopbackServer::LoopbackServer()
{
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes the final name into the string itself.
    std::string tmpl =
        (fs::path(base && *base ? base : "/tmp") / "revstore-www-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        sys_fail("mkdtemp " + tmpl);
    dir_ = tmpl;
    int out[2];
    if (pipe(out) != 0)
        sys_fail("pipe");
    std::string script = REVSTORE_SOURCE_DIR "/tests/support/crl_server.py";
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execlp("python3", "python3", script.c_str(), dir_.c_str(),
               static_cast<char *>(nullptr));
        // _exit skips the exit handlers and stdio buffers that the child copied from the test
        // program.
        _exit(127);
    }
    // While the parent held this end open, read_port would see no end of file from a child that
    // died.
    close(out[1]);
    if (pid_ < 0) {
        close(out[0]);
        sys_fail("fork");
    }
    try {
        port_ = read_port(out[0]);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the child is ended and
        // reaped here.
        close(out[0]);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw;
    }
    close(out[0]);
}

LoopbackServer::~LoopbackServer()
{
    kill(pid_, SIGKILL);
    // A signal can interrupt the wait; giving up then would leave a zombie.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void LoopbackServer::put(const std::string &name, const std::string &bytes) const
{
    fs::path target = dir_ / name;
    fs::create_directories(target.parent_path());
    fs::path scratch = target;
    // The scratch file lies beside its target, so the rename stays within one file system and
    // replaces it in one step.
    scratch += ".new";
    {
        std::ofstream f(scratch, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f)
            throw std::runtime_error("cannot write " + scratch.string());
    }
    fs::rename(scratch, target);
}

std::string LoopbackServer::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

int dead_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        sys_fail("socket");
    // The port stays zero, which lets the kernel pick a free one; getsockname then tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) != 0) {
        close(fd);
        sys_fail("bind");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

std::vector<std::string> LoopbackServer::take_requests() const
{
    const fs::path log = dir_ / ".requests";
    std::vector<std::string> lines;
    // Without a log the stream yields no lines and remove does nothing, so the result is empty.
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    fs::remove(log);
    return lines;
}

} // namespace ts
