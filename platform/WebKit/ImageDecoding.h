// Images of web pages: PNG and JPEG, decoded by gdk-pixbuf into Cairo surfaces only after their
// declared size has been read and found acceptable. Other formats are not decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CoreGraphics/CGImage.h"

namespace kivo::web {

enum class ImageFormat { png, jpeg };

struct DeclaredImage {
    ImageFormat format;
    std::uint32_t width;
    std::uint32_t height;
    std::uint64_t pixels() const { return std::uint64_t{width} * height; }
    // The bytes of its decoded surface (four per pixel).
    std::uint64_t decodedBytes() const { return pixels() * 4; }
    // The most it holds while it decodes: the decoder's pixels (at most four bytes each) beside
    // the surface they are copied to.
    std::uint64_t decodingBytes() const { return decodedBytes() * 2; }
};

// The format and size a PNG (its IHDR chunk) or a baseline or progressive JPEG (its first frame
// header) declares; nullopt for other data, a cut-off header or a zero size.
std::optional<DeclaredImage> readDeclaredImage(const std::vector<std::uint8_t>& data);

// [any thread] Decodes `data` when it is a PNG or JPEG that declares `declared`'s format and size;
// the decoder is stopped before it allocates anything larger, and its pixels are freed before
// this returns. An image cut off after its header is drawn as far as it arrived, the rest a flat
// grey. Null for other formats and for data the decoder refuses.
std::shared_ptr<CGImage> decodeImage(const std::vector<std::uint8_t>& data, const DeclaredImage& declared);

}  // namespace kivo::web
