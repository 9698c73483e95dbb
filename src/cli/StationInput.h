#pragma once
// Commands a person or a script types on imgdl station's standard input, a line each:
// "cancel PORT", "retry PORT", "provision PORT", "disable PORT", "enable PORT", "pause",
// "resume". Read only when there is something to read, so the station never waits on
// its input.
#include <chrono>
#include <functional>
#include <string>

#include "station/Station.h"

namespace imgdl::cli {

class StationInput {
  public:
    // `complain` takes a line for standard error; it must not wait for the reader.
    StationInput(station::Station& line, std::function<void(std::string)> complain)
        : line_(line), complain_(std::move(complain)) {}
    // Waits up to `time` for input and acts on every whole line; false once at its end.
    bool poll(std::chrono::milliseconds time);

  private:
    void act(const std::string& line);

    station::Station& line_;
    std::function<void(std::string)> complain_;
    std::string pending_;
    bool ended_ = false;
};

}  // namespace imgdl::cli
