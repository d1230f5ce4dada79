// PDF documents drawn with Cairo, for the web view's tests.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <functional>
#include <string>

namespace kivo::test {

// A PDF of `pages` pages of `width` × `height` points, each drawn by `draw` (given the page's index).
inline std::string pdfDocument(double width, double height, const std::function<void(cairo_t*, int)>& draw, int pages = 1) {
    std::string bytes;
    auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, &bytes, width, height);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < pages; ++page) {
        draw(cr, page);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

}  // namespace kivo::test
