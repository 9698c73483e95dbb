/*
 * Builds imgdl station's usage text once, from a fixed head, one row per entry of the station
 * settings table, and a fixed tail. Settings that are options come first; settings only a station
 * file takes follow under their own heading. Each row puts the option or file key and its value
 * name on the left. The help, with the setting's bounds and default, wraps from column 28 to 80
 * columns. StationUsage keeps the result in a function-local static built on the first call.
 */
#include "StationUsage.h"

#include "station/StationSettings.h"

namespace imgdl::cli {
namespace {

// The width help text wraps at. A single word longer than the room left still goes on its own line
// and runs past it.
constexpr std::size_t kWidth = 80;
// Where the help of every row begins.
constexpr std::size_t kHelpColumn = 28;

constexpr const char* kHead =
    "usage: imgdl station [FILE] --port NAME=A.B.C.D[:PORT][%INTERFACE] [--port ...]\n"
    "                     --recipe app|integrated|identity|app+identity [OPTIONS]\n"
    "FILE is a station file: NAME = VALUE lines of the settings marked * below, port\n"
    "once per port; relative paths from the file's folder; a value in double quotes\n"
    "when it holds '#', '\"' or '\\' or starts or ends with a blank (\\\" and \\\\ inside).\n"
    "The options override it; any --port replaces its ports.\n"
    "Options (* a station file holds it too):\n";

constexpr const char* kTail =
    "S is seconds: decimal digits, at most three decimals (0, 2, 0.4, 12.125).\n"
    "Each port looks for a unit (a TCP connection to its address, out of its\n"
    "interface), provisions the one it finds with the recipe and the ledger's next\n"
    "numbers, waits --settle seconds (the unit's restart after a write), then waits\n"
    "until the unit has not answered for --gone-after seconds before it looks again:\n"
    "a unit left plugged is never provisioned twice. One JSON line per port event on\n"
    "standard output: {\"port\",\"state\",\"mac\",\"serial\",\"percent\",\"cause\"} (on a\n"
    "terminal, a live table instead, unless --json), state waiting, found, working,\n"
    "done, failed, already-provisioned (the ledger handed out its Ethernet address),\n"
    "present (it answered when the station started and cannot be told fresh: it waits\n"
    "for provision PORT or for going away; --provision-present provisions such units)\n"
    "or disabled.\n"
    "SIGINT or SIGTERM stops looking for units and lets working ones finish (at most\n"
    "60 s; then, or at a second signal, they are cancelled: every row ends by the\n"
    "ledger's rule).\n"
    "Standard input takes commands, a line each: cancel PORT (its session ends within\n"
    "a second), retry PORT (a failed unit still plugged), provision PORT (a present\n"
    "unit), disable PORT, enable PORT, pause, resume. An event has \"hold\" when\n"
    "something keeps its port waiting: paused, link down, no address on its\n"
    "interface, ledger unreachable (a found unit starts once the ledger answers), in\n"
    "use by another program, recording (an outcome waiting for the ledger). A working\n"
    "event has \"stage\", the session its percent is of: version check, image or\n"
    "identity. A reader that falls behind (or a terminal stopped with Ctrl+S) never\n"
    "holds a port: a port's progress it has not taken is left out, the next line\n"
    "saying how many with \"skipped\". At the end the lines still wait for their reader\n"
    "(a second at most after a second signal); one more signal drops them.\n"
    "With --label-folder or --label-print a later done event of the port has \"label\"\n"
    "(where it went) or \"labelError\" (the unit stays done: imgdl ledger label prints\n"
    "it again). Exit: 0, 1 usage, 2 refused, 3 a unit failed.\n";

// The limits and default a row's help ends with: " (0 to 100, default 2)".
std::string Bounds(const station::StationSetting& setting) {
    // Only a count setting gives a range, and any setting with a default text adds it. A count of
    // 0 to 100 with default 2 gives " (0 to 100, default 2)". A setting with neither gives an
    // empty string, so its help is unchanged.
    std::string bounds;
    if (const auto* count = std::get_if<station::CountKind>(&setting.kind))
        bounds = std::to_string(count->least) + " to " + std::to_string(count->most);
    if (const std::string d = station::DefaultText(setting); !d.empty())
        bounds += (bounds.empty() ? "" : ", ") + std::string("default ") + d;
    return bounds.empty() ? bounds : " (" + bounds + ")";
}

// `help` from the help column on, on as many lines as it takes.
void AppendWrapped(std::string& out, std::string_view help) {
    const std::string indent(kHelpColumn, ' ');
    std::size_t column = kHelpColumn;
    // Walks the help word by word from the help column. The first word on a line is always placed,
    // even when too long. A later word that would pass kWidth starts a new indented line; any
    // other word gets one blank before it. Doubled blanks yield empty words, which keep their
    // blank.
    while (!help.empty()) {
        const auto space = help.find(' ');
        const std::string_view word = help.substr(0, space);
        // With the column at 75 and a five-letter word, 75 + 1 + 5 = 81 is over 80, so the word
        // starts a new line at column 28.
        if (column > kHelpColumn && column + 1 + word.size() > kWidth) {
            out += "\n" + indent;
            column = kHelpColumn;
        } else if (column > kHelpColumn) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        help = space == std::string_view::npos ? std::string_view{} : help.substr(space + 1);
    }
    out += '\n';
}

std::string Row(const station::StationSetting& setting) {
    // The star goes only on options that a station file also holds. File-only rows get the same
    // indent without it.
    std::string line = setting.inFile() && setting.isOption() ? "  * " : "    ";
    // File-only settings show as "NAME =", the way a station file line begins.
    line += setting.isOption() ? setting.option() : std::string(setting.name) + " =";
    if (!setting.valueName.empty()) line.append(" ").append(setting.valueName);
    // Names up to 26 characters are padded to column 28; a 20-character name gets 8 spaces. A name
    // of 27 or more characters leaves no blank before the column, so the help moves to the next
    // line at column 28.
    line += line.size() + 1 < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ')
                                          : "\n" + std::string(kHelpColumn, ' ');
    AppendWrapped(line, std::string(setting.help) + Bounds(setting));
    return line;
}

std::string Build() {
    std::string usage = kHead;
    // Two passes over the table keep its order within each group.
    for (const auto& setting : station::StationSettings())
        if (setting.isOption()) usage += Row(setting);
    usage += "  Only in a station file:\n";
    for (const auto& setting : station::StationSettings())
        if (!setting.isOption()) usage += Row(setting);
    return usage + kTail;
}

}  // namespace

const std::string& StationUsage() {
    // Initialized once, even if several threads make the first call at the same time.
    static const std::string usage = Build();
    return usage;
}

}  // namespace imgdl::cli
