// A bitmap image held as a Cairo image surface; its size in pixels.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

class CGImage {
public:
    // Decodes PNG bytes; null when they are not a PNG.
    static std::shared_ptr<CGImage> makeFromPNG(const std::vector<std::uint8_t>& data);
    // Takes over a reference to `surface`; null when the surface is in an error state.
    static std::shared_ptr<CGImage> adopt(cairo_surface_t* surface);
    ~CGImage();
    CGImage(const CGImage&) = delete;
    CGImage& operator=(const CGImage&) = delete;

    int width() const;
    int height() const;
    cairo_surface_t* surface() const { return surface_; }

private:
    explicit CGImage(cairo_surface_t* surface) : surface_(surface) {}
    cairo_surface_t* surface_;
};
