#pragma once
// How long a unit has been at it, as the terminal's table and the window's cards show it.
#include <chrono>
#include <string>

namespace imgdl {

// "h:mm:ss" ("0:00:07", "1:02:03"); a negative time reads as none.
std::string FormatElapsed(std::chrono::seconds elapsed);

}  // namespace imgdl
