// seccomp_exec NAMES_FILE PROGRAM [ARG ...]
// seccomp_exec NAMES_FILE --reboot
//
// Runs PROGRAM under a seccomp filter that allows the system calls named
// in NAMES_FILE (one a line) and kills the process at any other, or at a
// call of another architecture's ABI: what systemd installs for a unit's
// SystemCallFilter= allow list with SystemCallArchitectures=native, for
// the tests that run a refresh as its service would run where systemd
// does not.  Names that this architecture lacks are passed over, as
// systemd passes them over.  --reboot calls reboot(2), which no service's
// list holds, to show that the filter is in force: the process dies of
// SIGSYS.
#include <seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: seccomp_exec NAMES_FILE PROGRAM [ARG ...]\n");
        return 2;
    }
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter) {
        std::fprintf(stderr, "seccomp_exec: seccomp_init failed\n");
        return 2;
    }
    std::ifstream names(argv[1]);
    if (!names) {
        std::fprintf(stderr, "seccomp_exec: cannot read %s\n", argv[1]);
        return 2;
    }
    for (std::string name; std::getline(names, name);) {
        const int number = seccomp_syscall_resolve_name(name.c_str());
        if (number == __NR_SCMP_ERROR)
            continue;
        if (int rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, number, 0); rc != 0) {
            std::fprintf(stderr, "seccomp_exec: %s: %s\n", name.c_str(), std::strerror(-rc));
            return 2;
        }
    }
    if (int rc = seccomp_load(filter); rc != 0) {
        std::fprintf(stderr, "seccomp_exec: seccomp_load: %s\n", std::strerror(-rc));
        return 2;
    }
    seccomp_release(filter);
    if (std::strcmp(argv[2], "--reboot") == 0) {
        syscall(SYS_reboot, 0, 0, 0, nullptr);
        std::fprintf(stderr, "seccomp_exec: reboot(2) returned: %s\n", std::strerror(errno));
        return 1;
    }
    execv(argv[2], argv + 2);
    std::fprintf(stderr, "seccomp_exec: %s: %s\n", argv[2], std::strerror(errno));
    return 127;
}
