#pragma once
// When a lost database connection may be tried again: not before a delay that doubles
// with each failed attempt, so that a server that is down is not hammered by every port
// of every station, while one that is back is found within the longest delay.
#include <algorithm>
#include <chrono>

namespace imgdl::ledger {

class Backoff {
  public:
    using Clock = std::chrono::steady_clock;

    explicit Backoff(std::chrono::milliseconds first = std::chrono::milliseconds(500),
                     std::chrono::milliseconds longest = std::chrono::milliseconds(8000))
        : first_(first), longest_(longest), delay_(first) {}

    // Whether an attempt may be made at `now`.
    bool due(Clock::time_point now) const { return now >= notBefore_; }
    // How long until then (zero when due).
    std::chrono::milliseconds left(Clock::time_point now) const {
        return due(now) ? std::chrono::milliseconds(0)
                        : std::chrono::ceil<std::chrono::milliseconds>(notBefore_ - now);
    }
    // The connection was lost or an attempt failed at `now`.
    void failed(Clock::time_point now) {
        notBefore_ = now + delay_;
        delay_ = std::min(delay_ * 2, longest_);
    }
    // Connected: the next loss starts from the first delay again.
    void succeeded() {
        notBefore_ = {};
        delay_ = first_;
    }

  private:
    std::chrono::milliseconds first_;
    std::chrono::milliseconds longest_;
    std::chrono::milliseconds delay_;
    Clock::time_point notBefore_{};
};

}  // namespace imgdl::ledger
