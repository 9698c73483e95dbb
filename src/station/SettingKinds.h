#pragma once
// The kinds of value a station setting takes: each its grammar, its limits and the text a
// station file holds it as. A row of the settings table is one of these, bound to the
// field of the set-up it fills.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/Result.h"
#include "station/StationSetup.h"

namespace imgdl::station {

// A field of the set-up: its value (nothing when it is not set) and how it is set.
template <typename T>
struct Access {
    std::optional<T> (*get)(const StationSetup&);
    void (*set)(StationSetup&, T);
};

// A label layout and the file it was read from; one file, one layout.
struct LayoutFile {
    std::string path;
    labels::LabelLayout layout;
    bool empty() const { return path.empty(); }
    bool operator==(const LayoutFile& other) const { return path == other.path; }
};

// Decimal seconds, at most three decimals (DecimalSeconds.h), at most a day.
struct SecondsKind {
    Access<std::chrono::milliseconds> field;
    bool zeroAllowed = false;
};
// A whole number in decimal digits from `least` to `most`.
struct CountKind {
    Access<int> field;
    int least = 0;
    int most = 0;
};
// A file or folder: absolute once read; from a file, relative to its folder.
struct PathKind {
    Access<std::string> field;
};
// Any text on one line.
struct TextKind {
    Access<std::string> field;
};
// One of `choices` ("a|b|c").
struct ChoiceKind {
    Access<std::string> field;
    std::string_view choices;
};
// NAME=ADDRESS, once per port; every value adds one.
struct PortsKind {
    Access<std::vector<StationPort>> field;
};
// An SQLite file (a path) or a postgresql:// URI, which a file holds without a password.
struct LedgerKind {
    Access<std::string> field;
};
// A SHA-256 in 64 hex digits, kept in lower case.
struct Sha256Kind {
    Access<std::string> field;
};
// A label layout file (a path), read as soon as it is named.
struct LayoutKind {
    Access<LayoutFile> field;
};
// Given or not: an option without a value, never in a file.
struct FlagKind {
    Access<bool> field;
};

using SettingKind = std::variant<SecondsKind, CountKind, PathKind, TextKind, ChoiceKind, PortsKind,
                                 LedgerKind, Sha256Kind, LayoutKind, FlagKind>;

// Where a value comes from: the command line, relative paths from the working folder, or
// a station file, relative paths from its folder and no password in a ledger's URI.
struct SettingSource {
    std::filesystem::path folder;  // absolute
    bool file = false;
};

// `text` read into the kind's field of `setup`; refused, when it does not fit, with its
// setting named as its source names it ("settle", "--settle").
Status ReadValue(const SettingKind& kind, StationSetup& setup, std::string_view text,
                 const SettingSource& from, std::string_view name);

// The texts the field holds (one a port; none when it is not set), paths as a file in
// `folder` names them.
std::vector<std::string> ValueTexts(const SettingKind& kind, const StationSetup& setup,
                                    const std::filesystem::path& folder);

// The field of `from` put into `to`.
void CopyValue(const SettingKind& kind, const StationSetup& from, StationSetup& to);

// Whether `a` and `b` hold the same value in the field.
bool SameValue(const SettingKind& kind, const StationSetup& a, const StationSetup& b);

}  // namespace imgdl::station
