// The reports of a refresh's answers, held until the CRLs that the answers
// brought are durable: a CRL is reported stored only once it is.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/store/crl_dir_newer.h"

class answer_batch {
public:
    explicit answer_batch(crl_dir_session &session) : session_(session) {}
    // Reports an answer through report, in the order of the answers: now,
    // where no answer before it waits; else when the batch is committed,
    // with the result of its CRL where it staged one (null for the others).
    // bytes is what the answer holds meanwhile.  A batch grown large is
    // committed at once.
    void add(bool staged, size_t bytes, std::function<void(const stored_if_newer *)> report);
    // Commits the staged CRLs and makes the reports that waited for them;
    // where the batch could not be stored, the reports before its first
    // CRL are made and the failure ends the run.
    void settle();

private:
    struct waiting {
        bool staged;
        std::function<void(const stored_if_newer *)> report;
    };
    crl_dir_session &session_;
    std::vector<waiting> waiting_;
    size_t bytes_ = 0;
};
