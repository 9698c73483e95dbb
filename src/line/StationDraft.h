#pragma once
// A station file as its editing form holds it: text as a person types it, read by the
// reader of the station's settings table, as imgdl station reads its file, so that what
// the form saves is what every bench runs. No widgets: the form is a view of this.
#include <map>
#include <string>
#include <vector>

#include "station/StationFile.h"

namespace imgdl::line {

struct PortDraft {
    std::string name;
    std::string address;    // "A.B.C.D" or "A.B.C.D:PORT"
    std::string interface;  // may be empty
};

struct StationDraft {
    std::vector<PortDraft> ports;
    // The form's other fields by their setting's name (recipe, image, ledger, settle,
    // gone-after), as a station file writes them: relative paths from the file's folder;
    // an empty ledger is this machine's default one.
    std::map<std::string, std::string, std::less<>> fields;
};

// The draft of what `file` (read from `path`) holds.
StationDraft DraftOf(const station::StationFile& file, const std::string& path);

// The station file `draft` makes for `path`, keeping from `base` what the form does not
// show (retries, timeouts, labels), the image's SHA-256 pinned; or every problem found,
// one sentence each.
using Problems = std::vector<std::string>;
Result<station::StationFile, Problems> FileOf(const StationDraft& draft,
                                              const station::StationFile& base,
                                              const std::string& path);

// Writes `file` to `path` whole or not at all; refused with why not.
Status SaveStationFile(const station::StationFile& file, const std::string& path);

}  // namespace imgdl::line
