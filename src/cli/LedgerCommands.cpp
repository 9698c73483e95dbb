// imgdl ledger: create a line's MAC and serial ledger, show how much of it is left, list
// what every unit received.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "CommandSupport.h"
#include "CommonOptions.h"
#include "JsonOutput.h"
#include "LabelCommand.h"
#include "LedgerJson.h"
#include "ReportCommand.h"
#include "common/CsvText.h"
#include "common/UtcTime.h"
#include "ledger/Ledger.h"
#include "ledger/MacRange.h"
#include "ledger/PgUri.h"

namespace imgdl::cli {
namespace {

using namespace imgdl::ledger;

// The help text of the ledger group, handed to AddGroup below; the exit numbers it names are the
// kExit constants the commands in this file return.
constexpr const char* kLedgerUsage =
    "usage: imgdl ledger init   [--ledger L] --mac-first HEX12 --mac-last HEX12 --serial-first N\n"
    "       imgdl ledger status [--ledger L] [--json]\n"
    "       imgdl ledger list   [--ledger L] [--csv | --json]\n"
    "       imgdl ledger settle [--ledger L] [--json]\n"
    "       imgdl ledger settle MAC --as done|void|released --note TEXT [--ledger L]\n"
    "       imgdl ledger settle --all --as done|void|released --state allocated|uncertain\n"
    "                           [--station S] [--before T] --note TEXT [--ledger L] [--json]\n"
    "       imgdl ledger label  MAC|--serial N|--since T [--out FILE] [--print PRINTER]\n"
    "                           [--layout FILE] [--force] [--ledger L]\n"
    "       imgdl ledger report [--ledger L] [--since T] [--until T] [--station S]\n"
    "                           [--json | --csv] [--svg FILE]\n"
    "L is an SQLite file or a postgresql:// URI (passwords best kept in ~/.pgpass); by\n"
    "default $XDG_DATA_HOME/imgdl/ledger.sqlite. status warns on standard error when less\n"
    "than a tenth of the range is left. --json prints status as one JSON object and list as\n"
    "one JSON object per unit and line (empty texts null); a refusal prints nothing on\n"
    "standard output. settle lists the units left allocated or uncertain (a run that was\n"
    "killed, a ledger that failed mid-unit); with a MAC it records what a person found on\n"
    "looking at the unit: done (it holds its identity), void (its numbers are never used\n"
    "again) or released (only for allocated: it never received anything), kept in the\n"
    "unit's history with the user, the station, the time and the note. A unit decided or\n"
    "changed by another meanwhile is left as it is: exit 2, saying what it became and who\n"
    "made it so. --all decides every unit in --state (of station S, started before T,\n"
    "2026-12-11T10:00:00+01:00) and prints each as settle lists it; none: exit 0, said on\n"
    "standard error; any that changed meanwhile are left, named on standard error, exit 2.\n"
    "label makes the label of a done unit (its MAC, serial, firmware version and date, a\n"
    "Code 128 of the MAC and a QR code) as FILE (.pdf, .png or .svg) and/or on a CUPS\n"
    "PRINTER; with neither, label-MAC.pdf here. --since T (2026-12-10T06:00:00+01:00) takes\n"
    "every unit done since then, as one PDF or print job. A unit not done gets a label only\n"
    "with --force, marked NOT DONE; a second label of a unit is marked REPRINT n.\n"
    "Exit: 0 done, 1 usage, 2 refused, 3 the label could not be written or printed.\n";

// The options of one ledger subcommand. Each leaf gets its own instance, which CLI11 fills while
// parsing and the command reads afterwards. A field that a leaf does not declare stays at its
// default, so settle's fields are empty for status.
struct LedgerArgs {
    std::string location;
    std::string macFirst, macLast, serialFirst;
    bool csv = false;
    bool json = false;
    std::string mac, as, note;  // settle
    bool all = false;           // settle --all
    std::string state, station, before;
};

// Decimal digits only; what does not fit 64 bits reads as too big for any serial.
std::optional<std::uint64_t> ParseSerialFirst(const std::string& text) {
    // Text longer than 19 digits is refused before the loop. Nineteen nines is still below 2^64,
    // so no accepted text can overflow value. Empty text is refused too, as is any sign or space.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        // Each digit shifts the value one decimal place: "1024" reads as ((1*10+0)*10+2)*10+4.
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    return value;
}

// The serial is parsed here, before the ledger is touched, so a non-number is refused without any
// change. The MAC texts go to ledger.init unparsed; it judges the range and refuses a bad one with
// its own message.
int Init(Ledger& ledger, const LedgerArgs& a, const Console& c) {
    const auto serial = ParseSerialFirst(a.serialFirst);
    if (!serial) return RefuseWith(c, "--serial-first must be an unsigned decimal number");
    if (const LedgerError e = ledger.init(a.macFirst, a.macLast, *serial); e.failed())
        return RefuseWith(c, e.message);
    // This uses the location that WithLedger filled in, so the default path is named when none was
    // given.
    std::fprintf(c.out, "ledger created: %s\n", Printable(ShownLocation(a.location)).c_str());
    return kExitOk;
}

// The low flag comes from the ledger's status. The warning goes to standard error, so the JSON on
// standard output stays one object.
void WarnWhenLow(const LedgerStatus& s, const Console& c) {
    if (s.low)
        std::fprintf(c.err, "imgdl: warning: only %" PRIu64 " of %" PRIu64 " left in the ledger\n",
                     s.free, s.size);
}

// Plain output is one "name: value" line per fact; with --json the same status becomes one object
// from LedgerStatusJson. Either way the low warning follows on standard error.
int Status(Ledger& ledger, const LedgerArgs& a, const Console& c) {
    const auto result = ledger.status();
    if (!result.ok()) return RefuseWith(c, result.error().message);
    const LedgerStatus& s = result.value();
    if (a.json) {
        PrintJson(c.out, LedgerStatusJson(s, ShownLocation(a.location)));
        WarnWhenLow(s, c);
        return kExitOk;
    }
    // This is the last serial of the range: size units counted from serialFirst, so serialFirst
    // 1000 with size 256 gives 1255.
    const auto serialLast = s.serialFirst + (s.size - 1);
    std::fprintf(c.out, "ledger: %s\n", Printable(ShownLocation(a.location)).c_str());
    std::fprintf(c.out, "range: %s-%s, serial %" PRIu32 "-%" PRIu64 ", %" PRIu64 " units\n",
                 FormatMac48(s.macFirst).c_str(), FormatMac48(s.macLast).c_str(), s.serialFirst,
                 serialLast, s.size);
    std::fprintf(c.out,
                 "used: %" PRIu64 " (done %" PRIu64 ", failed %" PRIu64 ", uncertain %" PRIu64
                 ", allocated %" PRIu64 "), released %" PRIu64 "\n",
                 s.used, s.done, s.failed, s.uncertain, s.allocated, s.released);
    std::fprintf(c.out, "free: %" PRIu64 "\n", s.free);
    // Printed only when some unit received an image alone; such units took no numbers from the
    // range.
    if (s.unnumbered)
        std::fprintf(c.out, "units without numbers (an image alone): %" PRIu64 "\n", s.unnumbered);
    // Once the range is exhausted, nextMac and nextSerial are not shown.
    if (s.exhausted)
        std::fprintf(c.out, "next: none, the range is used up\n");
    else
        std::fprintf(c.out, "next: MAC %s serial %" PRIu32 "\n", FormatMac48(s.nextMac).c_str(),
                     s.nextSerial);
    WarnWhenLow(s, c);
    return kExitOk;
}

// A text of the row for the table: "-" when empty, and kept to its line. Rows hold what
// recorders, scripts and people wrote (a settle note, a cause), so each is Printable:
// no escape sequence or line break of a row's can forge another row on a terminal.
std::string Cell(const std::string& text) {
    return text.empty() ? "-" : Printable(text);
}

// Writes one unit either as a table row of ten space-separated fields or, with csv, as a CSV line
// of the eighteen columns that List's header names, in that order. Table texts pass through
// Printable or Cell; CSV texts are handed to CsvLine as they are.
void PrintRow(const UnitRecord& u, bool csv, std::FILE* out) {
    // A unit sent an image alone has no numbers: "-" in the table, empty in CSV.
    const std::string none = csv ? "" : "-";
    const std::string mac = u.numbered ? FormatMac48(u.mac) : none;
    const std::string serial = u.numbered ? std::to_string(u.serial) : none;
    const std::string result(UnitResultName(u.result));
    if (!csv) {
        std::fprintf(out, "%s %s %s %s %s %s %s %s %s %s\n", mac.c_str(), serial.c_str(),
                     result.c_str(), Printable(u.target).c_str(), Printable(u.kind).c_str(),
                     Cell(u.imageVersion).c_str(), Printable(u.started).c_str(),
                     Cell(u.ended).c_str(), Cell(u.station).c_str(), Cell(u.message).c_str());
        return;
    }
    // A pid of 0 becomes an empty field, matching the null in UnitRecordJson.
    std::fputs(
        CsvLine({std::to_string(u.id), mac, serial, result, u.target, u.kind, u.imageSha256,
                 u.imageVersion, u.started, u.ended, u.station, u.message, u.cause, u.port, u.found,
                 std::to_string(u.labelPrints), u.pid ? std::to_string(u.pid) : "", u.bootId})
            .c_str(),
        out);
}

// The CSV header is printed once before the rows, even when there are none. --json and --csv
// cannot both be set, since the list leaf excludes one with the other.
int List(Ledger& ledger, const LedgerArgs& a, const Console& c) {
    const auto result = ledger.list();
    if (!result.ok()) return RefuseWith(c, result.error().message);
    if (a.csv)
        std::fprintf(c.out,
                     "id,mac,serial,result,target,kind,image_sha256,image_version,started,ended,"
                     "station,message,cause,port,found,label_prints,pid,boot_id\n");
    for (const UnitRecord& u : result.value()) {
        if (a.json)
            PrintJson(c.out, UnitRecordJson(u));
        else
            PrintRow(u, a.csv, c.out);
    }
    return kExitOk;
}

// Only the three names that --as accepts reach here. Any other text, including empty text, reads
// as Released, so callers must have checked the name first.
SettleAs SettleAsNamed(const std::string& name) {
    return name == "done" ? SettleAs::Done : name == "void" ? SettleAs::Void : SettleAs::Released;
}

// The settle listings use the table form or JSON, never CSV.
void PrintUnit(const UnitRecord& u, bool json, std::FILE* out) {
    if (json)
        PrintJson(out, UnitRecordJson(u));
    else
        PrintRow(u, false, out);
}

// The rows the filter picks as they wait now, by id, so that a row another decision or
// the unit's session changes before ours lands is left and named, not decided over.
int SettleAll(Ledger& ledger, const LedgerArgs& a, const Console& c) {
    // --state is limited by CLI11 to two names; anything but "uncertain" is taken as Allocated.
    SettleFilter filter;
    filter.state = a.state == "uncertain" ? UnitResult::Uncertain : UnitResult::Allocated;
    filter.station = a.station;
    // Dereferenced without a check because CheckSettle has already rejected a --before that
    // ParseIsoTime cannot read. The time is turned into UTC text to be compared with each row's
    // started text.
    if (!a.before.empty()) filter.startedBefore = UtcText(*ParseIsoTime(a.before));
    const SettleAs as = SettleAsNamed(a.as);
    // Releasing uncertain units is refused before the ledger is asked anything, so this refusal
    // changes no row.
    if (as == SettleAs::Released && filter.state == UnitResult::Uncertain)
        return RefuseWith(c,
                          "units that are uncertain may hold their identity: their numbers "
                          "cannot be released");
    // Rows are read now and picked here. settleAll receives their ids, not the filter's terms, so
    // a unit that starts waiting after this read is not decided.
    const auto waiting = ledger.openUnits(filter.station);
    if (!waiting.ok()) return RefuseWith(c, waiting.error().message);
    for (const UnitRecord& u : waiting.value())
        if (u.result == filter.state &&
            (filter.startedBefore.empty() || u.started < filter.startedBefore))
            filter.ids.push_back(u.id);
    // No match is not a failure: the command exits 0 and gives the reason (state, station, time as
    // typed) on standard error only.
    if (filter.ids.empty()) {
        const std::string station =
            a.station.empty() ? "" : std::string(" by station ") + Printable(a.station);
        const std::string before = a.before.empty() ? "" : " started before " + a.before;
        std::fprintf(c.err, "imgdl: no unit is left %s%s%s\n", a.state.c_str(), station.c_str(),
                     before.c_str());
        return kExitOk;
    }
    // settleAll returns the rows it actually decided. An id missing from that list changed between
    // the read above and this write.
    const auto settled = ledger.settleAll(filter, as, a.note, {});
    if (!settled.ok()) return RefuseWith(c, settled.error().message);
    for (const UnitRecord& u : settled.value()) PrintUnit(u, a.json, c.out);
    // Any undecided id turns the exit into kExitRefused, but only after every decided unit has
    // been printed.
    int exit = kExitOk;
    for (const std::int64_t id : filter.ids) {
        const auto& done = settled.value();
        // Each picked id is searched for linearly among the decided rows.
        if (std::any_of(done.begin(), done.end(), [id](const UnitRecord& u) { return u.id == id; }))
            continue;
        // The row is read again to say what it became. If that read fails or finds no row, the
        // unit is still named, just without its new state.
        const auto now = ledger.unitById(id);
        const bool known = now.ok() && now.value();
        // A unit without numbers has no MAC to show, so it is named by its row id.
        const std::string unit = known && now.value()->numbered ? FormatMac48(now.value()->mac)
                                                                : "row " + std::to_string(id);
        std::fprintf(
            c.err, "imgdl: unit %s changed meanwhile%s: left as it is\n", unit.c_str(),
            known ? (", it is now " + std::string(UnitResultName(now.value()->result))).c_str()
                  : "");
        exit = kExitRefused;
    }
    return exit;
}

// Without a MAC: the units waiting for a person's decision. With one: the decision.
int Settle(Ledger& ledger, const LedgerArgs& a, const Console& c) {
    // --all is handled first; CheckSettle has already rejected it when a MAC is also given.
    if (a.all) return SettleAll(ledger, a, c);
    // Without a MAC, the whole ledger is read and only allocated and uncertain rows are printed.
    // Nothing is changed, and when there are none nothing is printed and the exit is 0.
    if (a.mac.empty()) {
        const auto result = ledger.list();
        if (!result.ok()) return RefuseWith(c, result.error().message);
        for (const UnitRecord& u : result.value()) {
            if (u.result != UnitResult::Allocated && u.result != UnitResult::Uncertain) continue;
            PrintUnit(u, a.json, c.out);
        }
        return kExitOk;
    }
    const auto mac = ParseMac48(a.mac);
    // The MAC is parsed before the ledger is written. Text that ParseMac48 cannot read is refused
    // with exit 2, not reported as a usage error.
    if (!mac) return RefuseWith(c, "'" + Printable(a.mac) + "' is not a MAC address");
    // A failed LedgerError, including one for a unit already decided by someone else, becomes the
    // refusal with its own message.
    if (const LedgerError e = ledger.settle(*mac, SettleAsNamed(a.as), a.note, {}); e.failed())
        return RefuseWith(c, e.message);
    // The confirmation shows the MAC in FormatMac48 form followed by --as exactly as typed.
    std::fprintf(c.out, "%s %s\n", FormatMac48(*mac).c_str(), a.as.c_str());
    return kExitOk;
}

// Opens the ledger, the default one when none was given, and runs `command` on it.
int WithLedger(const LedgerArgs& a, const Console& c,
               int (*command)(Ledger&, const LedgerArgs&, const Console&)) {
    // This works on a copy, so the default path can be filled in without touching the bound
    // arguments. The command then sees the location that was actually opened, which is what
    // ShownLocation prints.
    LedgerArgs args = a;
    if (args.location.empty()) args.location = DefaultLedgerPath();
    auto opened = OpenLedger(args.location);
    if (!opened.ok()) return RefuseWith(c, opened.error().message);
    // The ledger is held by opened for the whole run of the command.
    return command(*opened.value(), args, c);
}

// A decision names one unit or, with --all, a state and optionally a station and a time.
void CheckSettle(const LedgerArgs& a) {
    // With --all, --as, --state and --note are required and no MAC may be given. --before, if
    // present, must parse, which SettleAll relies on when it dereferences ParseIsoTime.
    if (a.all) {
        if (!a.mac.empty()) UsageError("--all decides every unit of a state, not one MAC");
        if (a.as.empty() || a.state.empty() || a.note.empty())
            UsageError("settling every unit of a state needs --as, --state and --note");
        if (!a.before.empty() && !ParseIsoTime(a.before))
            UsageError(
                "--before must be a time with its offset, as 2026-12-11T10:00:00+01:00, "
                "got '" +
                Printable(a.before) + "'");
        return;
    }
    // Outside --all these three options select nothing, so they are rejected rather than silently
    // ignored.
    if (!a.state.empty() || !a.station.empty() || !a.before.empty())
        UsageError("--state, --station and --before choose units for --all");
    if (!a.mac.empty() && (a.as.empty() || a.note.empty()))
        UsageError("settling a unit needs --as and --note");
    // --as without a MAC would decide nothing. A bare settle, with neither, is the listing.
    if (a.mac.empty() && !a.as.empty()) UsageError("--as needs the unit's MAC, or --all");
}

// Every ledger leaf takes --ledger. Once parsed, it runs the optional check and then WithLedger
// with its command. The lambda holds a copy of the shared_ptr, so the arguments CLI11 writes into
// outlive this function.
CLI::App& AddLedgerLeaf(CLI::App& ledger, const std::string& name, Action& chosen,
                        int (*command)(Ledger&, const LedgerArgs&, const Console&),
                        const std::shared_ptr<LedgerArgs>& a,
                        std::function<void()> check = nullptr) {
    CLI::App& leaf = AddLeaf(ledger, name);
    AddLedgerOption(leaf, a->location);
    OnParsed(leaf, chosen, std::move(check),
             [a, command](const Console& c) { return WithLedger(*a, c, command); });
    return leaf;
}

}  // namespace

void AddLedgerCommands(CLI::App& main, Action& chosen) {
    CLI::App& ledger = AddGroup(main, "ledger", kLedgerUsage);
    // Each subcommand has its own LedgerArgs, so one leaf's options cannot carry over into
    // another's.
    auto init = std::make_shared<LedgerArgs>();
    CLI::App& initLeaf = AddLedgerLeaf(ledger, "init", chosen, Init, init);
    // The range is checked by the ledger: a bad one is refused (exit 2), not a usage error.
    initLeaf.add_option("--mac-first", init->macFirst)->required()->type_name("HEX12");
    initLeaf.add_option("--mac-last", init->macLast)->required()->type_name("HEX12");
    initLeaf.add_option("--serial-first", init->serialFirst)->required()->type_name("N");

    auto status = std::make_shared<LedgerArgs>();
    AddLedgerLeaf(ledger, "status", chosen, Status, status).add_flag("--json", status->json);

    auto list = std::make_shared<LedgerArgs>();
    CLI::App& listLeaf = AddLedgerLeaf(ledger, "list", chosen, List, list);
    CLI::Option* csv = listLeaf.add_flag("--csv", list->csv);
    // excludes makes CLI11 reject --csv together with --json as a parse error.
    listLeaf.add_flag("--json", list->json)->excludes(csv);

    auto settle = std::make_shared<LedgerArgs>();
    // CheckSettle is the leaf's check, so invalid option combinations are reported through
    // UsageError.
    CLI::App& settleLeaf =
        AddLedgerLeaf(ledger, "settle", chosen, Settle, settle, [settle] { CheckSettle(*settle); });
    // The MAC is positional and optional; left empty, settle lists the waiting units.
    settleLeaf.add_option("MAC", settle->mac);
    // IsMember limits --as to three names, which SettleAsNamed relies on.
    settleLeaf.add_option("--as", settle->as)
        ->check(CLI::IsMember({"done", "void", "released"}))
        ->type_name("done|void|released");
    settleLeaf.add_option("--note", settle->note)->type_name("TEXT");
    settleLeaf.add_flag("--json", settle->json);
    settleLeaf.add_flag("--all", settle->all);
    // IsMember does the same for --state, which SettleAll maps by name.
    settleLeaf.add_option("--state", settle->state)
        ->check(CLI::IsMember({"allocated", "uncertain"}))
        ->type_name("allocated|uncertain");
    settleLeaf.add_option("--station", settle->station)->type_name("S");
    settleLeaf.add_option("--before", settle->before)->type_name("T");

    // label and report join the same ledger group from their own files.
    AddLabelCommand(ledger, chosen);
    AddLedgerReportCommand(ledger, chosen);
}

}  // namespace imgdl::cli
