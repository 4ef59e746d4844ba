// The CRL directory as it is now, for a run that holds its lock.
#include <dirent.h>
#include <libintl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/crl_dir_file.h"
#include "platform/store/mapped.h"
#include "platform/store/read_file.h"
#include "platform/store/slots.h"
#include "platform/store/store_state.h"
#include "platform/store/warn.h"

namespace certlib {

namespace {

std::vector<std::string> slot_names(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (is_slot_name(e->d_name))
                names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end(), slot_less);
    return names;
}

} // namespace

} // namespace certlib

bool certlib_crl_intact(const crl_entry *entry)
{
    // Smaller files are read whole, and what was read is what is copied.
    if (entry->datalen < certlib::map_threshold)
        return true;
    certlib::Store &s = certlib::store();
    for (const auto &c : s.crls) {
        if (&c->entry != entry)
            continue;
        if (!c->bytes.mapped())
            return true;
        const std::string path = certlib::slot_path(c->slot);
        struct stat st;
        if (!c->bytes.has_faulted() && stat(path.c_str(), &st) == 0 &&
            certlib::is_file_read(*entry, st))
            return true;
        // In the words of a file that cannot be read: the bytes it held
        // when the run began are gone.
        certlib::warn(gettext("certlib: %s: %s"), path.c_str(), std::strerror(EIO));
        return false;
    }
    return true;
}

std::vector<crl_entry *> certlib::crls_on_disk(std::vector<std::unique_ptr<StoredCrl>> &fresh)
{
    Store &s = store();
    load_crls(s);
    std::unordered_map<std::string_view, crl_entry *> loaded;
    for (auto &c : s.crls)
        loaded.emplace(c->slot, &c->entry);
    std::vector<crl_entry *> entries;
    for (std::string &slot : slot_names(s.crls_dir)) {
        std::string path = slot_path(slot);
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            continue;
        auto found = loaded.find(slot);
        if (found != loaded.end() && is_file_read(*found->second, st)) {
            entries.push_back(found->second);
        } else {
            // A file that the run did not load.
            Read read;
            if (auto stored = read_crl_file(path, std::move(slot), read)) {
                entries.push_back(&stored->entry);
                fresh.push_back(std::move(stored));
            }
        }
    }
    return entries;
}

int certlib_crls_on_disk(certlib_crls_cb callback, void *arg)
{
    if (!certlib::store().open)
        return -1;
    // Those the run did not load are read for this look only.
    std::vector<std::unique_ptr<certlib::StoredCrl>> fresh;
    std::vector<crl_entry *> entries = certlib::crls_on_disk(fresh);
    callback(entries.data(), entries.size(), arg);
    return 0;
}
