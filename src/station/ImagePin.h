#pragma once
// A station file pins its image by SHA-256: a file changed in place since the set-up was
// saved is refused, so a line never sends an image nobody chose.
#include <string>

#include "station/StationFile.h"
#include "units/ImageSnapshot.h"

namespace imgdl::station {

// Why the image read is not the one the file pins, with what a person can do about it;
// empty when it is, or the file pins none.
std::string ImagePinMismatch(const StationFile& file, const units::ImageSnapshot& image);

}  // namespace imgdl::station
