#pragma once
// Sends a rendered PDF to a CUPS printer: any label printer with a CUPS driver. The
// scheduler is the one libcups finds (CUPS_SERVER, ~/.cups/client.conf, the system's).
#include <string>
#include <string_view>
#include "common/Result.h"

namespace imgdl::labels {

// Ok when the scheduler answers and knows `printer`; why not otherwise. Nothing printed.
Status CheckPrinter(const std::string& printer);

// The job's id once the scheduler has taken the whole document. The media is asked for
// as the label's size, so that the driver feeds and cuts labels, not sheets. Refused in the
// scheduler's own words.
Result<int> PrintPdf(const std::string& printer, const std::string& title, std::string_view pdf,
                     double widthMm, double heightMm);

}  // namespace imgdl::labels
