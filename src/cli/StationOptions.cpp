// imgdl station's command line: FILE and one option per row of the station's settings
// table, each value read by the table's own reader as soon as it is parsed.
#include <filesystem>

#include "CommandLine.h"
#include "StationRun.h"
#include "StationUsage.h"
#include "station/StationSettings.h"

namespace imgdl::cli {
namespace {

// Relative paths on the command line are the working folder's.
station::SettingSource CommandLineSource() {
    std::error_code error;
    return {std::filesystem::current_path(error), false};
}

void Read(const station::StationSetting& setting, StationArgs& args, const std::string& text) {
    if (const auto read = station::ReadSetting(setting, args.options, text, CommandLineSource());
        !read.ok())
        UsageError(read.error().message);
    args.given.insert(std::string(setting.name));
}

void AddOption(CLI::App& leaf, const station::StationSetting& setting, StationArgs& args) {
    const std::string name = setting.option();
    if (setting.isFlag()) {
        leaf.add_flag_callback(name, [&setting, &args] { Read(setting, args, {}); });
    } else if (setting.repeated()) {
        leaf.add_option_function<std::vector<std::string>>(
                name,
                [&setting, &args](const std::vector<std::string>& given) {
                    for (const std::string& text : given) Read(setting, args, text);
                })
            ->allow_extra_args(false)  // one value per option; the next word is not one
            ->type_name(std::string(setting.valueName));
    } else {
        leaf.add_option_function<std::string>(
                name, [&setting, &args](const std::string& text) { Read(setting, args, text); })
            ->type_name(std::string(setting.valueName));
    }
}

// What only the whole line shows.
void CheckLine(const StationArgs& args) {
    if (!args.file.empty()) return;
    if (!args.given.contains("port") || !args.given.contains("recipe"))
        UsageError("a station needs --port and --recipe, or a station FILE");
    const units::Recipe recipe = args.options.file.config.recipe;
    if (units::RecipeSendsImage(recipe) && args.options.file.config.image.empty())
        UsageError("the " + std::string(units::RecipeName(recipe)) + " recipe needs --image FILE");
}

}  // namespace

void AddStationCommand(CLI::App& main, Action& chosen) {
    auto args = std::make_shared<StationArgs>();
    CLI::App& leaf = AddLeaf(main, "station");
    leaf.formatter(std::make_shared<CommandHelp>(StationUsage().c_str(), "command"));
    leaf.add_option("FILE", args->file);
    for (const station::StationSetting& setting : station::StationSettings())
        if (setting.isOption()) AddOption(leaf, setting, *args);
    OnParsed(
        leaf, chosen, [args] { CheckLine(*args); },
        [args](const Console& c) { return RunStation(*args, c); });
}

}  // namespace imgdl::cli
