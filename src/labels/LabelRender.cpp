/*
 * Draws labels with cairo into bytes held in memory. DrawLabel lays out one label in dot units:
 * the MAC's Code 128 goes along the bottom, the QR code goes at the right of what is left, and the
 * text lines fill the rest, with each step shrinking the free box. RenderVector scales a PDF or
 * SVG surface so that one drawing unit is one dot, and draws one page per label. RenderPng draws
 * into an image of exactly the layout's dot size. RenderLabels picks between them.
 */
#include "labels/LabelRender.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <vector>

#include "common/Mac48.h"
#include "labels/Barcode.h"

namespace imgdl::labels {
namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// The stream callback for every surface: cairo hands over its output in pieces, and each piece is
// appended to the std::string passed as closure.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

struct Box {
    int x, y, width, height;  // in dots
};

// Rounded to the nearest dot. At 300 dpi, 1.5 mm is 17.7 and gives 18, 1 mm gives 12, and 5 mm
// gives 59.
int Dots(double mm, int dpi) {
    return static_cast<int>(std::lround(mm / 25.4 * dpi));
}

// A symbol at `module` dots per module, its quiet zone included in `box`.
void DrawSymbol(cairo_t* cr, const BarcodeShape& shape, Box box, int module) {
    cairo_save(cr);
    // Bars on whole dots: no grey edges for a reader to doubt.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // All rectangles go into one path, which is filled once. A linear symbol (one module high)
    // stretches each bar to the box's full height; otherwise each module's height is scaled by
    // `module` as well.
    for (const ModuleRect& r : shape.dark)
        cairo_rectangle(cr, box.x + r.x * module, box.y + r.y * module, r.width * module,
                        shape.modulesHigh == 1 ? box.height : r.height * module);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    cairo_restore(cr);
}

struct TextLine {
    std::string text;
    bool bold = false;
    bool inverted = false;  // white on black: a mark nobody overlooks
};

void SetFont(cairo_t* cr, bool bold, double size) {
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// The lines from top to bottom of `box`, one size for all, the largest that fits.
void DrawLines(cairo_t* cr, const std::vector<TextLine>& lines, Box box) {
    if (lines.empty() || box.width <= 0 || box.height <= 0) return;
    // Each line gets an equal band of the box, and the font starts at 78% of a band. For example,
    // 120 dots for 4 lines gives a 30-dot pitch and a size of 23.4.
    const double pitch = static_cast<double>(box.height) / static_cast<double>(lines.size());
    double size = pitch * 0.78;
    // The size only ever shrinks. Each line too wide for its room scales it by room/advance, so a
    // 300-dot line in 250 dots of room takes the size from 23.4 to 19.5. An inverted line loses
    // 0.3 pitch of room to its padding.
    for (const TextLine& line : lines) {
        SetFont(cr, line.bold, size);
        cairo_text_extents_t e;
        cairo_text_extents(cr, line.text.c_str(), &e);
        const double room = box.width - (line.inverted ? pitch * 0.3 : 0);
        if (e.x_advance > room) size *= room / e.x_advance;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TextLine& line = lines[i];
        SetFont(cr, line.bold, size);
        cairo_font_extents_t f;
        cairo_font_extents(cr, &f);
        const double top = box.y + pitch * static_cast<double>(i);
        // Centres the text's span from ascent to descent in the band: the middle of that span lies
        // (ascent - descent)/2 above the baseline.
        const double baseline = top + (pitch + f.ascent - f.descent) / 2;
        double x = box.x;
        if (line.inverted) {
            cairo_text_extents_t e;
            cairo_text_extents(cr, line.text.c_str(), &e);
            // A black box 0.9 pitch high, padded by 0.15 pitch on each side of the text; the text
            // is then drawn in white, starting inside the padding.
            cairo_rectangle(cr, box.x, top + pitch * 0.05, e.x_advance + pitch * 0.3, pitch * 0.9);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_fill(cr);
            x += pitch * 0.15;
            cairo_set_source_rgb(cr, 1, 1, 1);
        } else {
            cairo_set_source_rgb(cr, 0, 0, 0);
        }
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, line.text.c_str());
    }
}

std::vector<TextLine> LinesOf(const LabelData& label, const LabelLayout& layout) {
    std::vector<TextLine> lines;
    // The mark comes first, bold and inverted; the other lines follow the layout's field order.
    if (!label.mark.empty()) lines.push_back({label.mark, true, true});
    for (const LabelField field : layout.fields) {
        switch (field) {
            case LabelField::Mac:
                lines.push_back({"MAC " + FormatMac48Colons(label.mac), true, false});
                break;
            case LabelField::Serial:
                lines.push_back({"SN " + std::to_string(label.serial), false, false});
                break;
            case LabelField::Version:
                lines.push_back(
                    {"FW " + (label.version.empty() ? "-" : label.version), false, false});
                break;
            case LabelField::Date:
                lines.push_back({label.date, false, false});
                break;
            // Barcodes make no text line, because DrawLabel draws them as symbols.
            case LabelField::Code128:
            case LabelField::Qr:
                break;
        }
    }
    return lines;
}

// One label into `cr`, whose unit is one dot. An error when a barcode cannot fit.
Status DrawLabel(cairo_t* cr, const LabelData& label, const LabelLayout& layout) {
    const int margin = Dots(1.5, layout.dpi), gap = Dots(1, layout.dpi);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    Box area{margin, margin, layout.widthDots() - 2 * margin, layout.heightDots() - 2 * margin};
    if (layout.shows(LabelField::Code128)) {
        const auto shape = EncodeBarcode(Symbology::Code128, FormatMac48(label.mac));
        if (!shape.ok()) return shape.error();
        const BarcodeShape& bars = shape.value();
        const int modules = bars.modulesWide + 2 * QuietModules(Symbology::Code128);
        // Whole dots per module, with the quiet zones counted. For example, 673 dots across 112
        // modules give 6 dots per module, and the one spare dot goes to centring.
        const int module = area.width / modules;
        if (module < 1) return Failure{"the label is too narrow for the MAC's barcode"};
        // At least 5 mm tall, or 30% of the area when that is more. It sits at the bottom of the
        // area, and the area then ends one gap above it.
        const int height = std::max(Dots(5, layout.dpi), area.height * 3 / 10);
        const int width = bars.modulesWide * module;
        DrawSymbol(
            cr, bars,
            {area.x + (area.width - width) / 2, area.y + area.height - height, width, height},
            module);
        area.height -= height + gap;
    }
    if (layout.shows(LabelField::Qr)) {
        const auto shape = EncodeBarcode(Symbology::Qr, QrText(label));
        if (!shape.ok()) return shape.error();
        const BarcodeShape& qr = shape.value();
        const int quiet = QuietModules(Symbology::Qr);
        // The QR side is at most the area's height and half its width, so the text keeps at least
        // half the width. With 300 dots of height, 673 of width and 29 modules including the quiet
        // zones, the side is 300, the modules are 10 dots and the square is 290 dots.
        const int side = std::min(area.height, area.width / 2);
        const int module = side / (qr.modulesWide + 2 * quiet);
        if (module < 1) return Failure{"the label is too small for the QR code"};
        const int whole = (qr.modulesWide + 2 * quiet) * module;
        const int x = area.x + area.width - whole;
        // The box is the symbol without its quiet zone. It is right-aligned, with the zone inside
        // the area, and centred vertically.
        DrawSymbol(cr, qr,
                   {x + quiet * module, area.y + (area.height - whole) / 2 + quiet * module,
                    qr.modulesWide * module, qr.modulesWide * module},
                   module);
        area.width = x - area.x;
    }
    DrawLines(cr, LinesOf(label, layout), area);
    return {};
}

// The surface's status after drawing, as an error when it failed.
Status Finish(cairo_surface_t* surface) {
    cairo_surface_finish(surface);
    if (const cairo_status_t s = cairo_surface_status(surface); s != CAIRO_STATUS_SUCCESS)
        return Failure{cairo_status_to_string(s)};
    return {};
}

Result<std::string> RenderVector(std::span<const LabelData> labels, const LabelLayout& layout,
                                 LabelFormat format) {
    std::string bytes;
    // The page is exactly the asked size (PDF in points, SVG in mm); a dot is a hair off
    // 1/dpi inch to fill it.
    const double unit = format == LabelFormat::Pdf ? 72 / 25.4 : 1;
    const double width = layout.widthMm * unit, height = layout.heightMm * unit;
    const Surface surface(format == LabelFormat::Pdf
                              ? cairo_pdf_surface_create_for_stream(Append, &bytes, width, height)
                              : cairo_svg_surface_create_for_stream(Append, &bytes, width, height));
    if (format == LabelFormat::Svg)
        cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_MM);
    const Context cr(cairo_create(surface.get()));
    // From here on, one drawing unit is one dot, which DrawLabel relies on.
    cairo_scale(cr.get(), width / layout.widthDots(), height / layout.heightDots());
    for (const LabelData& label : labels) {
        if (const Status drawn = DrawLabel(cr.get(), label, layout); !drawn.ok())
            return drawn.error();
        cairo_show_page(cr.get());
    }
    // Finishing writes the rest of the document through Append into bytes; until then, bytes is
    // incomplete.
    if (const Status finished = Finish(surface.get()); !finished.ok()) return finished.error();
    return bytes;
}

