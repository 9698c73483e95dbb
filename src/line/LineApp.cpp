#include "line/LineApp.h"

#include <QApplication>
#include <QScreen>
#include <string_view>
#include <variant>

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

// The station of `file` as the file has it; the reason when it cannot run.
std::optional<station::StationFile> ReadLineStation(const std::string& file, std::string& error) {
    auto read = station::ReadStationFile(file);
    if (auto* e = std::get_if<station::StationFileError>(&read)) {
        error = e->text();
        return std::nullopt;
    }
    auto station = std::get<station::StationFile>(std::move(read));
    if (const auto problems = station::CheckStationConfig(station.config); !problems.empty()) {
        error = file + ": " + problems.front();
        return std::nullopt;
    }
    return station;
}

// The recipe's image, read once and checked against the pin of the file.
std::variant<std::shared_ptr<const units::ImageSnapshot>, std::string> ReadImage(
    const station::StationFile& station) {
    const units::Recipe recipe = station.config.recipe;
    if (!units::RecipeSendsImage(recipe)) return std::shared_ptr<const units::ImageSnapshot>();
    const auto snapshot =
        units::TakeImageSnapshot(station.config.image, units::RecipeImageLayout(recipe));
    if (!snapshot.image) return std::string(LoadString(snapshot.refusal));
    if (std::string e = station::ImagePinMismatch(station, *snapshot.image); !e.empty()) return e;
    return snapshot.image;
}

// The configuration a station of `station` runs with, and how to make its engine; the
// reason when it cannot run (its image is unreadable or not the one pinned).
std::optional<std::pair<station::StationConfig, MakeControl>> EngineFor(
    const station::StationFile& station, std::string& error) {
    const auto image = ReadImage(station);
    if (const auto* refused = std::get_if<std::string>(&image)) {
        error = *refused;
        return std::nullopt;
    }
    station::StationConfig config = station.config;
    if (config.ledger.empty()) config.ledger = ledger::DefaultLedgerPath();
    auto snapshot = std::get<0>(image);
    MakeControl make = [config, snapshot](station::PortListener& listener,
                                          std::vector<station::PortMemory> memory) {
        return MakeEngineControl(config, snapshot, listener,
                                 station::StationStart::Remembering(std::move(memory)));
    };
    return std::pair{config, std::move(make)};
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
        FileDialogRequest ask;
        ask.title = "Open a station file";
        ask.defaultExtension = "*";
        ask.filter = "Station files|*|";
        const auto chosen = service.chooseFile(ask);
        if (!chosen) return 0;
        file = *chosen;
    }
    // The station runs until the window closes; a set-up saved from the window replaces
    // it in the same window, its ports keeping what they knew of their units.
    const auto shiftStart = WallClock::now();
    std::string error;
    auto station = ReadLineStation(file, error);
    if (!station) {
        service.showMessage(error, MessageButtons::Ok, MessageIcon::Error);
        return 2;
    }
    auto engine = EngineFor(*station, error);
    if (!engine) {
        service.showMessage(error, MessageButtons::Ok, MessageIcon::Error);
        return 2;
    }
    LineWindow window(engine->first, engine->second, service, shiftStart);
    window.setStationFile(file, *station);
    QObject::connect(&window, &LineWindow::setupSaved, &window, [&] {
        std::string why;
        auto saved = ReadLineStation(file, why);
        auto next = saved ? EngineFor(*saved, why) : std::nullopt;
        if (!next) {
            // The station goes on as it was; the file says what the person saved.
            service.showMessage(why, MessageButtons::Ok, MessageIcon::Error);
            return;
        }
        window.setStationFile(file, *saved);
        if (const QString refused = window.restart(next->first, next->second); !refused.isEmpty())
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
