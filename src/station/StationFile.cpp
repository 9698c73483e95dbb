/*
 * Reads a station file into a StationFile and writes one back as text. Parsing hands each line,
 * numbered from 1, to a Reader that splits it, finds its key in the settings table and lets that
 * setting read the value into a StationSetup, stopping at the first fault. Formatting walks the
 * same table in its order and writes each in-file setting's texts as 'key = value' lines. It then
 * parses its own text and compares every in-file setting, refusing text that would read back
 * differently.
 */
#include "station/StationFile.h"

#include "common/FolderPaths.h"
#include "common/PrintableText.h"
#include "common/RegularFile.h"
#include "station/StationFileLines.h"
#include "station/StationSettings.h"

namespace imgdl::station {
namespace {

// A '#' line, so reading skips it; it tells a person editing the file how relative paths are
// anchored.
constexpr const char* kHeading =
    "# imgdl station set-up; relative paths are relative to this file\n";

// The lines of a file into a set-up, each key once but the ports.
class Reader {
  public:
    // Values count as coming from a file, with paths taken relative to the folder that holds it.
    explicit Reader(const std::string& path) : path_(path), from_{FolderOfFile(path), true} {}

    Result<void, StationFileError> line(std::string_view text, int number) {
        const auto split = SplitStationLine(text);
        if (!split.ok())
            return StationFileError{path_, number, split.error().key, split.error().message};
        const std::optional<KeyValue>& pair = split.value();
        if (!pair) return {};
        const auto fail = [&](std::string message) {
            return StationFileError{path_, number, pair->key, std::move(message)};
        };
        const StationSetting* setting = FindSetting(pair->key);
        // Option-only keys such as once or save are refused in a file just like an unknown key.
        if (!setting || !setting->inFile()) return fail("unknown key '" + pair->key + "'");
        // Keys the table marks repeatable may recur; any other key's second line is refused under
        // that line's number.
        if (!setting->repeated() && !seen_.insert(pair->key).second)
            return fail(pair->key + " is given twice");
        if (const auto read = ReadSetting(*setting, setup_, pair->value, from_); !read.ok())
            return fail(read.error().message);
        return {};
    }

    StationFile take() { return std::move(setup_.file); }

  private:
    std::string path_;
    SettingSource from_;
    StationSetup setup_;
    std::set<std::string, std::less<>> seen_;
};

// The refusal of a value no line can hold, or the first setting the text would not give
// back as `file` holds it.
Result<void, StationFileError> CheckReadsBack(const StationFile& file, const std::string& text,
                                              const std::string& path) {
    auto again = ParseStationFile(text, path);
    // A refusal is reported against no line, since the text is the program's own and its line
    // numbers mean nothing to a person.
    if (!again.ok()) return StationFileError{path, 0, again.error().key, again.error().message};
    StationSetup given, read;
    given.file = file;
    read.file = std::move(again).value();
    // Comparing setting by setting names the first key that would not survive the round trip.
    for (const StationSetting& setting : StationSettings())
        if (setting.inFile() && !SameValue(setting.kind, given, read))
            return StationFileError{
                path, 0, std::string(setting.name),
                std::string(setting.name) + " cannot be written so that it reads back the same"};
    return {};
}

}  // namespace

// The message quotes the file's name and bytes: kept to one printable line wherever shown.
std::string StationFileError::text() const {
    if (line == 0) return Printable(message);
    return Printable(path + ":" + std::to_string(line) + ": " + message);
}

StationFileResult ParseStationFile(std::string_view text, const std::string& path) {
    Reader reader(path);
    // A last line without '\n' is still read, a trailing '\n' leaves nothing and ends the loop,
    // and an empty line in between is read as blank.
    for (int number = 1; !text.empty(); ++number) {
        const auto end = text.find('\n');
        if (const auto read = reader.line(text.substr(0, end), number); !read.ok())
            return read.error();
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return reader.take();
}

StationFileResult ReadStationFile(const std::string& path) {
    // The whole file is read in one go, with 1024 * 1024 as the size bound handed to the reader.
    const SmallTextFile file = ReadSmallTextFile(path, 1024 * 1024, "a station file");
    if (!file.error.empty()) return StationFileError{path, 0, {}, file.error};
    return ParseStationFile(file.text, path);
}

Result<std::string, StationFileError> FormatStationFile(const StationFile& file,
                                                        const std::string& path) {
    StationSetup setup;
    setup.file = file;
    const auto folder = FolderOfFile(path);
    std::string text = kHeading;
    for (const StationSetting& setting : StationSettings()) {
        if (!setting.inFile()) continue;
        const std::string key(setting.name);
        // A setting gives no text when unset and several for ports, one line per text; paths below
        // `folder` come back relative to it.
        for (const std::string& value : ValueTexts(setting.kind, setup, folder)) {
            if (HoldsControlByte(value))
                return StationFileError{
                    path, 0, key,
                    key +
                        " holds a control character (a line break, a tab): a station file "
                        "cannot hold it"};
            text += key + " = " + QuoteValue(value) + "\n";
        }
    }
    if (const auto back = CheckReadsBack(file, text, path); !back.ok()) return back.error();
    return text;
}

}  // namespace imgdl::station
