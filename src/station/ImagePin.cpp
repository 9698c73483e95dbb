#include "station/ImagePin.h"

#include "common/PrintableText.h"

namespace imgdl::station {

Status CheckImagePin(const StationFile& file, const units::ImageSnapshot& image) {
    if (file.imageSha256.empty() || image.sha256 == file.imageSha256) return {};
    const std::string version =
        image.versionText.empty() ? std::string() : " (version " + image.versionText + ")";
    return Failure{Printable(file.config.image) +
                   " is not the image the station file pins: its SHA-256 is " + image.sha256 +
                   version + ", the file's " + file.imageSha256 +
                   ". Put the pinned image back, or save the set-up again to pin this one."};
}

}  // namespace imgdl::station
