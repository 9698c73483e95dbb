#pragma once
// A unit's label made again, as the station makes it, from the unit's ledger row found by
// the ledger's own lookup; the ledger counts it, so it says "REPRINT n". Also the one name
// a unit's label file has in a label folder, and how a label's destination is told.
#include <cstdint>
#include <string>

#include "labels/LabelLayout.h"
#include "labels/UnitLabels.h"
#include "ledger/Ledger.h"

namespace imgdl::labels {

// "FOLDER/label-0012AB3456CD.pdf"; "label-0012AB3456CD.pdf" when the folder is empty.
std::string LabelFileName(const std::string& folder, std::uint64_t mac);

// "FILE", "printer P" or "FILE, printer P".
std::string DescribeOutput(const LabelOutput& output);

// Where a station's labels go.
struct LabelPlace {
    std::string folder;  // LabelFileName in it
    std::string printer;
    LabelLayout layout;
};

// The label of the done unit that holds `mac`, made again into `place`: DescribeOutput of
// where it went, or why there is none.
Result<std::string> ReprintLabel(ledger::Ledger& ledger, std::uint64_t mac,
                                 const LabelPlace& place);

}  // namespace imgdl::labels
