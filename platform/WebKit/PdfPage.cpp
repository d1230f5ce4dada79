#include "WebKit/PdfPage.h"

#include <poppler.h>

#include <algorithm>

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
    return std::unique_ptr<PdfPage>(new PdfPage(document));
}

PdfPage::PdfPage(PopplerDocument* document) : document_(document) {
    const int count = poppler_document_get_n_pages(document_);
    for (int i = 0; i < count; ++i) {
        PopplerPage* page = poppler_document_get_page(document_, i);
        double w = 0, h = 0;
        if (page) {
            poppler_page_get_size(page, &w, &h);
            g_object_unref(page);
        }
        sizes_.emplace_back(std::max(w, 1.0), std::max(h, 1.0));
    }
    if (gchar* title = poppler_document_get_title(document_)) {
        title_ = title;
        g_free(title);
    }
}

PdfPage::~PdfPage() { g_object_unref(document_); }

double PdfPage::scaleFor(double pageWidth, double pageHeight, int width) const {
    return std::min(std::max(0.01, (width - 2 * kMargin) / pageWidth), kMaxPageHeight / pageHeight);
}

double PdfPage::layout(int width) {
    double height = kMargin;
    for (const auto& [w, h] : sizes_) height += h * scaleFor(w, h, width) + kMargin;
    return height;
}

void PdfPage::draw(cairo_t* cr, double scroll, int width, int height) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    double top = kMargin - scroll;
    for (int i = 0; i < pageCount() && top < height; ++i) {
        const auto [w, h] = sizes_[static_cast<std::size_t>(i)];
        const double scale = scaleFor(w, h, width);
        const double pageHeight = h * scale;
        if (top + pageHeight > 0) {
            cairo_save(cr);
            cairo_translate(cr, kMargin, top);
            cairo_scale(cr, scale, scale);
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill_preserve(cr);
            cairo_clip(cr);
            if (PopplerPage* page = poppler_document_get_page(document_, i)) {
                poppler_page_render(page, cr);
                g_object_unref(page);
            }
            cairo_restore(cr);
        }
        top += pageHeight + kMargin;
    }
    cairo_restore(cr);
}

}  // namespace kivo::web
