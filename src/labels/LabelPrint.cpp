/*
 * Sends a PDF to a named printer through the CUPS scheduler that libcups is set up for. ConnectFor
 * opens an HTTP connection to that scheduler and asks it for the printer, so CheckPrinter and
 * PrintPdf both fail early with a readable reason when either is missing. PrintPdf then creates a
 * job with the label's size as its media option, streams the whole PDF as the job's one document
 * and closes it. The connection and the option list are freed by their deleters on every return
 * path.
 */
#include "labels/LabelPrint.h"

#include <cups/cups.h>

#include <cstdio>
#include <memory>

namespace imgdl::labels {
namespace {

struct HttpDeleter {
    void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpDeleter>;

// Carries the option count because cupsFreeOptions needs it together with the array.
struct OptionsDeleter {
    int count = 0;
    void operator()(cups_option_t* options) const { cupsFreeOptions(count, options); }
};

// Reads libcups' last error, so it has to be called right after the call that failed and before
// another one replaces it.
Failure LastError(const std::string& printer) {
    return Failure{"printer " + printer + ": " + cupsLastErrorString()};
}

// Seconds a print scheduler has for each answer.
constexpr double kAnswerWithin = 15;

// "Custom.60x30mm": the size in the form IPP's media names take.
std::string MediaName(double widthMm, double heightMm) {
    // %g drops trailing zeros: 60 and 30 give "Custom.60x30mm", and 62.5 and 30 give
    // "Custom.62.5x30mm".
    char text[64];
    std::snprintf(text, sizeof text, "Custom.%gx%gmm", widthMm, heightMm);
    return text;
}

// The scheduler's connection, once it has said that it knows `printer`.
Result<Connection> ConnectFor(const std::string& printer) {
    // A blocking connection that gives up on connecting after 10000 ms.
    Connection http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                 10000, nullptr));
    if (!http) return Failure{"no print scheduler answers at " + std::string(cupsServer())};
    // A scheduler that took the connection and then says nothing ends the label, not the
    // program that waits for it.
    httpSetTimeout(http.get(), kAnswerWithin, nullptr, nullptr);
    cups_dest_t* dest = cupsGetNamedDest(http.get(), printer.c_str(), nullptr);
    if (!dest)
        return Failure{"no printer named '" + printer + "' at " + cupsServer() +
                       " (lpstat -p lists them)"};
    cupsFreeDests(1, dest);
    return http;
}

}  // namespace

Status CheckPrinter(const std::string& printer) {
    const auto http = ConnectFor(printer);
    if (!http.ok()) return http.error();
    return {};
}

Result<int> PrintPdf(const std::string& printer, const std::string& title, std::string_view pdf,
                     double widthMm, double heightMm) {
    auto connected = ConnectFor(printer);
    if (!connected.ok()) return connected.error();
    const Connection http = std::move(connected).value();
    cups_option_t* raw = nullptr;
    // cupsAddOption allocates the array into raw and returns the new count, which is 1 here.
    const int count = cupsAddOption("media", MediaName(widthMm, heightMm).c_str(), 0, &raw);
    const std::unique_ptr<cups_option_t, OptionsDeleter> options(raw, OptionsDeleter{count});
    const int job = cupsCreateJob(http.get(), printer.c_str(), title.c_str(), count, options.get());
    if (job == 0) return LastError(printer);
    if (cupsStartDocument(http.get(), printer.c_str(), job, title.c_str(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE)
        return LastError(printer);
    if (cupsWriteRequestData(http.get(), pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE) {
        cupsFinishDocument(http.get(), printer.c_str());
        return LastError(printer);
    }
    if (cupsFinishDocument(http.get(), printer.c_str()) != IPP_STATUS_OK) return LastError(printer);
    return job;
}

}  // namespace imgdl::labels
