#pragma once
// imgdl station --json: one line per port event.
#include <cstddef>
#include <nlohmann/json.hpp>

#include "station/PortState.h"

namespace imgdl::cli {

// {"port","state","mac","serial","percent","cause"}, with "hold", "stage", "label" and
// "labelError" where they apply, and "skipped" when the line stands for `skipped` more
// progress events of its port that were never written.
nlohmann::json StationEventJson(const station::PortEvent& event, std::size_t skipped);

}  // namespace imgdl::cli
