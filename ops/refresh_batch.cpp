#include "ops/refresh_batch.h"

#include <optional>
#include <utility>

#include "ops/dir_failure.h"

namespace {

// One sync for this many CRLs, or their bytes, at most: what the answers
// hold in memory meanwhile stays bounded however many URLs a run fetches.
constexpr size_t batch_answers = 1024;
constexpr size_t batch_bytes = size_t(64) << 20;

} // namespace

void answer_batch::add(bool staged, size_t bytes,
                       std::function<void(const stored_if_newer *)> report)
{
    if (!staged && waiting_.empty()) {
        report(nullptr);
        return;
    }
    waiting_.push_back({staged, std::move(report)});
    bytes_ += bytes;
    if (waiting_.size() >= batch_answers || bytes_ >= batch_bytes)
        settle();
}

void answer_batch::settle()
{
    std::optional<crl_dir_failure> failure;
    const std::vector<stored_if_newer> results = session_.commit(failure);
    std::vector<waiting> reports = std::move(waiting_);
    waiting_.clear();
    bytes_ = 0;
    size_t next = 0;
    for (waiting &w : reports) {
        if (!w.staged) {
            w.report(nullptr);
            continue;
        }
        const stored_if_newer &result = results[next++];
        if (failure && result.slot < 0)
            break;  // nothing of the batch was stored
        w.report(&result);
    }
    if (failure)
        fail_crl_dir(*failure);
}
