/*
 * Keeps each port's latest event and renders the whole table as one string. apply stores an event,
 * counts moves into done or failed, and marks the table changed. screen clears that mark and
 * writes a summary, a heading, one line per port in the given order and a command hint. Every line
 * is cut to the width TerminalWidth reports.
 */
#include "StationTable.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "common/ElapsedText.h"
#include "common/PrintableText.h"

namespace imgdl::cli {
namespace {

std::string Elapsed(std::chrono::steady_clock::duration time) {
    return FormatElapsed(std::chrono::duration_cast<std::chrono::seconds>(time));
}

}  // namespace

std::size_t TerminalWidth(int fd) {
    winsize size{};
    // A failing ioctl, as when fd is not a terminal, and a width under 40 columns both fall back
    // to 100.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) return size.ws_col;
    return 100;
}

PortTable::PortTable(const std::vector<std::string>& ports) : order_(ports) {
    // Every listed port gets a row up front, so rows_.at in screen finds each name in order_.
    // Events for unlisted ports add rows that are never drawn.
    for (const auto& name : ports) rows_[name].event.port = name;
}

void PortTable::apply(const station::PortEvent& event) {
    Row& row = rows_[event.port];
    // A unit's time runs from its Found event, and it is shown only while the port is Working.
    if (event.state == station::PortState::Found) row.since = std::chrono::steady_clock::now();
    // Counts only on a change of state, so a repeated Done event for the same unit adds nothing. A
    // port that reaches Done again after another state counts again.
    if (event.state != row.event.state) {
        done_ += event.state == station::PortState::Done;
        failed_ += event.state == station::PortState::Failed;
    }
    row.event = event;
    changed_ = true;
}

std::string PortTable::line(const Row& row, std::chrono::steady_clock::time_point now) const {
    const station::PortEvent& e = row.event;
    const bool busy = e.state == station::PortState::Working;
    std::string state(station::PortStateName(e.state));
    if (!e.hold.empty()) state += " (" + e.hold + ")";
    if (busy && !e.stage.empty()) state += ": " + e.stage;
    // A port's name comes from a station file, a cause may quote a recorder or the ledger:
    // each stays in its cell, so that no row draws over the screen or forges another.
    // Numbers given back are no longer the unit's: nobody is to write them on it.
    const bool held = !e.mac.empty() && !e.numbersGivenBack;
    const std::string port = Printable(e.port), mac = held ? Printable(e.mac) : "-";
    const std::string cause = Printable(e.cause.empty() ? e.labelError : e.cause);
    char text[512];
    // Precision cuts the port and state to their cells. The percent and time cells stay blank
    // unless the port is working. The c_str pointers of the temporaries stay valid until snprintf
    // returns.
    std::snprintf(text, sizeof text, "%-12.12s %-22.22s %-12s %-10s %4s %6s  %s", port.c_str(),
                  Printable(state).c_str(), mac.c_str(),
                  held && e.serial ? std::to_string(*e.serial).c_str() : "-",
                  busy ? (std::to_string(e.percent) + "%").c_str() : "",
                  busy ? Elapsed(now - row.since).c_str() : "", cause.c_str());
    return text;
}

std::string PortTable::screen(bool paused, std::size_t width) {
    // Cleared before drawing, so any event applied afterwards makes changed() true again.
    changed_ = false;
    const auto now = std::chrono::steady_clock::now();
    std::string screen = "\x1b[H\x1b[J";  // from the top, the rest cleared
    const auto add = [&](std::string text) {
        // The cut counts bytes, not columns.
        if (text.size() > width) text.resize(width);
        screen += text + "\n";
    };
    char summary[128];
    std::snprintf(summary, sizeof summary, "imgdl station: %zu done, %zu failed%s", done_, failed_,
                  paused ? ", paused" : "");
    add(summary);
    add("");
    char heading[128];
    std::snprintf(heading, sizeof heading, "%-12s %-22s %-12s %-10s %4s %6s  %s", "PORT", "STATE",
                  "MAC", "SERIAL", "", "TIME", "CAUSE");
    add(heading);
    for (const auto& name : order_) add(line(rows_.at(name), now));
    add("");
    add("type: cancel PORT, retry PORT, disable PORT, enable PORT, pause, resume; Ctrl+C ends");
    return screen;
}

}  // namespace imgdl::cli
