// The state of a fresh run, for tests that call the operations in-process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "patterns/patterns.h"
#include "platform/certlib.h"
#include "platform/store/store_testing.h"
#include "platform/xtk.hpp"
#include "report/iprintf.h"
#include "runtime/state.h"
#include "tests/support/run.h"

namespace ops_test {

// Points the store at store and sets the run's record and the printer's
// back to what a new process starts with.
inline void begin_run(const ts::TempStore &store)
{
    static xtk_config config;
    static bool toolkit_ready = [] {
        xtk_x509_library_set_default_config(&config);
        return xtk_x509_library_initialize(&config) != 0;
    }();
    ASSERT_TRUE(toolkit_ready);
    setenv("CERTLIB_DIR", store.root().c_str(), 1);
    certlib_reset_for_testing();
    reset_run_state();
    iprintf_reset();
    ASSERT_EQ(certlib_init(certlib_mode, 6), 0);
}

// A certspec of pattern arguments, as main builds it; it owns its texts
// and releases them with the object.
class Patterns {
public:
    explicit Patterns(std::vector<std::string> args) : spec_(gather(args)) {}
    certspec *spec() { return spec_.get(); }

private:
    static owned_certspec gather(std::vector<std::string> &args)
    {
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        return gather_certspec(argv.data(), static_cast<int>(argv.size()));
    }

    owned_certspec spec_;
};

} // namespace ops_test
