/*
 * Builds one JSON object per port event. Six keys always appear, with empty texts and a missing
 * serial written as null. The other keys are added only when they hold something.
 */
#include "StationEventJson.h"

#include <string>

namespace imgdl::cli {
namespace {

nlohmann::json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

}  // namespace

nlohmann::json StationEventJson(const station::PortEvent& e, std::size_t skipped) {
    nlohmann::json line = {
        {"port", e.port},
        {"state", std::string(station::PortStateName(e.state))},
        {"mac", TextOrNull(e.mac)},
        {"serial", e.serial ? nlohmann::json(*e.serial) : nlohmann::json(nullptr)},
        {"percent", e.percent},
        {"cause", TextOrNull(e.cause)}};
    if (!e.hold.empty()) line["hold"] = e.hold;
    if (!e.stage.empty()) line["stage"] = e.stage;
    if (e.numbersGivenBack) line["numbersGivenBack"] = true;
    // Labels belong to Done only; once either is set, both keys appear, the empty one as null.
    if (e.state == station::PortState::Done && (!e.label.empty() || !e.labelError.empty())) {
        line["label"] = TextOrNull(e.label);
        line["labelError"] = TextOrNull(e.labelError);
    }
    if (skipped > 0) line["skipped"] = skipped;
    return line;
}

}  // namespace imgdl::cli
