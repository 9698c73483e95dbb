/*
 * Parses a port's NAME=ADDRESS text and checks a whole StationConfig, listing every problem found
 * rather than stopping at the first. SameRecorder pairs every port with each one before it, so two
 * ports that could reach one recorder are reported once.
 */
#include "station/StationConfig.h"

#include <set>

namespace imgdl::station {
namespace {

bool IsPortName(std::string_view name) {
    // A name is one to 32 characters, each a letter, digit, '-', '_' or '.'.
    if (name.empty() || name.size() > 32) return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

// Whether two ports can reach one recorder: the same address and port, out of the same
// interface, or out of whichever one the routes choose for either of them.
bool SameRecorder(const RecorderAddress& a, const RecorderAddress& b) {
    if (a.ip != b.ip || a.port != b.port) return false;
    // An empty interface matches any. For example, one IP and port on eth0 and the same with no
    // interface are the same recorder, while eth0 and eth1 are not.
    return a.interfaceName.empty() || b.interfaceName.empty() || a.interfaceName == b.interfaceName;
}

}  // namespace

Result<StationPort> ParseStationPort(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || !IsPortName(text.substr(0, equals)))
        return Failure{
            "a port is NAME=A.B.C.D[:PORT][%INTERFACE], with a name of letters, digits, "
            "'-', '_' and '.'"};
    const auto address =
        ReadRecorderAddress(text.substr(equals + 1), {kDefaultRecorderPort, true, true});
    if (!address.ok())
        return Failure{"the address of " + std::string(text.substr(0, equals)) + ": " +
                       address.error().message};
    return StationPort{std::string(text.substr(0, equals)), address.value()};
}

std::vector<std::string> CheckStationConfig(const StationConfig& config) {
    std::vector<std::string> problems;
    // No port and too many ports are each reported, and checking goes on.
    if (config.ports.empty()) problems.push_back("the station has no port");
    if (config.ports.size() > kMaxPorts)
        problems.push_back("a station has at most " + std::to_string(kMaxPorts) + " ports");
    std::set<std::string> names;
    for (std::size_t i = 0; i < config.ports.size(); ++i) {
        const StationPort& p = config.ports[i];
        // Each repeat of a name adds its own problem.
        if (!names.insert(p.name).second) problems.push_back("two ports are named " + p.name);
        // Each pair is compared once, the earlier port first, and the message shows the later
        // port's address.
        for (std::size_t j = 0; j < i; ++j)
            if (SameRecorder(config.ports[j].address, p.address))
                problems.push_back("ports " + config.ports[j].name + " and " + p.name +
                                   " reach the same recorder " + p.address.hostText() + ":" +
                                   std::to_string(p.address.port));
    }
    // Only a recipe that sends an image needs one.
    if (units::RecipeSendsImage(config.recipe) && config.image.empty())
        problems.push_back("the " + std::string(units::RecipeName(config.recipe)) +
                           " recipe needs an image");
    // Its identity must reach the unit once it is back from its restart, not before.
    if (config.recipe == units::Recipe::AppThenIdentity && config.settle.count() == 0)
        problems.push_back(
            "the app+identity recipe needs a settle time: how long the unit takes to restart "
            "after its image");
    if (config.ledger.empty()) problems.push_back("the station needs a ledger");
    return problems;
}

}  // namespace imgdl::station
