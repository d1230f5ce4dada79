// A PDF document as the web view shows it: its pages one below the other, each scaled to the
// viewport's width, on a grey ground. Poppler reads the page sizes and title here; the pages'
// pictures are rendered elsewhere (by the check program) and handed in, one surface per page at
// the width they were rendered for. A page without one is drawn plain grey.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kivo::web {

// The layout both the view and the check program use.
struct PdfLayout {
    static constexpr double kMargin = 12;
    // A page is scaled to the viewport's width, but never drawn taller than this.
    static constexpr double kMaxPageHeight = 32768;
    // A page's picture has at most this many pixels, and at most this many a side (the drawing
    // library makes none longer than 32767); a larger page is rendered coarser and drawn scaled up.
    static constexpr double kMaxPagePixels = 16.0 * 1024 * 1024;
    static constexpr double kMaxPictureSide = 16384;

    // Points to pixels for a page of `pageWidth` × `pageHeight` points in a viewport `width` wide.
    static double scaleFor(double pageWidth, double pageHeight, int width) {
        return std::min(std::max(0.01, (width - 2 * kMargin) / pageWidth), kMaxPageHeight / pageHeight);
    }
    // The size in pixels of the page's picture.
    static std::pair<int, int> pictureSize(double pageWidth, double pageHeight, int width) {
        const double scale = scaleFor(pageWidth, pageHeight, width);
        double w = pageWidth * scale, h = pageHeight * scale;
        if (w * h > kMaxPagePixels) {
            const double coarser = std::sqrt(kMaxPagePixels / (w * h));
            w *= coarser, h *= coarser;
        }
        if (const double side = std::max(w, h); side > kMaxPictureSide) {
            const double coarser = kMaxPictureSide / side;
            w *= coarser, h *= coarser;
        }
        return {std::max(1, static_cast<int>(std::lround(w))), std::max(1, static_cast<int>(std::lround(h)))};
    }
    // A page's size in points: at least one point each way.
    static std::pair<double, double> pageSize(double width, double height) {
        const auto sane = [](double v) { return std::isfinite(v) ? std::max(v, 1.0) : 1.0; };
        return {sane(width), sane(height)};
    }
};

class PdfPage {
public:
    // The document in `bytes` (its page sizes and title), or poppler's error text.
    static std::expected<std::unique_ptr<PdfPage>, std::string> make(std::span<const std::uint8_t> bytes);
    ~PdfPage();
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    int pageCount() const { return static_cast<int>(sizes_.size()); }
    const std::string& title() const { return title_; }
    // The height of all pages laid out for `width`.
    double layout(int width);
    // The pages (first, one past the last) that meet the content between `top` and `bottom`.
    std::pair<int, int> pagesMeeting(double top, double bottom, int width);
    // Draws the pages that meet the viewport, the first page's top at -scroll: their pictures
    // when they have one for `width`, else plain grey.
    void draw(cairo_t* cr, double scroll, int width, int height);

    // The picture of page `index` rendered for `width` (a reference is taken), or its refusal.
    void setPicture(int index, int width, cairo_surface_t* picture);
    void setRefused(int index, int width);
    enum class Picture { missing, drawn, refused };
    Picture picture(int index, int width) const;
    // Drops the pictures outside pages [keepFirst, keepLast) while they take more than `bytes`.
    void trimPictures(int keepFirst, int keepLast, std::size_t bytes);
    std::size_t pictureBytes() const;

    static constexpr double kMargin = PdfLayout::kMargin;
    static constexpr double kMaxPageHeight = PdfLayout::kMaxPageHeight;

private:
    PdfPage() = default;
    struct Rendered {
        int width = 0;  // the viewport width it was rendered for; 0: none
        bool refused = false;
        cairo_surface_t* picture = nullptr;
    };
    void release(Rendered& rendered);

    std::vector<std::pair<double, double>> sizes_;  // points
    std::vector<Rendered> rendered_;
    std::string title_;
    // Page tops for the width laid out last.
    int topsWidth_ = 0;
    std::vector<double> tops_;
};

}  // namespace kivo::web
