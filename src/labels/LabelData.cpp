/*
 * Builds a label's QR text from its MAC and serial.
 */
#include "labels/LabelData.h"

#include "common/Mac48.h"

namespace imgdl::labels {

std::string QrText(const LabelData& label) {
    return "MAC=" + FormatMac48(label.mac) + ";SN=" + std::to_string(label.serial);
}

}  // namespace imgdl::labels