Result<std::string> RenderPng(const LabelData& label, const LabelLayout& layout) {
    // No scale is set: the image is exactly widthDots by heightDots pixels, one pixel per dot.
    const Surface surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.widthDots(), layout.heightDots()));
    const Context cr(cairo_create(surface.get()));
    if (const Status drawn = DrawLabel(cr.get(), label, layout); !drawn.ok()) return drawn.error();
    std::string bytes;
    cairo_surface_flush(surface.get());
    if (const cairo_status_t s = cairo_surface_write_to_png_stream(surface.get(), Append, &bytes);
        s != CAIRO_STATUS_SUCCESS)
        return Failure{cairo_status_to_string(s)};
    return bytes;
}

}  // namespace

std::optional<LabelFormat> LabelFormatOf(std::string_view path) {
    // The last dot decides, so "a.b.PDF" is a PDF. "dir.v2/name" gets an extension containing a
    // slash and matches nothing.
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string ext(path.substr(dot + 1));
    // The unsigned char cast keeps tolower defined for bytes above 127.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "pdf") return LabelFormat::Pdf;
    if (ext == "png") return LabelFormat::Png;
    if (ext == "svg") return LabelFormat::Svg;
    return std::nullopt;
}

Result<std::string> RenderLabels(std::span<const LabelData> labels, const LabelLayout& layout,
                                 LabelFormat format) {
    if (labels.empty()) return Failure{"no label to draw"};
    // Only a PDF can hold several pages, and this is refused before anything is drawn.
    if (format != LabelFormat::Pdf && labels.size() != 1)
        return Failure{"a PNG or SVG file holds one label; several go into a PDF"};
    if (format == LabelFormat::Png) return RenderPng(labels.front(), layout);
    return RenderVector(labels, layout, format);
}

}  // namespace imgdl::labels
