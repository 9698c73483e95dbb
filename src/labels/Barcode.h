#pragma once
// Barcodes from libzint, as dark rectangles on a grid of modules, so that any surface can
// draw them at a whole number of dots per module.
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace imgdl::labels {

enum class Symbology { Code128, Qr };

struct ModuleRect {
    double x, y, width, height;  // in modules, from the symbol's top left
};

struct BarcodeShape {
    int modulesWide = 0;
    int modulesHigh = 0;  // 1 for a linear code: its bars span its whole height
    std::vector<ModuleRect> dark;
};

// Without quiet zones or human-readable text: the label places those itself. Refused in
// libzint's own words.
Result<BarcodeShape> EncodeBarcode(Symbology symbology, std::string_view data);

// The quiet zone each side, in modules, that a reader needs.
int QuietModules(Symbology symbology);

}  // namespace imgdl::labels
