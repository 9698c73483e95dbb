// Labels drawn as a printer gets them and read back with zbarimg, the reader of Debian's
// zbar-tools: both barcodes must give back exactly the unit's numbers.
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

#include "common/Mac48.h"
#include "labels/LabelRender.h"
#include "support/TempDir.h"

namespace imgdl::labels {
namespace {

using Symbols = std::set<std::string>;

bool Have(const char* program) {
    // Asks the shell's command -v, which exits 0 only when the program is found.
    return std::system(("command -v " + std::string(program) + " > /dev/null").c_str()) == 0;
}

// Runs the command through the shell and collects all of its standard output; if popen fails, the
// result is empty.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What zbarimg reads in the image file, one symbol's text per entry.
Symbols Decode(const std::string& path) {
    Symbols found;
    // --raw prints only each symbol's text, -q drops the summary and stderr is discarded. A set
    // ignores order and merges repeats.
    std::istringstream lines(Output("zbarimg --raw -q '" + path + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) found.insert(line);
    return found;
}

// Wraps the one label in an array. On failure it records a test failure and returns empty bytes so
// the loop goes on.
std::string Render(const LabelData& label, const LabelLayout& layout, LabelFormat format) {
    const LabelData labels[] = {label};
    auto rendered = RenderLabels(labels, layout, format);
    if (!rendered.ok()) {
        ADD_FAILURE() << rendered.error().message;
        return {};
    }
    return std::move(rendered).value();
}

LabelLayout LayoutOf(const std::string& text) {
    // Calls value() directly, so each layout text here must parse.
    return ParseLabelLayout(text, "test").value();
}

class LabelRender : public testing::Test {
  protected:
    void SetUp() override {
        // Every test of this fixture scans with zbarimg, so all of them skip without it.
        if (!Have("zbarimg")) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    }
    test::TempDir dir_;
};

TEST_F(LabelRender, BothBarcodesScanBackToTheUnitsNumbers) {
    const struct {
        std::uint64_t mac;
        std::uint32_t serial;
        const char* mark;
    } units[] = {
        {0x0012AB3456CD, 1234, ""},
        {0x000000000000, 0, ""},
        {0xFFFFFFFFFFFF, 4294967295u, "REPRINT 12, NOT DONE: uncertain"},
    };
    // Covers the all-zero and all-F MACs and the largest 32-bit serial, the extremes of each
    // number.
    for (const auto& u : units) {
        const LabelData label{u.mac, u.serial, "10.2.33-rc1", "2026-12-10", u.mark};
        const std::string png = dir_.file("label.png");
        Write(png, Render(label, LabelLayout{}, LabelFormat::Png));
        // Exactly two symbols must read back: the MAC as twelve hex digits and the QR text.
        EXPECT_EQ(Decode(png), (Symbols{FormatMac48(u.mac), QrText(label)})) << FormatMac48(u.mac);
    }
    // QrText joins the MAC as twelve capital hex digits and the serial as MAC=...;SN=....
    EXPECT_EQ(QrText({0x0012AB3456CD, 1234, "", "", ""}), "MAC=0012AB3456CD;SN=1234");
    EXPECT_EQ(FormatMac48Colons(0x0012AB3456CD), "00:12:AB:34:56:CD");
}

TEST_F(LabelRender, OtherSizesAndFieldsScanToo) {
    const LabelData label{0x0012AB3456CD, 77, "1.2.3", "2026-12-10", ""};
    const std::string mac = "0012AB3456CD", qr = "MAC=0012AB3456CD;SN=77";
    const struct {
        const char* layout;
        Symbols expected;
    } cases[] = {
        {"width = 50\nheight = 25\ndpi = 203", {mac, qr}},
        {"width = 100\nheight = 50\ndpi = 600", {mac, qr}},
        {"fields = mac code128", {mac}},
        {"fields = serial qr", {qr}},
    };
    for (const auto& c : cases) {
        const std::string png = dir_.file("label.png");
        // Per the cases, a code128 field scans as the MAC text alone and a qr field as the QR text
        // alone. Both barcodes also scan at other sizes and at 203 and 600 dpi.
        Write(png, Render(label, LayoutOf(c.layout), LabelFormat::Png));
        EXPECT_EQ(Decode(png), c.expected) << c.layout;
    }
}

TEST_F(LabelRender, APdfHasTheAskedPageSizeAndAPagePerLabel) {
    const LabelData one{0x0012AB3456CD, 1, "1.2.3", "2026-12-10", ""};
    const std::vector<LabelData> three(3, one);
    const struct {
        const char* layout;
        const char* mediaBox;  // in points: mm / 25.4 * 72
    } cases[] = {
        {"", "0 0 170.07874 85.03937"},
        {"width = 100\nheight = 50\ndpi = 203", "0 0 283.464567 141.732283"},
    };
    // The default layout is 60 x 30 mm: 60 / 25.4 * 72 = 170.07874, and 30 mm gives 85.03937. 100
    // x 50 mm gives 283.464567 by 141.732283.
    for (const auto& c : cases) {
        auto pdf = RenderLabels(three, LayoutOf(c.layout), LabelFormat::Pdf);
        ASSERT_TRUE(pdf.ok()) << pdf.error().message;
        const std::string& bytes = pdf.value();
        EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
        const std::regex box(R"(/MediaBox \[ ([0-9. ]+) \])");
        // Each /MediaBox match counts as one page, so three labels must give three boxes, each of
        // the layout's size.
        int pages = 0;
        for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), box);
             it != std::sregex_iterator(); ++it, ++pages)
            EXPECT_EQ((*it)[1].str(), c.mediaBox) << c.layout;
        EXPECT_EQ(pages, 3) << c.layout;
    }
}

