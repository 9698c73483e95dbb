/*
 * Makes a unit's label again from its ledger row through MakeLabels. Also names label files and
 * describes outputs for messages.
 */
#include "labels/LabelReprint.h"

#include <filesystem>

#include "common/Mac48.h"
#include "labels/LabelData.h"

namespace imgdl::labels {

std::string LabelFileName(const std::string& folder, std::uint64_t mac) {
    const std::string name = std::string("label-").append(FormatMac48(mac)).append(".pdf");
    // An empty folder gives a bare name, which is then relative to the working directory.
    return folder.empty() ? name : (std::filesystem::path(folder) / name).string();
}

std::string DescribeOutput(const LabelOutput& output) {
    if (output.printer.empty()) return output.file;
    const std::string printer = "printer " + output.printer;
    return output.file.empty() ? printer : output.file + ", " + printer;
}

Result<std::string> ReprintLabel(ledger::Ledger& ledger, std::uint64_t mac,
                                 const LabelPlace& place) {
    if (place.folder.empty() && place.printer.empty())
        return Failure{"the station has no label folder or printer"};
    const auto found = ledger.unitHolding(mac);
    if (!found.ok()) return Failure{found.error().message};
    const auto& unit = found.value();
    // Only a unit that is present, numbered and Done gets a label; MakeLabels then counts the
    // print.
    if (!unit || !unit->numbered || unit->result != ledger::UnitResult::Done)
        return Failure{"the ledger holds no done unit of that MAC"};
    // The printer is always passed on, empty or not. A file is set only when there is a folder,
    // and it is named by LabelFileName. The REPRINT mark comes from the print count in the row as
    // read here.
    LabelOutput output{{}, place.printer};
    if (!place.folder.empty()) output.file = LabelFileName(place.folder, mac);
    if (const Status made =
            MakeLabels(ledger, {*unit}, {LabelFor(*unit, false)}, place.layout, output);
        !made.ok())
        return made.error();
    return DescribeOutput(output);
}

}  // namespace imgdl::labels
