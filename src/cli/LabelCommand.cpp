// imgdl ledger label: the label of one unit (by MAC or serial) or of every unit done since
// a time, written to a file or sent to a printer.
#include "LabelCommand.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "CliArgs.h"
#include "CommandLine.h"
#include "CommandSupport.h"
#include "CommonOptions.h"
#include "common/UtcTime.h"
#include "labels/LabelRender.h"
#include "labels/LabelReprint.h"
#include "labels/UnitLabels.h"
#include "ledger/MacRange.h"

namespace imgdl::cli {
namespace {

using namespace imgdl::ledger;
using labels::LabelOutput;

// Shares its value with kExitSession, but here it means the label's file or printer failed after
// the units were found.
constexpr int kExitOutputFailed = 3;  // the label could not be written or printed

// CheckLine requires that exactly one of mac, serial and since is set. An empty output file
// together with an empty printer means one PDF per unit.
struct LabelArgs {
    std::string location;
    std::string mac, serial, since;
    std::string layoutFile;
    LabelOutput output;
    bool force = false;
};

// The whole text must be a decimal uint32. Empty text, a sign, trailing characters or "4294967296"
// give nothing.
std::optional<std::uint32_t> ParseSerial(const std::string& text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The units the command line asks for, found by the ledger's own lookups, or a refusal.
Result<std::vector<UnitRecord>> ChooseUnits(Ledger& ledger, const LabelArgs& a) {
    // Dereferencing here relies on CheckLine having already accepted the --since text.
    if (!a.since.empty()) {
        const WallTime since = *ParseIsoTime(a.since);
        // The ledger's rows are filtered again. A unit is kept only if it is done, numbered, and
        // has an ended time that parses and is not before since. A row whose ended text does not
        // parse is dropped.
        auto rows = ledger.listSince(UtcText(since));
        if (!rows.ok()) return Failure{rows.error().message};
        std::vector<UnitRecord> done;
        for (const UnitRecord& u : rows.value())
            if (u.result == UnitResult::Done && u.numbered)  // a label shows the numbers
                if (const auto ended = ParseUtcText(u.ended); ended && *ended >= since)
                    done.push_back(u);
        return done;
    }
    // Only one of MAC or serial is set here, and CheckLine has already checked that it parses, so
    // both dereferences rely on that.
    const bool byMac = !a.mac.empty();
    const std::string named =
        byMac ? "MAC " + FormatMac48(*ParseMac48(a.mac)) : "serial " + a.serial;
    const auto found = byMac ? ledger.unitHolding(*ParseMac48(a.mac))
                             : ledger.unitHoldingSerial(*ParseSerial(a.serial));
    if (!found.ok()) return Failure{found.error().message};
    const std::optional<UnitRecord>& unit = found.value();
    // A missing unit and an unnumbered unit give the same refusal, because a label needs the
    // numbers.
    if (!unit || !unit->numbered) return Failure{"no unit holds " + named};
    if (unit->result != UnitResult::Done && !a.force)
        return Failure{"unit " + FormatMac48(unit->mac) + " is " +
                       std::string(UnitResultName(unit->result)) +
                       ", not done: no label (--force makes one marked NOT DONE)"};
    return std::vector<UnitRecord>{*unit};
}

// The layout file is read before the ledger lookup, so a bad layout is refused without any query.
// Without a layout file, the default LabelLayout is used.
int Label(Ledger& ledger, const LabelArgs& a, const Console& c) {
    labels::LabelLayout layout;
    if (!a.layoutFile.empty()) {
        auto read = labels::ReadLabelLayout(a.layoutFile);
        if (!read.ok()) return RefuseWith(c, read.error().message);
        layout = std::move(read).value();
    }
    const auto chosen = ChooseUnits(ledger, a);
    if (!chosen.ok()) return RefuseWith(c, chosen.error().message);
    const std::vector<UnitRecord>& units = chosen.value();
    // Only the --since branch can reach this, because the single-unit branch returns one unit or a
    // failure.
    if (units.empty()) {
        std::fprintf(c.err, "imgdl: no unit was done since %s\n", a.since.c_str());
        return kExitOk;
    }
    // Without a destination every unit gets its own PDF here.
    const bool ownFiles = a.output.file.empty() && a.output.printer.empty();
    // For example, three units with neither --out nor --print make three batches, each written to
    // a file named after its MAC. With --out all.pdf, all three go to MakeLabels in a single call.
    const std::size_t batches = ownFiles ? units.size() : 1;
    for (std::size_t b = 0; b < batches; ++b) {
        const std::vector<UnitRecord> batch = ownFiles ? std::vector<UnitRecord>{units[b]} : units;
        std::vector<labels::LabelData> content;
        for (const UnitRecord& u : batch)
            content.push_back(labels::LabelFor(u, u.result != UnitResult::Done));
        LabelOutput output = a.output;
        if (ownFiles) output.file = labels::LabelFileName({}, batch.front().mac);
        // A failure stops the loop at once. Earlier batches have already been made and their lines
        // printed.
        if (const Status made = labels::MakeLabels(ledger, batch, content, layout, output);
            !made.ok()) {
            std::fprintf(c.err, "imgdl: %s\n", Printable(made.error().message).c_str());
            return kExitOutputFailed;
        }
        // One line per label, whatever the path or the printer's name holds.
        for (const UnitRecord& u : batch) {
            std::string where = Printable(output.file);
            if (!output.printer.empty())
                where +=
                    std::string(where.empty() ? "" : " ") + "printer " + Printable(output.printer);
            // Each line gives the MAC, the serial, then the file, "printer NAME", or both
            // separated by a space.
            std::fprintf(c.out, "%s %u %s\n", FormatMac48(u.mac).c_str(), u.serial, where.c_str());
        }
    }
    return kExitOk;
}

void CheckLine(const LabelArgs& a) {
    // The booleans add up as integers, so naming two selectors, or none, gives a count other than
    // 1.
    const int chosen = !a.mac.empty() + !a.serial.empty() + !a.since.empty();
    if (chosen != 1) UsageError("name one unit by MAC or --serial N, or a batch with --since T");
    if (!a.mac.empty() && !ParseMac48(a.mac))
        UsageError("'" + Printable(a.mac) + "' is not a MAC address (twelve hex digits)");
    if (!a.serial.empty() && !ParseSerial(a.serial))
        UsageError("--serial must be a serial number, got '" + Printable(a.serial) + "'");
    if (!a.since.empty() && !ParseIsoTime(a.since))
        UsageError("--since must be a time with its offset, as 2026-12-10T06:00:00+01:00, got '" +
                   Printable(a.since) + "'");
    if (!a.since.empty() && a.force) UsageError("--force is for one unit, not a batch");
    if (!a.output.file.empty()) {
        const auto format = labels::LabelFormatOf(a.output.file);
        if (!format) UsageError("--out must name a .pdf, .png or .svg file");
        // A batch is written as one file, so only a PDF is accepted for --since.
        if (!a.since.empty() && *format != labels::LabelFormat::Pdf)
            UsageError("a batch goes into one PDF: --out must name a .pdf file");
    }
}

}  // namespace

void AddLabelCommand(CLI::App& ledger, Action& chosen) {
    // The arguments are held in a shared_ptr so that the option bindings and both callbacks share
    // them after this returns.
    auto a = std::make_shared<LabelArgs>();
    CLI::App& leaf = AddLeaf(ledger, "label");
    AddLedgerOption(leaf, a->location);
    leaf.add_option("MAC", a->mac);
    leaf.add_option("--serial", a->serial)->type_name("N");
    leaf.add_option("--since", a->since)->type_name("T");
    leaf.add_option("--out", a->output.file)->type_name("FILE");
    leaf.add_option("--print", a->output.printer)->type_name("PRINTER");
    leaf.add_option("--layout", a->layoutFile)->type_name("FILE");
    leaf.add_flag("--force", a->force);
    OnParsed(
        leaf, chosen, [a] { CheckLine(*a); },
        [a](const Console& c) {
            // A copy is taken so that filling in the default ledger path leaves the shared
            // arguments untouched.
            LabelArgs args = *a;
            if (args.location.empty()) args.location = DefaultLedgerPath();
            auto opened = OpenLedger(args.location);
            if (!opened.ok()) return RefuseWith(c, opened.error().message);
            return Label(*opened.value(), args, c);
        });
}

}  // namespace imgdl::cli
