#include "line/StationDraft.h"

#include "common/FolderPaths.h"
#include "common/WriteFileWhole.h"
#include "res/StringTable.h"
#include "station/StationSettings.h"
#include "units/ImageSnapshot.h"

namespace imgdl::line {
namespace {

// The rows the form shows as fields of their own; the ports have their editor.
bool IsFormField(const station::StationSetting& setting) {
    return !setting.formLabel.empty() && !setting.repeated();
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

// The image the recipe sends, read as the station will read it; empty when it can be.
std::string ImageProblem(const station::StationConfig& config, std::string& sha256) {
    if (!units::RecipeSendsImage(config.recipe)) return {};
    if (config.image.empty())
        return "the recipe " + std::string(units::RecipeName(config.recipe)) +
               " sends an image: choose one";
    const auto snapshot =
        units::TakeImageSnapshot(config.image, units::RecipeImageLayout(config.recipe));
    if (!snapshot.image) return config.image + ": " + std::string(LoadString(snapshot.refusal));
    sha256 = snapshot.image->sha256;
    return {};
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

std::variant<station::StationFile, std::vector<std::string>> FileOf(
    const StationDraft& draft, const station::StationFile& base, const std::string& path) {
    std::vector<std::string> problems;
    station::StationSetup setup;
    setup.file = base;
    station::StationConfig& config = setup.file.config;
    config.ports.clear();
    for (std::size_t i = 0; i < draft.ports.size(); ++i) {
        std::string error;
        if (const auto port = station::ParseStationPort(PortLine(draft.ports[i]), error))
            config.ports.push_back(*port);
        else
            problems.push_back("Port " + std::to_string(i + 1) + ": " + error);
    }
    // As a station file's lines: the reader anchors the relative paths, refuses a password
    // in the ledger's URI and holds the seconds to their grammar.
    const station::SettingSource from{FolderOfFile(path), true};
    for (const auto& setting : station::StationSettings()) {
        if (!IsFormField(setting)) continue;
        const auto typed = draft.fields.find(setting.name);
        const std::string_view text = typed == draft.fields.end() ? "" : Trimmed(typed->second);
        if (auto e = station::ReadSetting(setting, setup, text, from))
            problems.push_back(std::move(e->message));
    }
    if (problems.empty())
        for (const auto& problem : station::CheckStationConfig(config)) problems.push_back(problem);
    station::StationFile& file = setup.file;
    file.imageSha256.clear();
    if (const std::string problem = ImageProblem(config, file.imageSha256); !problem.empty())
        problems.push_back(problem);
    if (!problems.empty()) return problems;
    // What imgdl station will make of the saved text: anything it refuses is said here.
    const auto text = station::FormatStationFile(file, path);
    if (const auto* e = std::get_if<station::StationFileError>(&text))
        return std::vector<std::string>{e->message};
    return file;
}

std::string SaveStationFile(const station::StationFile& file, const std::string& path) {
    const auto text = station::FormatStationFile(file, path);
    if (const auto* e = std::get_if<station::StationFileError>(&text)) return e->message;
    const auto e = WriteFileWhole(path, std::get<std::string>(text), WritePolicy::SharedFolder);
    return e ? e->message : std::string();
}

}  // namespace imgdl::line
