#pragma once
// Every setting of a station, one row each: its name (the station file's key; the option
// is --NAME), where it may be given, the kind of value it takes with its limits, its help
// and its label on the Set-up form. The options of imgdl station and its usage text, the
// station file's reader and writer, the options' merge over a file and the form all work
// from this table; a new setting is one row. Defaults are those of StationSetup.
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "station/SettingKinds.h"

namespace imgdl::station {

enum class SettingPlace { FileAndOption, FileOnly, OptionOnly };

struct StationSetting {
    std::string_view name;
    SettingPlace place;
    std::string_view valueName;  // what the usage calls its value ("S", "FILE"); a flag none
    std::string_view help;       // what it sets, a line of the usage text
    std::string_view formLabel;  // on the Set-up form, with its shortcut; empty: not there
    SettingKind kind;

    bool inFile() const { return place != SettingPlace::OptionOnly; }
    bool isOption() const { return place != SettingPlace::FileOnly; }
    std::string option() const { return "--" + std::string(name); }
    // Given any number of times, each adding a value (ports); others at most once.
    bool repeated() const { return std::holds_alternative<PortsKind>(kind); }
    bool isFlag() const { return std::holds_alternative<FlagKind>(kind); }
};

std::span<const StationSetting> StationSettings();

// The row named `name`; nothing when there is none.
const StationSetting* FindSetting(std::string_view name);

// What a set-up holds when nothing sets it, as a file writes it; empty when nothing.
std::string DefaultText(const StationSetting& setting);

// A setting's error: the key (the row's name) and what is wrong with its value.
struct SettingError {
    std::string key;
    std::string message;
};

// `text` given for `setting`, read into `setup`; refused when it does not fit.
Result<void, SettingError> ReadSetting(const StationSetting& setting, StationSetup& setup,
                                       std::string_view text, const SettingSource& from);

// `base` (a file's set-up) with every setting named in `given` taken from `options`: any
// port given replaces the file's ports, and an image given drops the file's pin.
void MergeOptions(StationSetup& base, const StationSetup& options,
                  const std::set<std::string, std::less<>>& given);

}  // namespace imgdl::station
