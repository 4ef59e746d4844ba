// What the report prints, and CRLs decoded for it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/x509/x509.hpp"
#include "report/iprintf.h"
#include "report/printer.h"
#include "tests/support/material.h"

namespace report_test {

// Runs f and returns what it printed through the printer.
template <typename F> std::string captured(F &&f)
{
    std::string out;
    const sink::destination before = ipf_printer.out().redirect(sink::appending_to(out));
    f();
    ipf_printer.out().redirect(before);
    return out;
}

// The CRL of the spec, made with OpenSSL and decoded by the toolkit.
inline xtk_crl_ptr decoded(const ts::CrlSpec &spec)
{
    static const bool started = [] {
        static xtk_config config{};
        xtk_x509_library_set_default_config(&config);
        return xtk_x509_library_initialize(&config) != 0;
    }();
    EXPECT_TRUE(started);
    ts::Bytes der = ts::make_crl_der(spec);
    xtk_crl_ptr crl(xtk_x509_crl_allocate());
    EXPECT_EQ(xtk_x509_crl_decode(reinterpret_cast<const unsigned char *>(der.data()),
                                  der.size(), crl.get()),
              0);
    return crl;
}

// Every test starts as the program does: nothing held, indentation 0.
class Printer : public testing::Test {
protected:
    void SetUp() override { iprintf_reset(); }
    void TearDown() override { iprintf_reset(); }
};

} // namespace report_test
