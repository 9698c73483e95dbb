#pragma once
// The station of a window whose station file cannot run yet (a mistake in it, a missing
// ledger, a changed image, or no file at all): no port, nothing started; the window
// shows why, and its Set-up mends the file, after which the real station takes over.
#include "line/StationControl.h"

namespace imgdl::line {

class IdleControl final : public StationControl {
  public:
    std::string start() override { return {}; }
    void stop() override {}
    void cancel(const std::string&) override {}
    void retry(const std::string&) override {}
    void provision(const std::string&) override {}
    std::vector<station::PortMemory> finish() override { return {}; }
    void setEnabled(const std::string&, bool) override {}
    void pause() override { paused_ = true; }
    void resume() override { paused_ = false; }
    bool paused() const override { return paused_; }

  private:
    bool paused_ = false;
};

}  // namespace imgdl::line
