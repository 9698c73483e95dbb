#include "StationRun.h"

#include <unistd.h>

#include "CliArgs.h"
#include "CommandSupport.h"
#include "StationEventWriter.h"
#include "StationInput.h"
#include "StopSignals.h"
#include "common/PrintableText.h"
#include "common/WriteFileWhole.h"
#include "image/ImageLayout.h"
#include "station/ImagePin.h"
#include "station/Station.h"
#include "station/StationSettings.h"
#include "units/ImageSnapshot.h"

namespace imgdl::cli {
namespace {

constexpr std::chrono::seconds kFinishBound{60};
// A cancelled unit's session ends within a second; its ledger write has this much more.
constexpr std::chrono::seconds kCancelBound{15};
// After units were cancelled, how long the output still waits for its reader.
constexpr std::chrono::seconds kHurriedOutputBound{1};

// The station file with the options over it; refused when the file is wrong.
Result<station::StationSetup> SetUp(const StationArgs& a) {
    station::StationSetup setup;
    if (!a.file.empty()) {
        auto read = station::ReadStationFile(a.file);
        if (!read.ok()) return Failure{read.error().text()};
        setup.file = std::move(read).value();
    }
    station::MergeOptions(setup, a.options, a.given);
    if (setup.file.config.ledger.empty()) setup.file.config.ledger = ledger::DefaultLedgerPath();
    return setup;
}

// --save: the set-up written as a station file, the image's SHA-256 pinned.
int SaveStationFile(station::StationFile file, const std::string& path,
                    const std::shared_ptr<const units::ImageSnapshot>& image, const Console& c) {
    if (image) {
        file.imageSha256 = image->sha256;
        file.imageVersion = image->versionText;
    }
    const auto text = station::FormatStationFile(file, path);
    if (!text.ok())
        return RefuseWith(
            c, "cannot save the station file " + Printable(path) + ": " + text.error().text());
    if (const auto written = WriteFileWhole(path, text.value(), WritePolicy::SharedFolder);
        !written.ok())
        return RefuseWith(c, written.error().message);
    std::fprintf(c.out, "station file written: %s\n", Printable(path).c_str());
    return kExitOk;
}

// How the ports' run ended, for the output's end.
struct PortsEnd {
    int exit = kExitOk;
    bool hurried = false;  // a second signal cancelled working units
};

PortsEnd RunPorts(const station::StationSetup& setup,
                  const std::shared_ptr<const units::ImageSnapshot>& image, StopSignals& signals,
                  StationEventWriter& output, const Console& c) {
    station::Station line(setup.file.config, image, output,
                          station::StationStart().provisioningPresent(setup.provisionPresent));
    if (const auto e = line.start(); e.failed()) return {RefuseWith(c, e.message), false};
    StationInput input(line, [&output](const std::string& text) { output.note(text); });
    const auto once = static_cast<std::size_t>(setup.once);
    while (!(once > 0 && line.unitsEnded() >= once)) {
        const bool reading = input.poll(std::chrono::milliseconds(100));
        output.showPaused(line.paused());
        if (signals.arrived(std::chrono::milliseconds(reading ? 0 : 100))) {
            // Said, so that a person (or a script) knows the signal was taken and that
            // one more cancels the working units.
            output.note(
                "imgdl: stopping: no new unit is taken; working units finish (a "
                "second signal cancels them)");
            break;
        }
    }
    line.stopLooking();
    // Working units go on to their end, unless a second signal or the bound cancels them;
    // a cancelled unit's row still ends by the ledger's rule.
    bool hurried = false;
    const auto giveUp = std::chrono::steady_clock::now() + kFinishBound;
    while (!line.waitUntilNoneWorking(std::chrono::milliseconds(100))) {
        hurried = signals.arrived(std::chrono::milliseconds(0));
        if (hurried || std::chrono::steady_clock::now() > giveUp) {
            line.cancelAll();
            if (!line.waitUntilNoneWorking(kCancelBound))
                std::_Exit(kExitSession);  // a ledger that does not answer: its rule holds
            break;
        }
    }
    return {line.unitsFailed() ? kExitSession : kExitOk, hurried};
}  // the ports' threads end here: no event comes after

// The station's lines are its results: a reader slow to take them still gets every one.
// A signal while they wait for it gives up on them, and so does a second's wait after
// the units were cancelled.
void FinishOutput(StationEventWriter& output, StopSignals& signals, bool hurried) {
    const auto giveUp = std::chrono::steady_clock::now() + kHurriedOutputBound;
    while (!output.finish(std::chrono::milliseconds(100)))
        if (signals.arrived(std::chrono::milliseconds(0)) ||
            (hurried && std::chrono::steady_clock::now() > giveUp)) {
            output.abandon();
            return;
        }
}

}  // namespace

int RunStation(const StationArgs& args, const Console& c) {
    const auto made = SetUp(args);
    if (!made.ok()) return RefuseWith(c, made.error().message);
    const station::StationSetup& setup = made.value();
    const station::StationConfig& config = setup.file.config;
    if (const auto problems = station::CheckStationConfig(config); !problems.empty())
        return RefuseWith(c, problems.front());
    std::shared_ptr<const units::ImageSnapshot> image;
    if (units::RecipeSendsImage(config.recipe)) {
        const auto snapshot =
            units::TakeImageSnapshot(config.image, units::RecipeImageLayout(config.recipe));
        if (!snapshot.ok()) return Refuse(c, snapshot.error().stringId);
        if (const Status pinned = station::CheckImagePin(setup.file, *snapshot.value());
            !pinned.ok())
            return RefuseWith(c, pinned.error().message);
        image = snapshot.value();
    }
    if (!setup.save.empty()) return SaveStationFile(setup.file, setup.save, image, c);
    StopSignals signals;  // before the output's and the ports' threads start
    // A person at a terminal gets the table; a script, and --json, the event lines.
    const bool table = !setup.json && ::isatty(fileno(c.out)) == 1;
    std::vector<std::string> names;
    for (const auto& p : config.ports) names.push_back(p.name);
    std::fflush(c.out);
    std::fflush(c.err);
    StationEventWriter output(
        table ? StationEventWriter::Form::Table : StationEventWriter::Form::JsonLines,
        fileno(c.out), fileno(c.err), names);
    const PortsEnd end = RunPorts(setup, image, signals, output, c);
    FinishOutput(output, signals, end.hurried);
    return end.exit;
}

}  // namespace imgdl::cli
