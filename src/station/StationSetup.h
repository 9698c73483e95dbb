#pragma once
// Everything imgdl station is set up with: what a station file holds, and what only its
// command line says. Each field is filled by one row of the settings table.
#include <string>

#include "station/StationFile.h"

namespace imgdl::station {

struct StationSetup {
    StationFile file;
    int once = 0;                   // end after this many units have ended; 0: at a signal
    bool provisionPresent = false;  // units that answer at the start are taken as new
    bool json = false;              // JSON lines even on a terminal
    std::string save;               // write the set-up as a station file there, and end
};

}  // namespace imgdl::station
