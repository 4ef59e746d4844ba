// Opening the store: its paths, its directories, and the state of the run.
#include <dirent.h>
#include <libintl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/certlib.h"
#include "platform/store/store_state.h"
#include "platform/store/store_testing.h"
#include "platform/store/warn.h"

namespace certlib {

namespace {

// Never destroyed: the process ends instead, as with everything else a
// run holds, and a store of many CRLs would otherwise spend a tenth of
// the run freeing them at exit.  It stays reachable, so no leak checker
// takes it for lost.
Store &the_store = *new Store;

const char default_root[] = "/var/lib/certlib";

// mkdir -p: false with errno set when some part cannot be made.
bool make_directory(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos || cut == 0)
        return false;
    if (!make_directory(path.substr(0, cut)))
        return false;
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

enum class Missing { create, fail, allow };

// A directory that exists and can be listed; what a missing one means is
// the caller's.  present tells whether it is there.
bool open_directory(const std::string &path, Missing missing,
                    bool *present = nullptr)
{
    int err = 0;
    if (missing == Missing::create && !make_directory(path)) {
        err = errno;
    } else if (DIR *dir = opendir(path.c_str())) {
        closedir(dir);
    } else {
        err = errno;
    }
    if (present)
        *present = err == 0;
    if (err == 0 || (err == ENOENT && missing == Missing::allow))
        return true;
    warn(gettext("certlib: cannot open %s: %s"), path.c_str(),
         std::strerror(err));
    return false;
}

std::string store_root()
{
    const char *env = std::getenv("CERTLIB_DIR");
    std::string root = env && *env ? env : default_root;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

} // namespace

Store &store() { return the_store; }

} // namespace certlib

using certlib::store;

int certlib_init(int mode, int)
{
    // The version asks for nothing this store does not do.
    certlib::Store &s = store();
    s = certlib::Store{};
    s.now = static_cast<int64_t>(std::time(nullptr));
    s.root = certlib::store_root();
    std::string base = s.root == "/" ? "" : s.root;
    s.crls_dir = base + "/crls/";
    s.certs_dir = base + "/certs/";
    using certlib::Missing;
    const bool create = (mode & CERTLIB_CREATE) != 0;
    const Missing part = create ? Missing::create : Missing::allow;
    if (!certlib::open_directory(s.root, create ? Missing::create : Missing::fail) ||
        !certlib::open_directory(base + "/crls", part, &s.crls_present) ||
        !certlib::open_directory(base + "/certs", part, &s.certs_present))
        return 1;
    s.open = true;
    return 0;
}

const char *certlib_crls_dir() { return store().crls_dir.c_str(); }

const char *certlib_store_dir() { return store().root.c_str(); }

void certlib_reset_for_testing() { store() = certlib::Store{}; }
