/*
 * Reads the width and height a PNG or JPEG declares in its header without decoding anything, and
 * decodes through gdk-pixbuf only when those match what the caller expects. readDeclaredImage
 * tries PNG first, then JPEG. decodeImage checks the header again, feeds the whole buffer to a
 * loader whose size-prepared handler refuses any other size, then checks the resulting pixbuf's
 * size once more. Only then does it copy the pixels into a Cairo image surface wrapped as a
 * CGImage.
 */
#include "WebKit/ImageDecoding.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace kivo::web {

namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t bigEndian16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

std::optional<DeclaredImage> declaredPng(const std::vector<std::uint8_t>& data) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The signature, then the IHDR chunk: length, type, width, height.
    if (data.size() < 24 || std::memcmp(data.data(), kSignature, sizeof kSignature) != 0 ||
        std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    // The signature takes 8 bytes and the IHDR length and type take 4 each, so width sits at byte
    // 16 and height at byte 20; bytes 00 00 01 00 give 256.
    const std::uint32_t width = bigEndian32(data.data() + 16);
    const std::uint32_t height = bigEndian32(data.data() + 20);
    if (width == 0 || height == 0) return std::nullopt;
    return DeclaredImage{ImageFormat::png, width, height};
}

// The markers of frame headers: C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
bool isFrameHeader(std::uint8_t marker) {
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

std::optional<DeclaredImage> declaredJpeg(const std::vector<std::uint8_t>& data) {
    if (data.size() < 4 || data[0] != 0xff || data[1] != 0xd8) return std::nullopt;
    // Reading starts just past the FF D8 start marker. Each pass expects FF, skips any further FF
    // fill bytes, then takes the marker code that follows.
    std::size_t at = 2;
    while (at < data.size()) {
        if (data[at] != 0xff) return std::nullopt;
        while (at < data.size() && data[at] == 0xff) ++at;  // fill bytes
        if (at >= data.size()) return std::nullopt;
        const std::uint8_t marker = data[at++];
        // Markers without a segment.
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;
        // The scan or the end came before any frame header.
        if (marker == 0xda || marker == 0xd9 || data.size() - at < 2) return std::nullopt;
        // The length counts its own two bytes but not the marker, so at + length lands on the next
        // marker's FF, and a length of 2 is an empty segment.
        const std::size_t length = bigEndian16(data.data() + at);
        if (length < 2 || data.size() - at < length) return std::nullopt;
        if (isFrameHeader(marker)) {
            // Precision, height, width.
            if (length < 7) return std::nullopt;
            // The segment's payload starts with the two length bytes and then one precision byte,
            // so height is at at+3 and width at at+5; the length-below-7 check guarantees those
            // bytes lie inside the segment.
            const std::uint32_t height = bigEndian16(data.data() + at + 3);
            const std::uint32_t width = bigEndian16(data.data() + at + 5);
            if (width == 0 || height == 0) return std::nullopt;
            return DeclaredImage{ImageFormat::jpeg, width, height};
        }
        at += length;
    }
    return std::nullopt;
}

struct SizeGuard {
    std::uint32_t width;
    std::uint32_t height;
};

// The decoder announces the size it is about to allocate: anything but the declared size
// makes it stop (a size of zero is an error for the PNG and JPEG loaders).
void holdToDeclaredSize(GdkPixbufLoader* loader, gint width, gint height, gpointer user) {
    const auto* guard = static_cast<const SizeGuard*>(user);
    // Negative sizes are rejected before the cast, where they would wrap to huge unsigned values.
    if (width < 0 || height < 0 || std::uint32_t(width) != guard->width || std::uint32_t(height) != guard->height)
        gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// The pixbuf's RGB(A) bytes as a Cairo surface (alpha premultiplied); null when it cannot be made.
cairo_surface_t* surfaceFromPixbuf(GdkPixbuf* pixbuf) {
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return nullptr;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (gdk_pixbuf_get_n_channels(pixbuf) != (alpha ? 4 : 3)) return nullptr;
    // RGB24 still uses 32 bits per pixel with the top byte ignored, so the opaque path below can
    // write whole words just like the ARGB32 path.
    cairo_surface_t* surface = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_flush(surface);
    unsigned char* target = cairo_image_surface_get_data(surface);
    const int targetStride = cairo_image_surface_get_stride(surface);
    const guint8* source = gdk_pixbuf_read_pixels(pixbuf);
    const int sourceStride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y) {
        const guint8* in = source + std::size_t(y) * sourceStride;
        // Writing whole 32-bit words puts alpha, red, green and blue where Cairo's native-endian
        // pixel layout expects them, whatever the machine's byte order.
        auto* out = reinterpret_cast<std::uint32_t*>(target + std::size_t(y) * targetStride);
        if (!alpha) {
            for (int x = 0; x < width; ++x, in += 3) out[x] = 0xff000000u | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
            continue;
        }
        for (int x = 0; x < width; ++x, in += 4) {
            const std::uint32_t a = in[3];
            // Rounds to the nearest value: c = 200 and a = 128 give (25600 + 127) / 255 = 100.
            auto premultiplied = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            out[x] = a << 24 | premultiplied(in[0]) << 16 | premultiplied(in[1]) << 8 | premultiplied(in[2]);
        }
    }
    // Cairo must be told after the direct writes into its buffer, just as it was flushed before
    // them.
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace

std::optional<DeclaredImage> readDeclaredImage(const std::vector<std::uint8_t>& data) {
    if (auto png = declaredPng(data)) return png;
    return declaredJpeg(data);
}

std::shared_ptr<CGImage> decodeImage(const std::vector<std::uint8_t>& data, const DeclaredImage& declared) {
    // The header is read again from the same bytes, so data whose format or size differs from
    // `declared` gives null without ever reaching the decoder.
    const auto found = readDeclaredImage(data);
    if (!found || found->format != declared.format || found->width != declared.width || found->height != declared.height)
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(declared.format == ImageFormat::png ? "png" : "jpeg", nullptr);
    if (!loader) return nullptr;
    SizeGuard guard{declared.width, declared.height};
    g_signal_connect(loader, "size-prepared", G_CALLBACK(holdToDeclaredSize), &guard);
    const bool written = gdk_pixbuf_loader_write(loader, data.data(), data.size(), nullptr);
    // Closed in any case; data the decoder refuses gives no image.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    // The pixbuf belongs to the loader and is not released here; its pixels are copied into the
    // surface before the loader is unreferenced below.
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::shared_ptr<CGImage> image;
    if (pixbuf && std::uint32_t(gdk_pixbuf_get_width(pixbuf)) == declared.width &&
        std::uint32_t(gdk_pixbuf_get_height(pixbuf)) == declared.height)
        image = CGImage::adopt(surfaceFromPixbuf(pixbuf));
    g_object_unref(loader);
    return image;
}

}  // namespace kivo::web
