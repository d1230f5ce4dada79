// PNG images drawn with Cairo, for the image and web view tests.
#pragma once

#include <cairo.h>

#include <string>

namespace kivo::test {

// A `width` × `height` PNG of one colour.
inline std::string solidPng(int width, int height, double r, double g, double b, double alpha = 1.0,
                            cairo_format_t format = CAIRO_FORMAT_RGB24) {
    cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, r, g, b, alpha);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

}  // namespace kivo::test
