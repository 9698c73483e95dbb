/*
 * Compares the SHA-256 of the image that was read with the one the station file records, and
 * builds a refusal naming both versions when they differ.
 */
#include "station/ImagePin.h"

#include "common/PrintableText.h"

namespace imgdl::station {

Status CheckImagePin(const StationFile& file, const units::ImageSnapshot& image) {
    // An empty pin in the file accepts any image.
    if (file.imageSha256.empty() || image.sha256 == file.imageSha256) return {};
    const auto version = [](const std::string& text) {
        // Both version texts go through this, so neither can come out empty in the message.
        return text.empty() ? std::string("unknown") : Printable(text);
    };
    return Failure{
        Printable(file.config.image) + " is not the image the station file pins: it is version " +
        version(image.versionText) + " (SHA-256 " + image.sha256 + "), the file pins version " +
        version(file.imageVersion) + " (SHA-256 " + file.imageSha256 +
        "). Put the pinned image back, or save the set-up again to pin this one."};
}

}  // namespace imgdl::station
