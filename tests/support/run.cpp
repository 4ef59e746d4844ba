/*
 * Runs a program in a child process against a throwaway directory tree and collects its output and
 * exit status. The tree's path reaches the child in CERTLIB_DIR, while argv and envp are built in
 * full before the fork. The parent then feeds stdin and drains both output pipes from one poll
 * loop, and reaps the child last. Failures of system calls surface as exceptions carrying errno,
 * whereas cleanup of temporary directories is silent.
 */
#include "tests/support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

extern char **environ;

namespace ts {
namespace fs = std::filesystem;
namespace {

// Takes the error from errno, so nothing that may change errno can run between the failed call and
// this one; run_in puts a saved value back first.
[[noreturn]] void sys_fail(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

fs::path make_temp_dir(const std::string &prefix)
{
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so the string must
    // be writable and holds the real path afterwards.
    std::string tmpl =
        (fs::path(base && *base ? base : "/tmp") / (prefix + "XXXXXX"))
            .string();
    if (!mkdtemp(tmpl.data()))
        sys_fail("mkdtemp " + tmpl);
    return tmpl;
}

// Tests take permissions away to make unreadable stores; give them back
// so that nothing is left behind.
void restore_permissions(const fs::path &dir)
{
    std::error_code ec;
    // The permissions come before the listing, which needs them. Only directories matter, since
    // deleting a file depends on its directory's mode; symlink_status keeps the walk from
    // following links out of the tree.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end;
         it.increment(ec))
        if (it->symlink_status(ec).type() == fs::file_type::directory)
            restore_permissions(it->path());
}

void force_remove(const fs::path &p)
{
    // The error_code overloads report failure without throwing, as this runs from destructors. A
    // failure of the second attempt is ignored.
    std::error_code ec;
    if (fs::remove_all(p, ec) != static_cast<std::uintmax_t>(-1) && !ec)
        return;
    restore_permissions(p);
    fs::remove_all(p, ec);
}

void write_file(const fs::path &p, const std::string &bytes)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write error that shows only then is still caught by the
    // test below.
    f.close();
    if (!f)
        throw std::runtime_error("cannot write " + p.string());
}

bool is_number(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
}

// Numbers by value without overflow: fewer significant digits first.
bool slot_less(const std::string &a, const std::string &b)
{
    // Numbers sort before all other names.
    bool na = is_number(a), nb = is_number(b);
    if (na != nb)
        return na;
    if (na) {
        std::string_view va(a), vb(b);
        // For all zeros find_first_not_of gives npos, which min cuts to the size: "000" becomes
        // empty and ranks below "1". "9" comes before "10" because one digit is fewer than two.
        va.remove_prefix(std::min(va.find_first_not_of('0'), va.size()));
        vb.remove_prefix(std::min(vb.find_first_not_of('0'), vb.size()));
        if (va.size() != vb.size())
            return va.size() < vb.size();
        if (va != vb)
            return va < vb;
    }
    // Equal values with different spelling, such as "007" and "7", are ordered as text here, so
    // that distinct names never compare as equal.
    return a < b;
}

// One directory per process for temp_file, removed at exit by the
// process that made it (not by a forked child).
struct process_temp {
    fs::path dir;
    pid_t owner = 0;
    unsigned count = 0;
    ~process_temp()
    {
        if (!dir.empty() && owner == getpid())
            force_remove(dir);
    }
};
process_temp temp_files;

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice; reset may be repeated.
struct fd_owner {
    int fd = -1;
    fd_owner() = default;
    fd_owner(const fd_owner &) = delete;
    fd_owner &operator=(const fd_owner &) = delete;
    ~fd_owner() { reset(); }
    void reset()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

void make_pipe(fd_owner &r, fd_owner &w)
{
    int p[2];
    // Close-on-exec drops the child's spare pipe ends at execve. Otherwise the child would hold
    // the write end of its own stdin and never see its end.
    if (pipe2(p, O_CLOEXEC) != 0)
        sys_fail("pipe");
    r.fd = p[0];
    w.fd = p[1];
}

// In the child, after fork: only async-signal-safe calls.
void move_fd(int fd, int target)
{
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
    // cleared instead. A real duplicate starts without it.
    if (fd == target)
        fcntl(fd, F_SETFD, 0);
    else
        dup2(fd, target);
}

std::vector<std::string>
child_environment(const std::string &dir,
                  const std::map<std::string, std::string> &env)
{
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
        std::string kv = *e;
        size_t eq = kv.find('=');
        if (eq != std::string::npos)
            vars.emplace(kv.substr(0, eq), kv.substr(eq + 1));
    }
    // Later steps win: inherited variables, then these fixed ones, then the caller's. An empty
    // value in env removes the variable, so {"LC_ALL", ""} undoes the setting here.
    vars["CERTLIB_DIR"] = dir;
    vars["LC_ALL"] = "C";
    vars.erase("LANGUAGE");
    for (const auto &[name, value] : env) {
        if (value.empty())
            vars.erase(name);
        else
            vars[name] = value;
    }
    std::vector<std::string> out;
    for (const auto &[name, value] : vars)
        out.push_back(name + "=" + value);
    return out;
}

// The pointers lead into texts, which must stay alive and unchanged while they are used. The null
// at the end is the terminator execve expects.
std::vector<char *> pointers(std::vector<std::string> &texts)
{
    std::vector<char *> out;
    for (std::string &t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Feeds stdin and drains stdout and stderr together, so that no pipe can
// fill up and stall the child.
void exchange(fd_owner &in, fd_owner &out, fd_owner &err,
              const std::string &input, Result &res)
{
    size_t sent = 0;
    // With no input the child sees end of file at once. Otherwise writes must not block: a large
    // one could wait on a child that is itself stuck on a full output pipe.
    if (input.empty())
        in.reset();
    else
        fcntl(in.fd, F_SETFL, fcntl(in.fd, F_GETFL) | O_NONBLOCK);
    char buf[65536];
    while (in.fd >= 0 || out.fd >= 0 || err.fd >= 0) {
        // poll skips negative descriptors and leaves their revents at 0, so closed streams can
        // stay in the array.
        pollfd pfd[3] = {
            {in.fd, POLLOUT, 0}, {out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
        if (poll(pfd, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            sys_fail("poll");
        }
        // Any event counts, not just POLLOUT: when the reader is gone poll reports an error, and
        // the write then fails and closes the pipe.
        if (in.fd >= 0 && pfd[0].revents) {
            ssize_t n = write(in.fd, input.data() + sent, input.size() - sent);
            if (n > 0)
                sent += static_cast<size_t>(n);
            else if (errno != EAGAIN && errno != EINTR)
                in.reset();  // the child does not read its input
            if (sent == input.size())
                in.reset();
        }
        fd_owner *readers[2] = {&out, &err};
        std::string *sinks[2] = {&res.out, &res.err};
        for (int i = 0; i < 2; ++i) {
            // A hang-up may arrive without POLLIN; the read then returns 0 and closes the stream.
            // One read per event cannot block.
            if (readers[i]->fd < 0 || !pfd[i + 1].revents)
                continue;
            ssize_t n = read(readers[i]->fd, buf, sizeof buf);
            if (n > 0)
                sinks[i]->append(buf, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                readers[i]->reset();
        }
    }
}

}  // namespace

TempStore::TempStore() : root_(make_temp_dir("revstore-test-"))
{
    fs::create_directory(crls());
    fs::create_directory(certs());
}

TempStore::~TempStore()
{
    force_remove(root_);
}

void TempStore::put_crl(const std::string &slot, const std::string &bytes) const
{
    write_file(crls() / slot, bytes);
}

void TempStore::put_cert(const std::string &file,
                         const std::string &bytes) const
{
    write_file(certs() / file, bytes);
}

// Sorted by slot_less, so "2" precedes "10"; cache_file is left out.
std::vector<std::string> TempStore::slots() const
{
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(crls()))
        if (e.path().filename() != cache_file)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end(), slot_less);
    return names;
}

std::string TempStore::read_crl(const std::string &slot) const
{
    std::ifstream f(crls() / slot, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read slot " + slot);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Lists every entry in plain text order, so here "10" precedes "2".
std::vector<std::string> names_in(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each call gets its own numbered directory, so the same name can be used again without
// overwriting an earlier file. The parent directory is made on first use.
fs::path temp_file(const std::string &bytes, const std::string &name)
{
    if (temp_files.dir.empty()) {
        temp_files.dir = make_temp_dir("revstore-files-");
        temp_files.owner = getpid();
    }
    fs::path dir = temp_files.dir / std::to_string(temp_files.count++);
    fs::create_directory(dir);
    write_file(dir / name, bytes);
    return dir / name;
}

Result run(const TempStore &store, const std::vector<std::string> &args,
           const std::string &stdin_bytes,
           const std::map<std::string, std::string> &env)
{
    return run_in(store.root().string(), args, stdin_bytes, env);
}

Result run_in(const std::string &dir, const std::vector<std::string> &args,
              const std::string &stdin_bytes,
              const std::map<std::string, std::string> &env)
{
    // argv[0] is the plain program name, as a user would type it, so that
    // the diagnostics that quote it read the same in every build tree.
    std::vector<std::string> arg_texts = {"revstore"};
    arg_texts.insert(arg_texts.end(), args.begin(), args.end());
    // Built before the fork because allocating memory in the child is not async-signal-safe.
    std::vector<std::string> env_texts = child_environment(dir, env);
    std::vector<char *> argv = pointers(arg_texts);
    std::vector<char *> envp = pointers(env_texts);

    fd_owner in_r, in_w, out_r, out_w, err_r, err_w, fail_r, fail_w;
    make_pipe(in_r, in_w);
    make_pipe(out_r, out_w);
    make_pipe(err_r, err_w);
    // Reports a failed execve: success closes the write end and the parent reads end of file,
    // failure sends errno through it.
    make_pipe(fail_r, fail_w);

    // SIGPIPE stays blocked in this thread while feeding a child that may
    // not read; the child gets the caller's mask back.
    sigset_t pipe_set, old_mask;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);

    pid_t pid = fork();
    if (pid == 0) {
        // Both the signal mask and an ignored SIGPIPE would survive execve, so each is set back
        // here.
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        signal(SIGPIPE, SIG_DFL);
        move_fd(in_r.fd, 0);
        move_fd(out_w.fd, 1);
        move_fd(err_w.fd, 2);
        execve(REVSTORE_BIN, argv.data(), envp.data());
        int e = errno;
        ssize_t ignored = write(fail_w.fd, &e, sizeof e);
        (void)ignored;
        // _exit skips the static destructors and stdio buffers copied from the parent.
        _exit(127);
    }
    // Saved now because the closes below may change errno.
    int fork_errno = errno;
    // The parent must drop its copies of the child's ends, or the reads from fail_r and the output
    // pipes would never reach end of file.
    in_r.reset();
    out_w.reset();
    err_w.reset();
    fail_w.reset();

    Result res;
    int exec_errno = 0;
    if (pid > 0 &&
        read(fail_r.fd, &exec_errno, sizeof exec_errno) == sizeof exec_errno) {
        // Reaps the child, which has ended or is about to, so that no zombie remains.
        waitpid(pid, nullptr, 0);
        pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
        errno = exec_errno;
        sys_fail(std::string("cannot run ") + REVSTORE_BIN);
    }
    if (pid < 0) {
        pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
        errno = fork_errno;
        sys_fail("fork");
    }

    exchange(in_w, out_r, err_r, stdin_bytes, res);

    // Take a SIGPIPE that our own write raised, before unblocking it.
    sigset_t pending;
    sigpending(&pending);
    // If the caller already had SIGPIPE blocked, a pending one may be its own and is left alone.
    // The zero timeout keeps sigtimedwait from waiting.
    if (sigismember(&pending, SIGPIPE) && !sigismember(&old_mask, SIGPIPE)) {
        timespec zero{0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            sys_fail("waitpid");
    // Death by a signal is reported the way shells do: SIGKILL, 9, gives 137.
    if (WIFEXITED(status))
        res.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        res.status = 128 + WTERMSIG(status);
    return res;
}

// Runs the command through sh and captures stdout only; stderr goes wherever the caller's does.
Result shell(const std::string &command)
{
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        sys_fail("popen " + command);
    Result res;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        res.out.append(buffer, n);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        res.status = WEXITSTATUS(status);
    return res;
}

// Only text ended by a newline counts as a line: "a\n\nb" gives "a" and "", and the trailing "b"
// is dropped.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): for C3 A9 only C3 counts,
// giving 1. Wide and combining characters also count as one each.
size_t columns_of(const std::string &text)
{
    size_t n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return n;
}

}  // namespace ts
