#pragma once
// A line's set-up in one file a person can read, copy to every bench and edit: the ports,
// the recipe, the image and its pinned SHA-256, the ledger (never a password: those stay
// in ~/.pgpass), the timings and the labels. The keys are the station settings' table
// (StationSettings.h); paths below the file's folder are written relative to it.
//
//     # bench 3 of line 1
//     recipe = integrated
//     image = firmware/4.12.7.bin
//     image-sha256 = 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//     ledger = postgresql://station@dbhost/line1
//     settle = 20
//     gone-after = 3
//     label-print = "Line #2"
//     port = p1=192.168.0.1%enx1
//     port = p2=192.168.0.1%enx2
#include <string>
#include <string_view>

#include "common/Result.h"
#include "station/StationConfig.h"

namespace imgdl::station {

struct StationFile {
    StationConfig config;
    std::string imageSha256;   // lower-case hex; empty when the file pins none
    std::string imageVersion;  // the pinned image's version, "4.12.7"; empty: not known
    std::string labelLayout;   // the layout file's path, when one is named
};

// What is wrong with a station file, or with a set-up that cannot be written as one.
struct StationFileError {
    std::string path;
    int line = 0;         // 0: not one line's (the file cannot be read, or written)
    std::string key;      // the setting at fault; empty when none is
    std::string message;  // what is wrong, the key named, without the file and line

    // "PATH:LINE: message", as a person looks the line up; "message" when no line is.
    std::string text() const;
};

// `path` names the file in errors and anchors its relative paths.
using StationFileResult = Result<StationFile, StationFileError>;

StationFileResult ParseStationFile(std::string_view text, const std::string& path);
StationFileResult ReadStationFile(const std::string& path);
// The text of a file at `path` that reads back as `file`; refused, the key named, when a
// value cannot be written so (a line break in it; a ledger a file never keeps: a URI with
// a password in any form, or a key=value string).
Result<std::string, StationFileError> FormatStationFile(const StationFile& file,
                                                        const std::string& path);

}  // namespace imgdl::station
