/*
 * Defines each station setting once, in a table that the file reader, the formatter and option
 * handling walk. An entry pairs a key, the places it may appear, usage texts and a kind built on
 * an Access: a getter giving the value, or nothing when unset, and a setter, both reaching into a
 * StationSetup. Lookup, reading, default texts and merging options over a file are loops over that
 * table; the per-kind work is left to ReadValue, ValueTexts and CopyValue.
 */
#include "station/StationSettings.h"

#include <algorithm>
#include <array>

namespace imgdl::station {
namespace {

using std::chrono::milliseconds;

// The field at the end of a path of members of StationSetup; an empty text or list is
// not set.
template <auto... Members>
constexpr auto Field() {
    using T = std::remove_cvref_t<decltype((std::declval<StationSetup&>().*....*Members))>;
    // The member path is folded left, so Field<&StationSetup::file, &StationFile::config, M>()
    // reaches s.file.config.M. Types with empty(), such as strings and vectors, read as unset when
    // empty; durations and counts always read as set.
    return Access<T>{[](const StationSetup& s) -> std::optional<T> {
                         const T& value = (s.*....*Members);
                         if constexpr (requires { value.empty(); })
                             if (value.empty()) return std::nullopt;
                         return value;
                     },
                     [](StationSetup& s, T value) { (s.*....*Members) = std::move(value); }};
}

template <auto Member>
constexpr auto ConfigField() {
    return Field<&StationSetup::file, &StationFile::config, Member>();
}

template <auto Member>
constexpr auto TimeoutField() {
    return Field<&StationSetup::file, &StationFile::config, &StationConfig::timeouts, Member>();
}

// The recipe by its name.
constexpr Access<std::string> kRecipe{
    [](const StationSetup& s) -> std::optional<std::string> {
        // Never unset: a recipe always has a name.
        return std::string(units::RecipeName(s.file.config.recipe));
    },
    [](StationSetup& s, std::string name) {
        // A name ParseRecipe does not know becomes Recipe::Identity here.
        s.file.config.recipe = units::ParseRecipe(name).value_or(units::Recipe::Identity);
    }};

// Every answer the recorder owes, as imgdl's --ack-timeout: set only when they are one
// time, not each its own default.
constexpr Access<milliseconds> kAckTimeouts{
    [](const StationSetup& s) -> std::optional<milliseconds> {
        const SessionTimeouts& t = s.file.config.timeouts;
        // Example: waits of 5 s, 5 s and 5 s read as 5 s; 5 s, 5 s and 8 s read as unset, since
        // one number cannot give them.
        if (t.handshakeReply != t.firstAck || t.firstAck != t.writtenAck) return std::nullopt;
        return t.firstAck;
    },
    [](StationSetup& s, milliseconds time) {
        SessionTimeouts& t = s.file.config.timeouts;
        t.handshakeReply = t.firstAck = t.writtenAck = time;
    }};

// The layout with the file it came from.
constexpr Access<LayoutFile> kLayout{
    [](const StationSetup& s) -> std::optional<LayoutFile> {
        // Unset without a path, so a layout is written only together with the file it came from.
        if (s.file.labelLayout.empty()) return std::nullopt;
        return LayoutFile{s.file.labelLayout, s.file.config.labels.layout};
    },
    [](StationSetup& s, LayoutFile layout) {
        s.file.labelLayout = std::move(layout.path);
        s.file.config.labels.layout = std::move(layout.layout);
    }};

// Bounds handed to CountKind: retries takes 0 to 100, once takes 1 to 1,000,000.
constexpr int kMostRetries = 100;
constexpr int kMostUnits = 1'000'000;

using enum SettingPlace;

// In the order the usage lists them and a station file writes them.
const StationSetting kSettings[] = {
    {"port", FileAndOption, "NAME=A.B.C.D[:PORT][%INTERFACE]",
     "a port and its unit's address; once per port",
     "Ports:", PortsKind{ConfigField<&StationConfig::ports>()}},
    {"recipe", FileAndOption, units::kRecipeNames, "what every port writes",
     "&Recipe:", ChoiceKind{kRecipe, units::kRecipeNames}},
    {"image", FileAndOption, "FILE", "the application or integrated image",
     "&Image:", PathKind{ConfigField<&StationConfig::image>()}},
    {"image-sha256", FileOnly, "HEX", "the SHA-256 the image must still have", "",
     Sha256Kind{Field<&StationSetup::file, &StationFile::imageSha256>()}},
    {"image-version", FileOnly, "VERSION", "the version of the image pinned, said if it changes",
     "", TextKind{Field<&StationSetup::file, &StationFile::imageVersion>()}},
    {"ledger", FileAndOption, "L", "an SQLite file or a postgresql:// URI",
     "&Ledger:", LedgerKind{ConfigField<&StationConfig::ledger>()}},
    {"settle", FileAndOption, "S", "after a unit is done, its restart, before its leaving",
     "Se&ttle:", SecondsKind{ConfigField<&StationConfig::settle>(), true}},
    {"gone-after", FileAndOption, "S", "a unit has left when it has not answered this long",
     "&gone after", SecondsKind{ConfigField<&StationConfig::goneAfter>()}},
    {"retries", FileAndOption, "N", "connects tried again after one that failed",
     "R&etries:", CountKind{ConfigField<&StationConfig::retries>(), 0, kMostRetries}},
    {"connect-timeout", FileAndOption, "S", "the wait for a connection",
     "Co&nnect timeout:", SecondsKind{TimeoutField<&SessionTimeouts::connect>()}},
    {"ack-timeout", FileAndOption, "S", "the wait for each answer the recorder owes",
     "Ans&wer timeout:", SecondsKind{kAckTimeouts}},
    {"write-timeout", FileAndOption, "S", "how long a write may stall",
     "Write timeo&ut:", SecondsKind{TimeoutField<&SessionTimeouts::sendStall>()}},
    {"ledger-timeout", FileAndOption, "S", "the longest wait of a ledger operation",
     "Le&dger timeout:", SecondsKind{ConfigField<&StationConfig::ledgerWait>()}},
    {"label-folder", FileAndOption, "DIR", "every done unit's label-MAC.pdf into DIR",
     "Label f&older:",
     PathKind{Field<&StationSetup::file, &StationFile::config, &StationConfig::labels,
                    &StationLabels::folder>()}},
    {"label-print", FileAndOption, "PRINTER", "every done unit's label printed on PRINTER",
     "Label &printer:",
     TextKind{Field<&StationSetup::file, &StationFile::config, &StationConfig::labels,
                    &StationLabels::printer>()}},
    {"label-layout", FileAndOption, "FILE", "the labels' layout", "", LayoutKind{kLayout}},
    {"once", OptionOnly, "N", "end after N units have ended", "",
     CountKind{Field<&StationSetup::once>(), 1, kMostUnits}},
    {"json", OptionOnly, "", "JSON lines even on a terminal", "",
     FlagKind{Field<&StationSetup::json>()}},
    {"provision-present", OptionOnly, "",
     "provision the units that answer at the start as new ones", "",
     FlagKind{Field<&StationSetup::provisionPresent>()}},
    {"save", OptionOnly, "FILE", "write the set-up as a station file and end", "",
     PathKind{Field<&StationSetup::save>()}},
};

}  // namespace

std::span<const StationSetting> StationSettings() {
    return kSettings;
}

const StationSetting* FindSetting(std::string_view name) {
    // A linear search by exact name; nullptr for an unknown key, which Reader refuses as such.
    const auto* found = std::find_if(std::begin(kSettings), std::end(kSettings),
                                     [name](const StationSetting& s) { return s.name == name; });
    return found == std::end(kSettings) ? nullptr : found;
}

std::string DefaultText(const StationSetting& setting) {
    if (!setting.inFile()) return {};
    // The default is what a fresh StationSetup formats to, with '/' as the folder that paths are
    // relative to. The first of several texts is taken, and nothing for settings a file cannot
    // hold or values unset by default.
    const auto texts = ValueTexts(setting.kind, StationSetup{}, "/");
    return texts.empty() ? std::string() : texts.front();
}

Result<void, SettingError> ReadSetting(const StationSetting& setting, StationSetup& setup,
                                       std::string_view text, const SettingSource& from) {
    // Messages name the key as a file spells it, or as setting.option() gives it for options; the
    // returned SettingError keeps the bare key.
    const std::string name = from.file ? std::string(setting.name) : setting.option();
    if (const Status read = ReadValue(setting.kind, setup, text, from, name); !read.ok())
        return SettingError{std::string(setting.name), read.error().message};
    return {};
}

void MergeOptions(StationSetup& base, const StationSetup& options,
                  const std::set<std::string, std::less<>>& given) {
    // Only settings named in `given` override the base, so an option left at its default never
    // hides the file's value.
    for (const StationSetting& setting : kSettings)
        if (given.contains(setting.name)) CopyValue(setting.kind, options, base);
    // The file pinned its own image, not the one given in its place.
    if (given.contains("image")) {
        // Cleared after the copy, so the image given as an option is left unpinned rather than
        // checked against the file's hash.
        base.file.imageSha256.clear();
        base.file.imageVersion.clear();
    }
}

}  // namespace imgdl::station
