/*
 * Holds a PDF's layout and its rendered pictures for the view. make reads every page's size,
 * sanitized by PdfLayout::pageSize, and the title, then drops the poppler document, so nothing
 * later calls poppler. layout caches the page tops for one width; pagesMeeting calls it before
 * reading tops_, and draw works through pagesMeeting. Pictures arrive through setPicture or
 * setRefused tagged with the width they were made for, picture reports a page missing whenever
 * that width differs, and trimPictures frees the farthest pictures to keep their bytes under a
 * limit.
 */
#include "WebKit/PdfPage.h"

#include <poppler.h>

namespace kivo::web {

std::expected<std::unique_ptr<PdfPage>, std::string> PdfPage::make(std::span<const std::uint8_t> bytes) {
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    PopplerDocument* document = poppler_document_new_from_bytes(data, nullptr, &error);
    g_bytes_unref(data);
    if (!document) {
        std::string text = error && error->message ? error->message : "The PDF document could not be read.";
        if (error) g_error_free(error);
        return std::unexpected(text);
    }
    // new, not make_unique: the constructor is private and only make reaches it.
    std::unique_ptr<PdfPage> pdf(new PdfPage());
    const int count = poppler_document_get_n_pages(document);
    for (int i = 0; i < count; ++i) {
        double w = 0, h = 0;
        if (PopplerPage* page = poppler_document_get_page(document, i)) {
            poppler_page_get_size(page, &w, &h);
            g_object_unref(page);
        }
        // A page poppler cannot give still gets a 1 × 1-point size, so indices stay aligned with
        // page numbers.
        pdf->sizes_.push_back(PdfLayout::pageSize(w, h));
    }
    // One empty slot (width 0) per page, so every page reads missing until a picture arrives.
    pdf->rendered_.resize(pdf->sizes_.size());
    if (gchar* title = poppler_document_get_title(document)) {
        pdf->title_ = title;
        g_free(title);
    }
    g_object_unref(document);
    return pdf;
}

PdfPage::~PdfPage() {
    for (auto& rendered : rendered_) release(rendered);
}

void PdfPage::release(Rendered& rendered) {
    if (rendered.picture) cairo_surface_destroy(rendered.picture);
    // Width 0 and refused false: the slot reads missing for any width.
    rendered = {};
}

double PdfPage::layout(int width) {
    // tops_ holds count + 1 values, tops_[i] page i's top and the last the total height. E.g. two
    // 612 × 792 pages at width 1024 give tops 12, 1318.1, 2624.2.
    if (topsWidth_ != width || tops_.empty()) {
        tops_.assign(1, kMargin);
        for (const auto& [w, h] : sizes_) tops_.push_back(tops_.back() + h * PdfLayout::scaleFor(w, h, width) + kMargin);
        topsWidth_ = width;
    }
    return tops_.back();
}

std::pair<int, int> PdfPage::pagesMeeting(double top, double bottom, int width) {
    layout(width);
    // Page i spans tops_[i] to tops_[i + 1] - kMargin.
    const auto first = std::upper_bound(tops_.begin() + 1, tops_.end(), top + kMargin) - tops_.begin() - 1;
    // The first top at or past `bottom`, searched only up to the final page's top so it never
    // exceeds pageCount(); e.g. bottom 2000 gives 2.
    const auto last = std::lower_bound(tops_.begin(), tops_.end() - 1, bottom) - tops_.begin();
    // max keeps the range from running backwards when `top` lies past `bottom` or past the last
    // page; it is then empty.
    return {static_cast<int>(first), static_cast<int>(std::max(first, last))};
}

void PdfPage::draw(cairo_t* cr, double scroll, int width, int height) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    const auto [first, last] = pagesMeeting(scroll, scroll + height, width);
    for (int i = first; i < last; ++i) {
        const auto [w, h] = sizes_[static_cast<std::size_t>(i)];
        const double scale = PdfLayout::scaleFor(w, h, width);
        // Rounded so a page's edge falls on a whole pixel as the view scrolls.
        const double x = kMargin, y = std::round(tops_[static_cast<std::size_t>(i)] - scroll);
        const double pageWidth = w * scale, pageHeight = h * scale;
        const Rendered& rendered = rendered_[static_cast<std::size_t>(i)];
        cairo_save(cr);
        cairo_rectangle(cr, x, y, pageWidth, pageHeight);
        // A picture made for another width would be laid out at another scale, so the page shows
        // light grey until one for this width arrives.
        if (rendered.picture && rendered.width == width) {
            cairo_clip(cr);
            const int pw = cairo_image_surface_get_width(rendered.picture);
            const int ph = cairo_image_surface_get_height(rendered.picture);
            cairo_translate(cr, x, y);
            // Drawn 1:1 when the picture matches the page's rounded size, else scaled to fill it,
            // as for a page pictureSize made coarser.
            if (pw != std::lround(pageWidth) || ph != std::lround(pageHeight)) cairo_scale(cr, pageWidth / pw, pageHeight / ph);
            cairo_set_source_surface(cr, rendered.picture, 0, 0);
            cairo_paint(cr);
        } else {
            cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

void PdfPage::setPicture(int index, int width, cairo_surface_t* picture) {
    if (index < 0 || index >= pageCount()) return;
    Rendered& rendered = rendered_[static_cast<std::size_t>(index)];
    release(rendered);
    rendered.width = width;
    // The caller keeps its own reference; pdfPageRendered drops it right after this call.
    rendered.picture = cairo_surface_reference(picture);
}

void PdfPage::setRefused(int index, int width) {
    if (index < 0 || index >= pageCount()) return;
    Rendered& rendered = rendered_[static_cast<std::size_t>(index)];
    release(rendered);
    rendered.width = width;
    // A refusal is kept for this width, so the view does not ask to render the page again.
    rendered.refused = true;
}

PdfPage::Picture PdfPage::picture(int index, int width) const {
    if (index < 0 || index >= pageCount()) return Picture::missing;
    const Rendered& rendered = rendered_[static_cast<std::size_t>(index)];
    if (rendered.width != width) return Picture::missing;
    // release clears both before either is set, so at most one of refused and picture holds.
    return rendered.refused ? Picture::refused : rendered.picture ? Picture::drawn : Picture::missing;
}

std::size_t PdfPage::pictureBytes() const {
    std::size_t bytes = 0;
    for (const auto& rendered : rendered_)
        if (rendered.picture)
            bytes += static_cast<std::size_t>(cairo_image_surface_get_stride(rendered.picture)) *
                     static_cast<std::size_t>(cairo_image_surface_get_height(rendered.picture));
    return bytes;
}

void PdfPage::trimPictures(int keepFirst, int keepLast, std::size_t bytes) {
    std::size_t held = pictureBytes();
    // The farthest from the kept pages go first.
    for (int below = pageCount() - 1, above = 0; held > bytes && (below >= keepLast || above < keepFirst);) {
        // From below when that page is as far from the kept range as the top one or farther. E.g.
        // 10 pages, keep [4, 6): page 0 (4 away) goes first, then 9 and 1 (3 away each, below
        // first).
        const bool fromBelow = below >= keepLast && (above >= keepFirst || below - keepLast >= keepFirst - above);
        Rendered& rendered = rendered_[static_cast<std::size_t>(fromBelow ? below-- : above++)];
        // A page with no picture is passed over; a refused mark stays.
        if (!rendered.picture) continue;
        held -= static_cast<std::size_t>(cairo_image_surface_get_stride(rendered.picture)) *
                static_cast<std::size_t>(cairo_image_surface_get_height(rendered.picture));
        release(rendered);
    }
}

}  // namespace kivo::web
