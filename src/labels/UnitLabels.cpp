/*
 * Turns a ledger row into label content and sends rendered labels to a file, a printer or both.
 * Each unit's label is counted in the ledger only after every output has gone out.
 */
#include "labels/UnitLabels.h"

#include <ctime>

#include "common/Mac48.h"
#include "common/UtcTime.h"
#include "common/WriteFileWhole.h"
#include "labels/LabelPrint.h"
#include "labels/LabelRender.h"
#include "ledger/MacRange.h"

namespace imgdl::labels {
namespace {

// The local date of a ledger time, "2026-12-10"; the text itself when it does not parse.
std::string LocalDate(const std::string& utc) {
    const auto time = ParseUtcText(utc);
    // Falls back to the first 10 characters, or to the whole text if it is shorter.
    if (!time) return utc.substr(0, 10);
    const std::time_t t = std::chrono::system_clock::to_time_t(*time);
    std::tm local{};
    // Converted in the machine's local zone, so a late UTC time can fall on the next day: 23:30
    // UTC is 01:30 the next day at UTC+2.
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace

LabelData LabelFor(const ledger::UnitRecord& unit, bool notDone) {
    LabelData label;
    label.mac = unit.mac;
    label.serial = unit.serial;
    label.version = unit.imageVersion;
    label.date = LocalDate(unit.ended.empty() ? unit.started : unit.ended);
    // labelPrints counts the labels already made, so the first label has no mark and the second
    // says "REPRINT 1". With notDone as well, the mark reads "REPRINT 1, NOT DONE: " followed by
    // the result's name.
    if (unit.labelPrints > 0) label.mark = "REPRINT " + std::to_string(unit.labelPrints);
    if (notDone) {
        if (!label.mark.empty()) label.mark += ", ";
        label.mark += "NOT DONE: " + std::string(ledger::UnitResultName(unit.result));
    }
    return label;
}

Status MakeLabels(ledger::Ledger& ledger, const std::vector<ledger::UnitRecord>& units,
                  const std::vector<LabelData>& content, const LabelLayout& layout,
                  const LabelOutput& output) {
    if (!output.file.empty()) {
        const auto format = LabelFormatOf(output.file);
        if (!format) return Failure{output.file + ": not a .pdf, .png or .svg file"};
        const auto rendered = RenderLabels(content, layout, *format);
        if (!rendered.ok()) return rendered.error();
        // Labels go to a folder the line shares: no name there is followed or waited on.
        if (const auto written =
                WriteFileWhole(output.file, rendered.value(), WritePolicy::SharedFolder);
            !written.ok())
            return Failure{written.error().message};
    }
    if (!output.printer.empty()) {
        // The printer always gets a PDF, rendered again even when the file above was a PDF too.
        const auto rendered = RenderLabels(content, layout, LabelFormat::Pdf);
        if (!rendered.ok()) return rendered.error();
        // content cannot be empty here, because RenderLabels refuses an empty list. Three labels
        // give "label X and 2 more".
        const std::string title =
            "label " + FormatMac48(content.front().mac) +
            (content.size() > 1 ? " and " + std::to_string(content.size() - 1) + " more" : "");
        const auto printed =
            PrintPdf(output.printer, title, rendered.value(), layout.widthMm, layout.heightMm);
        if (!printed.ok()) return printed.error();
    }
    // Reached only when every output succeeded. If the print fails after the file was written, the
    // file stays but nothing is counted.
    for (const ledger::UnitRecord& unit : units)
        if (auto counted = ledger.countLabelPrint(unit.id); !counted.ok())
            return Failure{"the label is out, but the ledger did not count it: " +
                           counted.error().message};
    return {};
}

}  // namespace imgdl::labels
