#include "line/StationDraft.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/FolderPaths.h"
#include "common/PrintableText.h"
#include "common/WriteFileWhole.h"
#include "labels/LabelPrint.h"
#include "res/StringTable.h"
#include "station/StationSettings.h"
#include "units/ImageSnapshot.h"

namespace imgdl::line {
namespace {

// The rows the form shows as fields of their own; the ports have their editor.
bool IsFormField(const station::StationSetting& setting) {
    return !setting.formLabel.empty() && !setting.repeated();
}

// A label folder that takes files, found as the set-up is saved rather than at the first
// done unit.
Status UsableLabelFolder(const std::string& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return Failure{"the label folder " + Printable(folder) + " is no folder that exists"};
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Failure{"the label folder " + Printable(folder) +
                       " takes no file: " + std::strerror(errno)};
    return {};
}

// Where labels go, each checked.
void CheckLabels(const station::StationLabels& labels, Problems& problems) {
    if (!labels.folder.empty())
        if (const Status usable = UsableLabelFolder(labels.folder); !usable.ok())
            problems.push_back(usable.error().message);
    if (!labels.printer.empty())
        if (const Status known = labels::CheckPrinter(labels.printer); !known.ok())
            problems.push_back("label printer: " + Printable(known.error().message));
}

std::string PortLine(const PortDraft& port) {
    std::string line = port.name + "=" + port.address;
    if (!port.interface.empty()) line += "%" + port.interface;
    return line;
}

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The image the recipe sends, read as the station will read it; none when it sends none;
// refused when it cannot be read so.
Result<std::shared_ptr<const units::ImageSnapshot>> ImagePin(const station::StationConfig& config) {
    if (!units::RecipeSendsImage(config.recipe))
        return std::shared_ptr<const units::ImageSnapshot>();
    if (config.image.empty())
        return Failure{"the recipe " + std::string(units::RecipeName(config.recipe)) +
                       " sends an image: choose one"};
    const auto snapshot =
        units::TakeImageSnapshot(config.image, units::RecipeImageLayout(config.recipe));
    if (!snapshot.ok())
        return Failure{config.image + ": " + std::string(LoadString(snapshot.error().stringId))};
    return snapshot.value();
}

}  // namespace

StationDraft DraftOf(const station::StationFile& file, const std::string& path) {
    StationDraft draft;
    for (const auto& port : file.config.ports) {
        const std::string text = port.address.text();
        const auto percent = text.find('%');
        draft.ports.push_back({port.name, text.substr(0, percent),
                               percent == std::string::npos ? "" : text.substr(percent + 1)});
    }
    station::StationSetup setup;
    setup.file = file;
    for (const auto& setting : station::StationSettings()) {
        if (!IsFormField(setting)) continue;
        const auto texts = station::ValueTexts(setting.kind, setup, FolderOfFile(path));
        draft.fields[std::string(setting.name)] = texts.empty() ? "" : texts.front();
    }
    return draft;
}

Result<station::StationFile, Problems> FileOf(const StationDraft& draft,
                                              const station::StationFile& base,
                                              const std::string& path) {
    Problems problems;
    station::StationSetup setup;
    setup.file = base;
    station::StationConfig& config = setup.file.config;
    config.ports.clear();
    for (std::size_t i = 0; i < draft.ports.size(); ++i) {
        if (const auto port = station::ParseStationPort(PortLine(draft.ports[i])); port.ok())
            config.ports.push_back(port.value());
        else
            problems.push_back("Port " + std::to_string(i + 1) + ": " + port.error().message);
    }
    // As a station file's lines: the reader anchors the relative paths, refuses a password
    // in the ledger's URI and holds the seconds to their grammar.
    const station::SettingSource from{FolderOfFile(path), true};
    for (const auto& setting : station::StationSettings()) {
        if (!IsFormField(setting)) continue;
        const auto typed = draft.fields.find(setting.name);
        const std::string_view text = typed == draft.fields.end() ? "" : Trimmed(typed->second);
        // A time left without one value keeps the file's (each its own default).
        if (text.empty() && std::holds_alternative<station::SecondsKind>(setting.kind)) continue;
        if (const auto read = station::ReadSetting(setting, setup, text, from); !read.ok())
            problems.push_back(read.error().message);
    }
    if (problems.empty()) {
        for (const auto& problem : station::CheckStationConfig(config)) problems.push_back(problem);
        CheckLabels(config.labels, problems);
    }
    station::StationFile& file = setup.file;
    const auto pin = ImagePin(config);
    file.imageSha256.clear();
    file.imageVersion.clear();
    if (!pin.ok())
        problems.push_back(pin.error().message);
    else if (const auto& image = pin.value()) {
        file.imageSha256 = image->sha256;
        file.imageVersion = image->versionText;
    }
    if (!problems.empty()) return problems;
    // What imgdl station will make of the saved text: anything it refuses is said here.
    if (const auto text = station::FormatStationFile(file, path); !text.ok())
        return Problems{text.error().message};
    return file;
}

Status SaveStationFile(const station::StationFile& file, const std::string& path) {
    const auto text = station::FormatStationFile(file, path);
    if (!text.ok()) return Failure{text.error().message};
    if (const auto written = WriteFileWhole(path, text.value(), WritePolicy::SharedFolder);
        !written.ok())
        return Failure{written.error().message};
    return {};
}

}  // namespace imgdl::line
