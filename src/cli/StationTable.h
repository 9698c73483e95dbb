#pragma once
// imgdl station on a terminal: a live table of the ports instead of event lines. It only
// keeps the ports' latest state and makes the screen; its writer (StationEventWriter)
// decides when to draw it.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "station/PortState.h"

namespace imgdl::cli {

class PortTable {
  public:
    explicit PortTable(const std::vector<std::string>& ports);
    void apply(const station::PortEvent& event);
    // True when an event came since the screen was last made.
    bool changed() const { return changed_; }
    // The whole table from the top of the screen, each line cut at `width` columns.
    std::string screen(bool paused, std::size_t width);

  private:
    struct Row {
        station::PortEvent event;
        std::chrono::steady_clock::time_point since;  // found, for the unit's time
    };
    std::string line(const Row& row, std::chrono::steady_clock::time_point now) const;

    std::vector<std::string> order_;
    std::map<std::string, Row> rows_;
    std::size_t done_ = 0, failed_ = 0;
    bool changed_ = true;
};

// The columns of the terminal on `fd`; 100 when it does not say, or says too few.
std::size_t TerminalWidth(int fd);

}  // namespace imgdl::cli
