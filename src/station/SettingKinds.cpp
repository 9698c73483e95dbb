/*
 * Reads a setting's text into its field of a StationSetup, and turns a field back into the texts a
 * station file holds, with one Parse overload and one Texts overload per kind. ReadValue,
 * ValueTexts, CopyValue and SameValue each visit the SettingKind variant and reach the set-up only
 * through the kind's Access get and set function pointers. Path-like values go through
 * PathInFolder with the source's folder when read and through PathForFolder with the file's folder
 * when written. Ports add up across reads, while every other kind replaces its value.
 */
#include "station/SettingKinds.h"

#include <algorithm>
#include <cctype>

#include "common/DecimalSeconds.h"
#include "common/FolderPaths.h"
#include "common/PrintableText.h"
#include "ledger/Ledger.h"
#include "ledger/PgUri.h"

namespace imgdl::station {
namespace {

// A value read, or why not.
template <typename T>
using Parsed = Result<T>;

// The tail of every refusal message: the refused text, quoted after Printable has passed over it.
std::string Got(std::string_view text) {
    return ", got '" + Printable(text) + "'";
}

// The grammar belongs to ParseDecimalSeconds, and zeroAllowed decides whether a zero passes; a
// fault becomes SecondsFaultText's message naming the setting.
Parsed<std::chrono::milliseconds> Parse(const SecondsKind& kind, std::string_view text,
                                        const SettingSource&, std::string_view name) {
    const auto seconds = ParseDecimalSeconds(text, kind.zeroAllowed);
    if (!seconds.ok()) return Failure{SecondsFaultText(seconds.error(), name, text)};
    return seconds.value();
}

Parsed<int> Parse(const CountKind& kind, std::string_view text, const SettingSource&,
                  std::string_view name) {
    const Failure refusal{std::string(name) + " must be a whole number from " +
                          std::to_string(kind.least) + " to " + std::to_string(kind.most) +
                          Got(text)};
    // Digits only, so a sign is refused even when `least` is negative. The cap of ten digits keeps
    // stoll far inside long long, so the range check runs before narrowing to int. For example,
    // "007" gives 7, while "-1" and an eleven-digit text are refused without calling stoll.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return refusal;
    const long long n = std::stoll(std::string(text));
    if (n < kind.least || n > kind.most) return refusal;
    // The narrowing cannot change the value, since n lies between two ints.
    return static_cast<int>(n);
}

Parsed<std::string> Parse(const PathKind&, std::string_view text, const SettingSource& from,
                          std::string_view) {
    return PathInFolder(text, from.folder);
}

Parsed<std::string> Parse(const TextKind&, std::string_view text, const SettingSource&,
                          std::string_view) {
    return std::string(text);
}

Parsed<std::string> Parse(const ChoiceKind& kind, std::string_view text, const SettingSource&,
                          std::string_view name) {
    // Walks the '|'-separated pieces, matching exactly and case-sensitively. With choices "a|b|c"
    // and text "b", the first piece is "a" (bar 1), two characters are dropped, and the piece "b"
    // of "b|c" matches.
    for (std::string_view rest = kind.choices; !rest.empty();) {
        // min turns npos into the rest's size, so the last piece runs to the end.
        const auto bar = std::min(rest.find('|'), rest.size());
        if (rest.substr(0, bar) == text) return std::string(text);
        // min keeps remove_prefix within the view when the last piece had no bar.
        rest.remove_prefix(std::min(bar + 1, rest.size()));
    }
    return Failure{std::string(name) + " must be one of " + std::string(kind.choices) + Got(text)};
}

// Each read gives a one-port vector; ReadValue appends it to the ports already set.
Parsed<std::vector<StationPort>> Parse(const PortsKind&, std::string_view text,
                                       const SettingSource&, std::string_view) {
    const auto port = ParseStationPort(text);
    if (!port.ok()) return Failure{port.error().message + Got(text)};
    return std::vector<StationPort>{port.value()};
}

Parsed<std::string> Parse(const LedgerKind&, std::string_view text, const SettingSource& from,
                          std::string_view) {
    // A password, in whatever form libpq would take it, never stays in a file that is copied
    // to every bench.
    if (from.file)
        if (const ledger::LedgerError e = ledger::CheckKeptLocation(text); e.failed())
            return Failure{"ledger: " + e.message};
    // Left as typed, so that opening a key=value string refuses it instead of taking it for
    // an SQLite file's name.
    if (ledger::IsPostgresUri(text) || ledger::IsConnectionString(text)) return std::string(text);
    // Any text that is neither a URI nor a connection string is taken as a path.
    return PathInFolder(text, from.folder);
}

Parsed<std::string> Parse(const Sha256Kind&, std::string_view text, const SettingSource&,
                          std::string_view name) {
    // Exactly 64 hex digits in either case; lowering them makes SameValue see the two cases of one
    // hash as equal.
    if (text.size() != 64 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return Failure{std::string(name) + " must be 64 hex digits" + Got(text)};
    std::string hex(text);
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

Parsed<LayoutFile> Parse(const LayoutKind&, std::string_view text, const SettingSource& from,
                         std::string_view) {
    // An empty text reads no file and gives a LayoutFile whose empty() is true.
    if (text.empty()) return LayoutFile{};
    LayoutFile file{PathInFolder(text, from.folder), {}};
    // The layout is read now, so an unreadable or bad file refuses the setting itself, with the
    // reader's error passed on unchanged.
    auto read = labels::ReadLabelLayout(file.path);
    if (!read.ok()) return read.error();
    file.layout = std::move(read).value();
    return file;
}

// A flag's text is ignored: being read at all sets it true.
Parsed<bool> Parse(const FlagKind&, std::string_view, const SettingSource&, std::string_view) {
    return true;
}

// The texts of a value as a file in `folder` holds it.
std::vector<std::string> Texts(const SecondsKind&, std::chrono::milliseconds time,
                               const std::filesystem::path&) {
    return {DecimalSecondsText(time)};
}
std::vector<std::string> Texts(const CountKind&, int n, const std::filesystem::path&) {
    return {std::to_string(n)};
}
std::vector<std::string> Texts(const PathKind&, const std::string& path,
                               const std::filesystem::path& folder) {
    return {PathForFolder(path, folder)};
}
std::vector<std::string> Texts(const LedgerKind&, const std::string& ledger,
                               const std::filesystem::path& folder) {
    // This mirrors Parse: URIs and connection strings are written as held, and anything else as a
    // path for `folder`.
    if (ledger::IsPostgresUri(ledger) || ledger::IsConnectionString(ledger)) return {ledger};
    return {PathForFolder(ledger, folder)};
}
std::vector<std::string> Texts(const LayoutKind&, const LayoutFile& layout,
                               const std::filesystem::path& folder) {
    return {PathForFolder(layout.path, folder)};
}
std::vector<std::string> Texts(const PortsKind&, const std::vector<StationPort>& ports,
                               const std::filesystem::path&) {
    std::vector<std::string> texts;
    // One "name=address" text per port, so a file holds a line per port.
    for (const StationPort& p : ports) texts.push_back(p.name + "=" + p.address.text());
    return texts;
}
std::vector<std::string> Texts(const FlagKind&, bool, const std::filesystem::path&) {
    // A flag gives no text, so it is never written to a file.
    return {};
}
// This catches the string kinds with no exact overload (TextKind, ChoiceKind, Sha256Kind);
// PathKind and LedgerKind take their non-template overloads instead.
template <typename Kind>
std::vector<std::string> Texts(const Kind&, const std::string& text, const std::filesystem::path&) {
    return {text};
}

}  // namespace

// The Parse overload is picked by the visited kind's type. A refusal returns before set, so
// `setup` is left unchanged.
Status ReadValue(const SettingKind& kind, StationSetup& setup, std::string_view text,
                 const SettingSource& from, std::string_view name) {
    return std::visit(
        [&](const auto& k) -> Status {
            auto parsed = Parse(k, text, from, name);
            if (!parsed.ok()) return parsed.error();
            auto value = std::move(parsed).value();
            // Every port given adds one; anything else has one value.
            if constexpr (std::is_same_v<std::decay_t<decltype(k)>, PortsKind>) {
                auto ports = k.field.get(setup).value_or(std::vector<StationPort>{});
                ports.insert(ports.end(), value.begin(), value.end());
                value = std::move(ports);
            }
            k.field.set(setup, std::move(value));
            return {};
        },
        kind);
}

// An unset field gives no texts at all.
std::vector<std::string> ValueTexts(const SettingKind& kind, const StationSetup& setup,
                                    const std::filesystem::path& folder) {
    return std::visit(
        [&](const auto& k) -> std::vector<std::string> {
            const auto value = k.field.get(setup);
            if (!value) return {};
            return Texts(k, *value, folder);
        },
        kind);
}

// A set field is copied. An unset one becomes an empty value in `to` when its type has empty()
// (strings, port vectors, LayoutFile); milliseconds, int and bool fields keep whatever `to` held.
void CopyValue(const SettingKind& kind, const StationSetup& from, StationSetup& to) {
    std::visit(
        [&](const auto& k) {
            using T = typename decltype(k.field.get(from))::value_type;
            if (auto value = k.field.get(from))
                k.field.set(to, std::move(*value));
            else if constexpr (requires(const T& t) { t.empty(); })
                k.field.set(to, T{});  // given empty: not set
        },
        kind);
}

// The optionals are compared, so two unset fields are the same and an unset field differs from any
// set one. LayoutFile compares by path alone.
bool SameValue(const SettingKind& kind, const StationSetup& a, const StationSetup& b) {
    return std::visit([&](const auto& k) { return k.field.get(a) == k.field.get(b); }, kind);
}

}  // namespace imgdl::station
