#pragma once
// A station file pins its image by SHA-256: a file changed in place since the set-up was
// saved is refused, so a line never sends an image nobody chose.
#include "common/Result.h"
#include "station/StationFile.h"
#include "units/ImageSnapshot.h"

namespace imgdl::station {

// Ok when the image read is the one the file pins, or the file pins none; refused
// otherwise, with what a person can do about it.
Status CheckImagePin(const StationFile& file, const units::ImageSnapshot& image);

}  // namespace imgdl::station
