// A PDF document drawn by poppler: its pages one below the other, each scaled to the viewport's
// width, on a grey ground.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

typedef struct _PopplerDocument PopplerDocument;

namespace kivo::web {

class PdfPage {
public:
    // The document in `bytes`, or poppler's error text.
    static std::expected<std::unique_ptr<PdfPage>, std::string> make(std::span<const std::uint8_t> bytes);
    ~PdfPage();
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    int pageCount() const { return static_cast<int>(sizes_.size()); }
    const std::string& title() const { return title_; }
    // The height of all pages laid out for `width`.
    double layout(int width);
    // Draws the pages that meet the viewport, the first page's top at -scroll.
    void draw(cairo_t* cr, double scroll, int width, int height);

    static constexpr double kMargin = 12;
    // A page is scaled to the viewport's width, but never drawn taller than this.
    static constexpr double kMaxPageHeight = 32768;

private:
    explicit PdfPage(PopplerDocument* document);
    double scaleFor(double pageWidth, double pageHeight, int width) const;

    PopplerDocument* document_;
    std::vector<std::pair<double, double>> sizes_;  // points
    std::string title_;
};

}  // namespace kivo::web
