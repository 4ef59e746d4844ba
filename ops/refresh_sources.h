// Where a refresh fetches from: the URLs that the store's certificates,
// its CRLs and its URL list name, each once, with the issuer whose CRL
// lies there.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/certlib.h"

// One URL to fetch.
struct Source {
    std::string url;
    // The issuer of the CRLs there, as the certificate or CRL that names
    // the URL tells it; both empty for a URL of the store's URL list.
    std::string issuer;
    std::string issuer_form;  // the same as X.509 compares names
    const xtk_x509_cert *named_by = nullptr;  // the store's, for the run;
                                              // null unless a certificate
    bool delta = false;       // named as where delta CRLs are published
    // The newest CRL stored from there (certlib_newest_crl_at), or null.
    const crl_entry *stored = nullptr;
};

// The issuers that the run looks at, by the form of their names, with the
// name as messages show it.
using Issuers = std::map<std::string, std::string>;

// What the run fetches.
struct Sources {
    std::vector<Source> sources;  // each URL once, first seen first
    std::set<std::string> urls;
    Issuers issuers;              // of the selected certificates
    // Named by CRLs whose issuer has no certificate in the store, whose
    // CRLs a refresh refuses: fetched only where something else names
    // them too.
    std::set<std::string> unstorable;
};

// The URLs of a certificate's distribution points and freshest CRL
// extensions, and its issuer among the issuers.
void note_cert_urls(Sources &to, const cert_entry *entry);

// The URLs of a stored CRL's issuing distribution point and freshest CRL
// extensions; those of an issuer without a certificate in the store go to
// unstorable.
void note_crl_urls(Sources &to, const crl_entry *entry);

// The URLs of the store's list; false when a line is no URL or the list
// cannot be read, after a message naming it.
bool note_listed_urls(Sources &to);

// Names, under the debug flag, the URLs that only CRLs of an issuer
// without a certificate in the store name.
void name_unstorable(const Sources &sources);
