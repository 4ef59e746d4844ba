// The state of a fresh run, for tests that call the operations in-process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "front/patterns.h"
#include "front/state.h"
#include "platform/certlib.h"
#include "platform/store/testing.h"
#include "platform/xtk.hpp"
#include "tests/support/run.h"

namespace ops_test {

// Points the store at store and clears every global that a run starts
// with, as a new process would have them.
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
    certlib_mode = 0;
    matches = 0;
    errors = 0;
    removed_slots.clear();
    extract_started = false;
    ASSERT_EQ(certlib_init(certlib_mode, 6), 0);
}

// A certspec of pattern arguments, as main builds it; the texts live as
// long as the object.
class Patterns {
public:
    explicit Patterns(std::vector<std::string> args) : args_(std::move(args))
    {
        for (std::string &a : args_)
            argv_.push_back(a.data());
        spec_ = gather_certspec(argv_.data(), static_cast<int>(argv_.size()));
    }
    // The program keeps its certspec to the end; a test gives it back.
    ~Patterns()
    {
        if (!spec_)
            return;
        release(spec_->includes, spec_->num_includes);
        release(spec_->excludes, spec_->num_excludes);
        xtk_free(spec_);
    }
    Patterns(const Patterns &) = delete;
    Patterns &operator=(const Patterns &) = delete;
    certspec *spec() const { return spec_; }

private:
    // Rewritten patterns are new texts; the others point into the arguments.
    void release(char **texts, int count) const
    {
        for (int i = 0; i < count; i++) {
            bool own = false;
            for (const std::string &a : args_)
                own = own || (texts[i] >= a.data() && texts[i] <= a.data() + a.size());
            if (!own)
                xtk_free(texts[i]);
        }
        xtk_free(texts);
    }

    std::vector<std::string> args_;
    std::vector<char *> argv_;
    certspec *spec_ = nullptr;
};

} // namespace ops_test
