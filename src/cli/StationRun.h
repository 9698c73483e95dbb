#pragma once
// imgdl station once its line has parsed: the station file with the options over it,
// then either --save, or every port provisioning the units plugged into it, one after the
// other, until a signal or --once N.
#include <set>
#include <string>

#include "Commands.h"
#include "station/StationSetup.h"

namespace imgdl::cli {

struct StationArgs {
    std::string file;                          // the station file; empty when none
    station::StationSetup options;             // what the options said
    std::set<std::string, std::less<>> given;  // the settings the line gave, by name
};

int RunStation(const StationArgs& args, const Console& c);

}  // namespace imgdl::cli