TEST_F(LabelRender, AnSvgIsMillimetresAndRendersToAScannableImage) {
    if (!Have("xmllint") || !Have("rsvg-convert"))
        GTEST_SKIP() << "xmllint or rsvg-convert missing";
    const LabelData label{0x0012AB3456CD, 1234, "1.2.3", "2026-12-10", "REPRINT 1"};
    const std::string svg = dir_.file("label.svg"), png = dir_.file("from-svg.png");
    Write(svg, Render(label, LabelLayout{}, LabelFormat::Svg));
    // xmllint checks that the root element is svg and that its width is 60mm, the default width in
    // millimetres.
    EXPECT_EQ(Output("xmllint --xpath 'name(/*)' '" + svg + "'"), "svg\n");
    EXPECT_EQ(Output("xmllint --xpath 'string(/*/@width)' '" + svg + "'"), "60mm\n");
    // rsvg-convert rasterises at 300 dpi on both axes so that zbarimg has an image to scan.
    ASSERT_EQ(std::system(("rsvg-convert -d 300 -p 300 -o '" + png + "' '" + svg + "'").c_str()),
              0);
    EXPECT_EQ(Decode(png), (Symbols{"0012AB3456CD", QrText(label)}));
}

TEST(LabelRenderErrors, RefusedWithAReason) {
    const LabelData label{0x0012AB3456CD, 1, "", "2026-12-10", ""};
    const std::vector<LabelData> two(2, label);
    // 10 x 10 mm at 100 dpi is about 39 dots wide (10 / 25.4 * 100), which is refused as too
    // narrow.
    const auto tiny =
        RenderLabels({&label, 1}, LayoutOf("width = 10\nheight = 10\ndpi = 100"), LabelFormat::Png);
    ASSERT_FALSE(tiny.ok());
    EXPECT_THAT(tiny.error().message, testing::HasSubstr("too narrow"));
    // PNG and SVG take exactly one label, so two are refused; PDF refuses an empty list.
    for (const LabelFormat format : {LabelFormat::Png, LabelFormat::Svg})
        EXPECT_FALSE(RenderLabels(two, {}, format).ok());
    EXPECT_FALSE(RenderLabels({}, {}, LabelFormat::Pdf).ok());

    const struct {
        const char* path;
        std::optional<LabelFormat> format;
    } names[] = {{"a.pdf", LabelFormat::Pdf}, {"dir.d/A.PNG", LabelFormat::Png},
                 {"x.Svg", LabelFormat::Svg}, {"label.txt", std::nullopt},
                 {"pdf", std::nullopt},       {"label.pdf/", std::nullopt}};
    // The format comes from the extension in any letter case. A bare name with no dot, or a path
    // ending in a slash, gives none.
    for (const auto& n : names) EXPECT_EQ(LabelFormatOf(n.path), n.format) << n.path;
}

}  // namespace
}  // namespace imgdl::labels
