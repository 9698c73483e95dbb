#pragma once
// SIGINT and SIGTERM, taken by waiting for them instead of by a handler: blocked from
// construction (before any other thread starts, so every thread inherits the mask) to
// destruction.
#include <signal.h>

#include <chrono>

namespace imgdl::cli {

class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether one arrived within `wait`.
    bool arrived(std::chrono::milliseconds wait);

  private:
    sigset_t set_{}, old_{};
};

}  // namespace imgdl::cli
