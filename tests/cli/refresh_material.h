// What the refresh tests share: CAs whose CRLs lie on a loopback server,
// their CRLs, and a refresh run that no proxy takes.
#pragma once

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace refresh_material {

namespace fs = std::filesystem;

// A proxy from the environment must not take the loopback requests.
inline const std::map<std::string, std::string> no_proxy = {{"no_proxy", "*"}};

inline const std::time_t now = std::time(nullptr);

inline ts::Name name_of(const std::string &cn) { return {{"O", "Example Org"}, {"CN", cn}}; }
inline std::string text_of(const std::string &cn) { return "O=Example Org, CN=" + cn; }

// A CA of the store: self-issued, its own CRLs published at urls.
inline ts::Bytes ca_cert(const std::string &cn, int key, const std::vector<std::string> &urls,
                  const std::vector<std::string> &delta_urls = {})
{
    ts::CertSpec spec;
    spec.subject = name_of(cn);
    spec.key = ts::key(ts::KeyType::ec, key);
    spec.crl_urls = urls;
    spec.freshest_urls = delta_urls;
    return ts::to_pem(ts::make_cert_der(spec), "CERTIFICATE");
}

struct Issue {
    int number = 1;
    std::time_t this_update = now - 7200;
    std::time_t next_update = now + 7 * 86400;
    bool delta = false;
    std::vector<std::string> idp = {};       // the URLs of its distribution point
    std::vector<std::string> freshest = {};  // where its delta CRLs are
    bool no_next_update = false;
};

inline ts::Bytes crl_of(const std::string &cn, int key, const Issue &issue = {})
{
    ts::CrlSpec spec;
    spec.issuer = name_of(cn);
    spec.signer = ts::key(ts::KeyType::ec, key);
    spec.crl_number_hex = std::to_string(issue.number);
    spec.this_update = issue.this_update;
    spec.next_update = issue.next_update;
    spec.no_next_update = issue.no_next_update;
    if (issue.delta)
        spec.delta_hex = "01";
    if (!issue.idp.empty())
        spec.idp = ts::IdpSpec{issue.idp};
    spec.freshest_urls = issue.freshest;
    return ts::make_crl_der(spec);
}

inline std::string iso(std::time_t t)
{
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    return text;
}

inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Lines come as their URLs finish, in any order.
inline std::vector<std::string> sorted_lines(const std::string &text)
{
    std::vector<std::string> lines = lines_of(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

inline ts::Result refresh(const ts::TempStore &store, std::vector<std::string> args = {})
{
    args.insert(args.begin(), {"--refresh", "--timeout=10"});
    return ts::run(store, args, "", no_proxy);
}

inline std::string file_url(const fs::path &path) { return "file://" + path.string(); }

// A run's standard output, standard error and status, compared at once.
using Seen = std::tuple<std::string, std::string, int>;
inline Seen seen(const ts::Result &r) { return {r.out, r.err, r.status}; }

// A store of one CA whose CRLs lie at a.crl on the server.
struct OneCa {
    ts::LoopbackServer www;
    ts::TempStore store;
    const std::string url = www.url("a.crl");
    OneCa() { store.put_cert("a.pem", ca_cert("A CA", 0, {url})); }
};

} // namespace refresh_material
