#pragma once
// The options several commands take alike, read by the one reader of each value.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CliArgs.h"

namespace CLI {
class App;
}

namespace imgdl::cli {

// --target A.B.C.D[:PORT], required; the last one given counts.
void AddTargetOption(CLI::App& app, std::optional<Target>& target);

// --target A.B.C.D[:PORT], required, as often as there are targets.
void AddTargetsOption(CLI::App& app, std::vector<Target>& targets);

// --retries N, --connect-timeout S, --ack-timeout S, --write-timeout S.
void AddSessionLimitOptions(CLI::App& app, SessionLimits& limits);

// --ledger L; left out, the location stays empty for the default ledger.
void AddLedgerOption(CLI::App& app, std::string& location);

// Seconds above 0 as every option and file takes them (DecimalSeconds.h); a usage error
// naming `name` otherwise.
std::chrono::milliseconds SecondsOrUsageError(const std::string& name, const std::string& text);

// An option NAME S, its seconds handed to `set`.
void AddSecondsOption(CLI::App& app, const std::string& name,
                      std::function<void(std::chrono::milliseconds)> set);

}  // namespace imgdl::cli
