// The station's settings table against what a person reads and what Tab offers: the
// usage text, the manual pages and the completion each name every row, and the
// completion offers for each option's value what its kind takes.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "StationUsage.h"
#include "station/StationSettings.h"
#include "support/TempDir.h"

namespace imgdl::test {
namespace {

using station::StationSetting;

std::string Source(const std::string& path) {
    std::ifstream in(std::string(IMGDL_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text from the line `heading` to the next heading of its level or above.
std::string Section(const std::string& page, const std::string& heading) {
    const auto start = page.find("\n" + heading + "\n");
    if (start == std::string::npos) return {};
    const std::string level = heading.substr(0, heading.find(' ') + 1);
    auto end = page.find("\n# ", start + 1);
    if (level == "## ") end = std::min(end, page.find("\n## ", start + 1));
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The paragraph of `page` that starts with `first`.
std::string Paragraph(const std::string& page, const std::string& first) {
    const auto start = page.find("\n" + first);
    if (start == std::string::npos) return {};
    return page.substr(start, page.find("\n\n", start + 1) - start);
}

TEST(StationSettingsDocs, TheUsageTextListsEveryRow) {
    const std::string& usage = cli::StationUsage();
    for (const StationSetting& s : station::StationSettings()) {
        std::string entry = s.isOption() ? s.option() : std::string(s.name) + " =";
        if (!s.valueName.empty()) entry += " " + std::string(s.valueName);
        const std::string mark = s.inFile() && s.isOption() ? "  * " : "    ";
        EXPECT_THAT(usage, testing::HasSubstr("\n" + mark + entry)) << s.name;
        EXPECT_THAT(usage, testing::HasSubstr(std::string(s.help.substr(0, 20)))) << s.name;
    }
    for (const auto& line : {std::string("usage: imgdl station"), std::string("S is seconds")})
        EXPECT_THAT(usage, testing::HasSubstr(line));
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(StationSettingsDocs, TheManualPagesListEveryRow) {
    const std::string page = Source("doc/man/imgdl.1.scd");
    const std::string options = Section(page, "## station"), file = Section(page, "# STATION FILE");
    ASSERT_FALSE(options.empty());
    ASSERT_FALSE(file.empty());
    const std::string form = Paragraph(Source("doc/man/image-downloader.1.scd"), "*Set-up*");
    ASSERT_FALSE(form.empty());
    for (const StationSetting& s : station::StationSettings()) {
        if (s.isOption()) {
            EXPECT_THAT(options, testing::HasSubstr("*" + s.option() + "*")) << s.name;
        }
        if (s.inFile()) {
            EXPECT_THAT(file, testing::HasSubstr("*" + std::string(s.name) + "*"));
        }
        if (!s.formLabel.empty()) {
            EXPECT_THAT(form, testing::HasSubstr(std::string(s.name)));
        }
    }
    // The file's format as the writer has it.
    std::string words = file;
    std::replace(words.begin(), words.end(), '\n', ' ');
    for (const char* rule : {"double quotes", "only escapes", "control character"})
        EXPECT_THAT(words, testing::HasSubstr(rule));
}

// What Tab offers for the last of `words` (shell words), typed in `folder`.
std::set<std::string> Offered(const std::string& folder, const std::string& words) {
    const std::string script = "cd '" + folder +
                               "' && source '" IMGDL_COMPLETION_SCRIPT "'; COMP_WORDS=(" + words +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _imgdl; "
                               "printf '%s\\n' \"${COMPREPLY[@]}\"";
    const std::string command = "bash --norc --noprofile <<'EOF'\n" + script + "\nEOF\n";
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::set<std::string> offered;
    char text[256];
    while (pipe && std::fgets(text, sizeof text, pipe.get()))
        if (std::string word(text, std::strcspn(text, "\n")); !word.empty()) offered.insert(word);
    return offered;
}

// What Tab should offer for a value of the kind, in a folder of one file f.txt, one
// ledger l.sqlite and one folder d.
std::set<std::string> ValuesOf(const StationSetting& s) {
    const std::set<std::string> all = {"d", "f.txt", "l.sqlite"};
    if (s.name == "label-folder") return {"d"};
    return std::visit(
        [&](const auto& kind) -> std::set<std::string> {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, station::PathKind> ||
                          std::is_same_v<Kind, station::LayoutKind>)
                return all;
            if constexpr (std::is_same_v<Kind, station::LedgerKind>) return {"d", "l.sqlite"};
            if constexpr (std::is_same_v<Kind, station::ChoiceKind>) {
                std::set<std::string> choices;
                std::istringstream names{std::string(kind.choices)};
                for (std::string name; std::getline(names, name, '|');) choices.insert(name);
                return choices;
            }
            return {};
        },
        s.kind);
}

TEST(StationSettingsDocs, TheCompletionOffersEveryOptionAndWhatItsValueTakes) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("d"));
    std::ofstream(dir.file("f.txt")) << "";
    std::ofstream(dir.file("l.sqlite")) << "";
    std::set<std::string> options;
    for (const StationSetting& s : station::StationSettings()) {
        if (!s.isOption()) continue;
        options.insert(s.option());
        if (!s.isFlag()) {
            EXPECT_EQ(Offered(dir.path(), "imgdl station " + s.option() + " ''"), ValuesOf(s))
                << s.name;
        }
    }
    EXPECT_EQ(Offered(dir.path(), "imgdl station -"), options);
}

}  // namespace
}  // namespace imgdl::test
