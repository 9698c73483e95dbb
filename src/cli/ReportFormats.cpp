/*
 * Turns a ShiftReport into the report command's JSON object and CSV text. Both walk the same
 * scopes: the whole window, each station with its ports, and each hour. FiguresJson and
 * FigureFields give one scope's figures in each form, and a missing time becomes null in JSON and
 * an empty cell in CSV. The CSV's cause columns come from the total's causes, so every row, hours
 * included, has the same number of cells as the header.
 */
#include "ReportFormats.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/CsvText.h"

namespace imgdl::cli {
namespace {

using nlohmann::json;
using report::FormatLocalTime;
using report::ShiftFigures;

// An empty optional becomes JSON null rather than 0, so "no unit done" is not mistaken for a
// zero-second median.
json OrNull(const std::optional<double>& value) {
    return value ? json(*value) : json(nullptr);
}

// The keys are merged straight into a scope's object by update. A key added here that matched
// "station", "port", "since" or similar would overwrite that field.
json FiguresJson(const ShiftFigures& f) {
    return {{"done", f.done},
            {"uncertain", f.uncertain},
            {"void", f.voided},
            {"released", f.released},
            {"open", f.open},
            {"toSettle", f.toSettle},
            {"unitsPerHour", f.unitsPerHour},
            {"medianSeconds", OrNull(f.medianSeconds)},
            {"slowestSeconds", f.slowestSeconds ? json(*f.slowestSeconds) : json(nullptr)},
            {"failures", f.failures},
            {"failuresByCause", f.failuresByCause}};
}

// Fixed decimals, no exponent: Fixed(7.5, 2) gives "7.50" and Fixed(90, 1) gives "90.0".
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The figures' columns, causes last, in the order of `causes`.
std::vector<std::string> FigureFields(const ShiftFigures& f,
                                      const std::vector<std::string>& causes) {
    // These ten cells must stay in the same order as the header's names from "done" to "failures".
    // ShiftReportCsv writes the header separately, and nothing ties the two lists together.
    std::vector<std::string> fields = {std::to_string(f.done),
                                       std::to_string(f.uncertain),
                                       std::to_string(f.voided),
                                       std::to_string(f.released),
                                       std::to_string(f.open),
                                       std::to_string(f.toSettle),
                                       Fixed(f.unitsPerHour, 2),
                                       f.medianSeconds ? Fixed(*f.medianSeconds, 1) : "",
                                       f.slowestSeconds ? std::to_string(*f.slowestSeconds) : "",
                                       std::to_string(f.failures)};
    // A cause that this scope never had is written as 0, not left blank. With causes {refused,
    // timeout}, a station with two refusals gets "2","0".
    for (const std::string& cause : causes) {
        const auto found = f.failuresByCause.find(cause);
        fields.push_back(std::to_string(found == f.failuresByCause.end() ? 0 : found->second));
    }
    return fields;
}

// When the name is not in the header, the result is header.size(). It is only called with names
// that the header always holds.
std::size_t ColumnOf(const std::vector<std::string>& header, std::string_view name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

// Takes head by value and appends to it, so the caller's braced list is built and extended without
// a separate copy.
std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

json ShiftReportJson(const report::ShiftReport& r) {
    json doc = {{"since", FormatLocalTime(r.since)},
                {"until", FormatLocalTime(r.until)},
                {"windowHours", static_cast<double>(r.until - r.since) / report::kSecondsPerHour},
                {"station", r.station.empty() ? json(nullptr) : json(r.station)}};
    // The total's figures sit at the top level beside since, until and station, not under a key of
    // their own.
    doc.update(FiguresJson(r.total));
    json stations = json::array();
    for (const auto& s : r.stations) {
        json station = {{"station", s.station}};
        station.update(FiguresJson(s.figures));
        json ports = json::array();
        for (const auto& p : r.ports) {
            // Each port is listed under the station whose name it carries. Ports of other stations
            // are skipped on this pass.
            if (p.station != s.station) continue;
            json port = {{"port", p.port}};
            port.update(FiguresJson(p.figures));
            ports.push_back(std::move(port));
        }
        station["ports"] = std::move(ports);
        stations.push_back(std::move(station));
    }
    doc["stations"] = std::move(stations);
    json hourly = json::array();
    for (const auto& h : r.hours)
        hourly.push_back({{"start", h.label}, {"done", h.done}, {"failures", h.failures}});
    doc["hourly"] = std::move(hourly);
    return doc;
}

std::string ShiftReportCsv(const report::ShiftReport& r) {
    std::vector<std::string> causes;
    // Cause columns follow the order in which the total's failuresByCause iterates.
    for (const auto& [cause, count] : r.total.failuresByCause) causes.push_back(cause);
    std::vector<std::string> header = {"scope",
                                       "from",
                                       "to",
                                       "station",
                                       "port",
                                       "done",
                                       "uncertain",
                                       "void",
                                       "released",
                                       "open",
                                       "to_settle",
                                       "units_per_hour",
                                       "median_seconds",
                                       "slowest_seconds",
                                       "failures"};
    for (const std::string& cause : causes) header.push_back("cause:" + cause);
    const std::string from = FormatLocalTime(r.since), to = FormatLocalTime(r.until);
    std::string csv = CsvLine(header);
    // The total row leaves port empty, and leaves station empty when no --station was given.
    csv += CsvLine(Join({"total", from, to, r.station, ""}, FigureFields(r.total, causes)));
    for (const auto& s : r.stations)
        csv += CsvLine(Join({"station", from, to, s.station, ""}, FigureFields(s.figures, causes)));
    for (const auto& p : r.ports)
        csv +=
            CsvLine(Join({"port", from, to, p.station, p.port}, FigureFields(p.figures, causes)));
    for (std::size_t i = 0; i < r.hours.size(); ++i) {
        const auto& h = r.hours[i];
        // An hour ends where the next one's label starts. Only the last hour's end is computed as
        // its start plus one hour, so it can fall after the window's until.
        const std::string end = i + 1 < r.hours.size()
                                    ? r.hours[i + 1].label
                                    : FormatLocalTime(h.start + report::kSecondsPerHour);
        // The line is as wide as the header. Cells other than scope, from, to, done and failures
        // stay empty, the cause columns included.
        std::vector<std::string> line(header.size());
        line[0] = "hour";
        line[1] = h.label;
        line[2] = end;
        line[ColumnOf(header, "done")] = std::to_string(h.done);
        line[ColumnOf(header, "failures")] = std::to_string(h.failures);
        csv += CsvLine(line);
    }
    return csv;
}

}  // namespace imgdl::cli
