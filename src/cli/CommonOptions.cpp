/*
 * Registers the options that several commands share on a CLI::App, so that each kind of value is
 * read by one reader and refused the same way everywhere. Target texts and seconds texts go
 * through helpers that report bad input through UsageError with the option's name and the
 * offending text. Every option callback writes into variables the caller owns, captured by
 * reference. Those variables must outlive the parse, which runs after these functions return.
 */
#include "CommonOptions.h"

#include "CommandLine.h"
#include "common/DecimalSeconds.h"
#include "common/UnsignedField.h"

namespace imgdl::cli {
namespace {

Target TargetOrUsageError(const std::string& text) {
    const auto target = ParseTarget(text);
    if (!target)
        UsageError("--target must be HOST or HOST:PORT, got '" + Printable(text) +
                   "' (HOST: an IPv4 address, four numbers 0-255; PORT: 1-65535)");
    return *target;
}

}  // namespace

// Zero and negative seconds are refused: the reader asks ParseDecimalSeconds for seconds above 0,
// and any fault becomes a usage error naming the option.
std::chrono::milliseconds SecondsOrUsageError(const std::string& name, const std::string& text) {
    const auto seconds = ParseDecimalSeconds(text, false);
    if (!seconds.ok()) UsageError(SecondsFaultText(seconds.error(), name, text));
    return seconds.value();
}

void AddSecondsOption(CLI::App& app, const std::string& name,
                      std::function<void(std::chrono::milliseconds)> set) {
    // The name and the setter are captured by value because the callback runs during parsing, long
    // after this call has returned.
    app.add_option_function<std::string>(name,
                                         [name, set = std::move(set)](const std::string& text) {
                                             set(SecondsOrUsageError(name, text));
                                         })
        ->type_name("S");
}

void AddTargetOption(CLI::App& app, std::optional<Target>& target) {
    // Each --target overwrites the optional, so the last one given wins.
    app.add_option_function<std::string>(
           "--target", [&target](const std::string& text) { target = TargetOrUsageError(text); })
        ->required()
        ->type_name("HOST[:PORT]");
}

void AddTargetsOption(CLI::App& app, std::vector<Target>& targets) {
    app.add_option_function<std::vector<std::string>>(
           "--target",
           [&targets](const std::vector<std::string>& given) {
               // The texts are parsed in the order given and appended, so the targets keep the
               // command line's order.
               for (const std::string& text : given) targets.push_back(TargetOrUsageError(text));
           })
        ->required()
        ->allow_extra_args(false)  // one target per --target; the next word is not one
        ->type_name("HOST[:PORT]");
}

void AddSessionLimitOptions(CLI::App& app, SessionLimits& limits) {
    app.add_option_function<std::string>(
           "--retries",
           [&limits](const std::string& text) {
               // Only a plain unsigned number from 0 to kMaxRetries passes. For example, "1001" is
               // refused, and this bound also keeps the cast to int in range.
               const auto n = ParseUnsignedField(text);
               if (!n || *n > kMaxRetries)
                   UsageError("--retries must be a number from 0 to " +
                              std::to_string(kMaxRetries));
               limits.retries = static_cast<int>(*n);
           })
        ->type_name("N");
    // The timeout lambdas capture this reference, so the caller's SessionLimits must outlive
    // parsing.
    SessionTimeouts& t = limits.timeouts;
    AddSecondsOption(app, "--connect-timeout", [&t](auto limit) { t.connect = limit; });
    AddSecondsOption(app, "--write-timeout", [&t](auto limit) { t.sendStall = limit; });
    // Every answer the recorder owes: handshake reply, length echo, both acknowledgements.
    AddSecondsOption(app, "--ack-timeout",
                     [&t](auto limit) { t.handshakeReply = t.firstAck = t.writtenAck = limit; });
}

void AddLedgerOption(CLI::App& app, std::string& location) {
    app.add_option("--ledger", location)->type_name("L");
}

}  // namespace imgdl::cli
