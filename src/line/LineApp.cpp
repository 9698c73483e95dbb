#include "line/LineApp.h"

#include <QApplication>
#include <QScreen>
#include <string_view>

#include "common/PrintableText.h"
#include "image/ImageLayout.h"
#include "line/EngineControl.h"
#include "line/LineWindow.h"
#include "res/StringTable.h"
#include "station/ImagePin.h"
#include "station/StationFile.h"
#include "ui/DialogService.h"
#include "units/ImageSnapshot.h"

namespace imgdl::line {
namespace {

// The station of `file` as the file has it; refused when it cannot run.
Result<station::StationFile> ReadLineStation(const std::string& file) {
    auto read = station::ReadStationFile(file);
    if (!read.ok()) return Failure{read.error().text()};
    if (const auto problems = station::CheckStationConfig(read.value().config); !problems.empty())
        return Failure{Printable(file) + ": " + problems.front()};
    return std::move(read).value();
}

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

int RunLineWindow(std::string file, DialogService& service) {
    // The desktop matches the window to the line's own entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("image-downloader-line"));
    if (file.empty()) {
        // Each a string of its own, moved in: GCC 12 at -O3 warns (wrongly) of a literal
        // assigned to one.
        FileDialogRequest ask;
        ask.title = std::string("Open a station file");
        ask.defaultExtension = std::string("*");
        ask.filter = std::string("Station files|*|");
        const auto chosen = service.chooseFile(ask);
        if (!chosen) return 0;
        file = *chosen;
    }
    // The station runs until the window closes; a set-up saved from the window replaces
    // it in the same window, its ports keeping what they knew of their units.
    const auto shiftStart = WallClock::now();
    const auto station = ReadLineStation(file);
    if (!station.ok()) {
        service.showMessage(station.error().message, MessageButtons::Ok, MessageIcon::Error);
        return 2;
    }
    const auto engine = EngineFor(station.value());
    if (!engine.ok()) {
        service.showMessage(engine.error().message, MessageButtons::Ok, MessageIcon::Error);
        return 2;
    }
    LineWindow window(engine.value().config, engine.value().make, service, shiftStart);
    window.setStationFile(file, station.value());
    window.setImageVersion(engine.value().imageVersion);
    QObject::connect(&window, &LineWindow::setupSaved, &window, [&] {
        file = window.stationPath();  // another file after Save As
        const auto saved = ReadLineStation(file);
        const auto next = saved.ok() ? EngineFor(saved.value()) : Result<Engine>(saved.error());
        if (!next.ok()) {
            // The station goes on as it was; the file says what the person saved.
            service.showMessage(next.error().message, MessageButtons::Ok, MessageIcon::Error);
            return;
        }
        window.setStationFile(file, saved.value());
        window.setImageVersion(next.value().imageVersion);
        if (const QString refused = window.restart(next.value().config, next.value().make);
            !refused.isEmpty())
            service.showMessage(refused.toStdString(), MessageButtons::Ok, MessageIcon::Error);
    });
    // A bench's screen is the station's: the window takes all of it.
    window.resize(QApplication::primaryScreen()->availableGeometry().size());
    window.show();
    if (const QString refused = window.start(); !refused.isEmpty()) {
        service.showMessage(refused.toStdString(), MessageButtons::Ok, MessageIcon::Error);
        return 2;
    }
    return QApplication::exec();
}

}  // namespace imgdl::line
