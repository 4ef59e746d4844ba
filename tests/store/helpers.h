// Shared pieces of the store's tests: decoded fixtures, a store opened on a
// temporary directory, and collectors for the store's plain callbacks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/store_state.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace store_test {

// Configures and starts the toolkit once per process.
void start_toolkit();

// A CRL decoded by the toolkit, as the store would hand it.
struct DecodedCrl {
    std::string bytes;
    std::string slot;
    std::string name;
    xtk_crl_ptr crl;
    crl_entry entry{};
};
std::unique_ptr<DecodedCrl> decode_crl(const ts::Bytes &der,
                                       const std::string &slot);

// The first certificate of the bytes.
struct DecodedCert {
    certlib::cert_ptr cert;
    cert_entry entry{};
};
std::unique_ptr<DecodedCert> decode_cert(const ts::Bytes &bytes,
                                         crl_entry *attached = nullptr);

// A temporary store as CERTLIB_DIR, with the store's state forgotten before
// and after.
class OpenStore {
public:
    OpenStore();
    ~OpenStore();
    // certlib_init on it, with the mode bits besides certlib_mode; its
    // result.
    int init(int mode = 0) const;
    const ts::TempStore &dir() const { return store_; }

private:
    ts::TempStore store_;
};

// What the callbacks saw, in order; the callbacks return this value.
struct Seen {
    std::vector<crl_entry *> crls;
    std::vector<cert_entry *> certs;
};
Seen &seen();
int see_crl(crl_entry *e);
int see_cert(cert_entry *e);

std::vector<std::string> slots_of(const std::vector<crl_entry *> &crls);

// A certspec over the texts, which must outlive it.
struct Spec {
    std::vector<std::string> includes, excludes;
    std::vector<char *> inc, exc;
    certspec spec{};
    Spec(std::vector<std::string> in, std::vector<std::string> ex = {});
    const certspec *get() const { return &spec; }
};

} // namespace store_test
