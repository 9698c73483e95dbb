#include "line/LineApp.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <string_view>

#include "common/PrintableText.h"
#include "image/ImageLayout.h"
#include "line/EngineControl.h"
#include "line/IdleControl.h"
#include "line/LineWindow.h"
#include "res/StringTable.h"
#include "station/ImagePin.h"
#include "station/StationFile.h"
#include "ui/DialogService.h"
#include "units/ImageSnapshot.h"

namespace imgdl::line {
namespace {

// The recipe's image, read once and checked against the pin of the file; none when the
// recipe sends none.
Result<std::shared_ptr<const units::ImageSnapshot>> ReadImage(const station::StationFile& station) {
    const units::Recipe recipe = station.config.recipe;
    if (!units::RecipeSendsImage(recipe)) return std::shared_ptr<const units::ImageSnapshot>();
    const auto snapshot =
        units::TakeImageSnapshot(station.config.image, units::RecipeImageLayout(recipe));
    if (!snapshot.ok()) return Failure{std::string(LoadString(snapshot.error().stringId))};
    if (const Status pinned = station::CheckImagePin(station, *snapshot.value()); !pinned.ok())
        return pinned.error();
    return snapshot.value();
}

struct Engine {
    station::StationConfig config;
    MakeControl make;
    std::string imageVersion;  // empty when the recipe sends no image
};

// The configuration a station of `station` runs with, and how to make its engine; refused
// when it cannot run (its image is unreadable or not the one pinned).
Result<Engine> EngineFor(const station::StationFile& station) {
    const auto image = ReadImage(station);
    if (!image.ok()) return image.error();
    station::StationConfig config = station.config;
    if (config.ledger.empty()) config.ledger = ledger::DefaultLedgerPath();
    auto snapshot = image.value();
    MakeControl make = [config, snapshot](station::PortListener& listener,
                                          std::vector<station::PortMemory> memory) {
        return MakeEngineControl(config, snapshot, listener,
                                 station::StationStart::Remembering(std::move(memory)));
    };
    return Engine{config, std::move(make), snapshot ? snapshot->versionText : std::string()};
}

}  // namespace

std::optional<std::string> LineArgument(std::span<char* const> arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (std::string_view(arguments[i]) != "--line") continue;
        const bool fileFollows = i + 1 < arguments.size() && arguments[i + 1][0] != '-';
        return fileFollows ? std::string(arguments[i + 1]) : std::string();
    }
    return std::nullopt;
}

// The station of `file`, read into `station` as far as it parses (so that Set-up shows
// it), and how to run it; why not, when it cannot run.
Result<Engine> StationOf(const std::string& file, station::StationFile& station) {
    if (file.empty()) return Failure{"there is no station file yet."};
    auto read = station::ReadStationFile(file);
    if (!read.ok()) return Failure{read.error().text()};
    station = std::move(read).value();
    if (const auto problems = station::CheckStationConfig(station.config); !problems.empty())
        return Failure{Printable(file) + ": " + problems.front()};
    return EngineFor(station);
}

// What a window without a running station shows: no port, the file's ledger read.
station::StationConfig IdleConfig(const station::StationFile& file) {
    station::StationConfig config = file.config;
    config.ports.clear();
    if (config.ledger.empty()) config.ledger = ledger::DefaultLedgerPath();
    return config;
}

MakeControl IdleStation() {
    return [](station::PortListener&, std::vector<station::PortMemory>) {
        return std::make_unique<IdleControl>();
    };
}

int RunLineWindow(std::string file, DialogService& service) {
    // The desktop matches the window to the line's own entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("image-downloader-line"));
    // The station runs until the window closes; a set-up saved from the window replaces
    // it in the same window, its ports keeping what they knew of their units. A station
    // that cannot run (no file yet among them) opens the window all the same, with why
    // and Set-up to mend it.
    const auto shiftStart = WallClock::now();
    station::StationFile station;
    const auto engine = StationOf(file, station);
    LineWindow window(engine.ok() ? engine.value().config : IdleConfig(station),
                      engine.ok() ? engine.value().make : IdleStation(), service, shiftStart);
    window.setStationFile(file, station);
    if (engine.ok())
        window.setImageVersion(engine.value().imageVersion);
    else
        window.showStationProblem(engine.error().message);
    QObject::connect(&window, &LineWindow::setupSaved, &window, [&] {
        file = window.stationPath();  // another file after Save As
        station::StationFile saved;
        const auto next = StationOf(file, saved);
        window.setStationFile(file, saved);
        if (!next.ok()) {
            // The station goes on as it was; the header says what the saved file lacks.
            window.showStationProblem(next.error().message);
            return;
        }
        window.setImageVersion(next.value().imageVersion);
        const QString refused = window.restart(next.value().config, next.value().make);
        if (!refused.isEmpty()) window.restart(IdleConfig(saved), IdleStation());
        window.showStationProblem(refused.toStdString());
    });
    // A bench's screen is the station's: the window takes all of it.
    window.resize(QApplication::primaryScreen()->availableGeometry().size());
    window.show();
    if (const QString refused = window.start(); !refused.isEmpty()) {
        // It could not start (its ledger, say): the window stays, without a station.
        window.restart(IdleConfig(station), IdleStation());
        window.showStationProblem(refused.toStdString());
    }
    // A new station is made first thing.
    if (file.empty()) QTimer::singleShot(0, &window, [&window] { window.editSetup(); });
    return QApplication::exec();
}

}  // namespace imgdl::line
