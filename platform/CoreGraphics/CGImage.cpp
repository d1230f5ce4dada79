/*
 * Decodes PNG bytes through Cairo's stream reader and wraps the image surface in a shared CGImage
 * that owns one reference to it. makeFromPNG hands Cairo a cursor over the caller's vector and
 * passes whatever surface comes back to adopt, which turns null or failed surfaces into null.
 */
#include "CoreGraphics/CGImage.h"

#include <cstring>

namespace {

struct PngReader {
    const std::vector<std::uint8_t>* data;
    std::size_t offset = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // Compares the bytes left with the request rather than adding to offset, so a short read fails
    // instead of copying past the end; with 10 bytes left and 16 asked, it returns a read error.
    if (reader->data->size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->data->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::shared_ptr<CGImage> CGImage::makeFromPNG(const std::vector<std::uint8_t>& data) {
    PngReader reader{&data};
    return adopt(cairo_image_surface_create_from_png_stream(readPng, &reader));
}

std::shared_ptr<CGImage> CGImage::adopt(cairo_surface_t* surface) {
    if (!surface) return nullptr;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::shared_ptr<CGImage>(new CGImage(surface));
}

CGImage::~CGImage() { cairo_surface_destroy(surface_); }

int CGImage::width() const { return cairo_image_surface_get_width(surface_); }
int CGImage::height() const { return cairo_image_surface_get_height(surface_); }
