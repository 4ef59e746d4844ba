// The CRL directory as it is now, for a run that holds its lock.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/read_file.h"
#include "platform/store/slots.h"
#include "platform/store/state.h"

namespace certlib {

namespace {

constexpr size_t crl_limit = size_t{1} << 30;

int64_t mtime_ns(const struct stat &st)
{
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
           st.st_mtim.tv_nsec;
}

bool same_file(const crl_entry &e, const struct stat &st)
{
    return e.dev == static_cast<uint64_t>(st.st_dev) &&
           e.ino == static_cast<uint64_t>(st.st_ino) &&
           e.mtime_ns == mtime_ns(st);
}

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

// A file that the run did not load, read for this look only.
std::unique_ptr<StoredCrl> read_crl(const std::string &path, std::string slot)
{
    auto stored = std::make_unique<StoredCrl>();
    struct stat st;
    if (read_stored_file(path, crl_limit, stored->bytes, st).result != Read::ok)
        return nullptr;
    stored->crl.reset(xtk_x509_crl_allocate());
    if (!stored->crl ||
        xtk_x509_crl_decode_in_place(stored->bytes.data(), stored->bytes.size(),
                                     stored->crl.get(), false) != 0)
        return nullptr;
    const char *name = nullptr;
    if (xtk_x509_crl_get_issuer_name(stored->crl.get(), &name) && name)
        stored->name = name;
    stored->slot = std::move(slot);
    stored->entry = crl_entry{stored->bytes.data(), stored->bytes.size(),
                              stored->slot.c_str(), stored->crl.get(),
                              stored->name.c_str(),
                              static_cast<uint64_t>(st.st_dev),
                              static_cast<uint64_t>(st.st_ino), mtime_ns(st)};
    return stored;
}

} // namespace

} // namespace certlib

int certlib_crls_on_disk(certlib_crls_cb callback, void *arg)
{
    certlib::Store &s = certlib::store();
    if (!s.open)
        return -1;
    certlib::load_crls(s);
    std::unordered_map<std::string_view, crl_entry *> loaded;
    for (auto &c : s.crls)
        loaded.emplace(c->slot, &c->entry);
    std::vector<std::unique_ptr<certlib::StoredCrl>> fresh;
    std::vector<crl_entry *> entries;
    for (std::string &slot : certlib::slot_names(s.crls_dir)) {
        std::string path = s.crls_dir + slot;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            continue;
        auto found = loaded.find(slot);
        if (found != loaded.end() && certlib::same_file(*found->second, st)) {
            entries.push_back(found->second);
        } else if (auto read = certlib::read_crl(path, std::move(slot))) {
            entries.push_back(&read->entry);
            fresh.push_back(std::move(read));
        }
    }
    callback(entries.data(), entries.size(), arg);
    return 0;
}
