// The size a web page's image declares, read before anything is decoded.
#include <gtest/gtest.h>

#include "WebKit/ImageDecoding.h"

using kivo::web::ImageFormat;

namespace {

// Copies each int into a byte vector, so character and hex literals can be mixed in one byte list;
// every value used below is within 0 to 255, so the cast keeps it unchanged.
std::vector<std::uint8_t> imageBytes(std::initializer_list<int> bytes) {
    std::vector<std::uint8_t> out;
    for (const int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

}  // namespace

// Each row gives raw bytes and the size a reader must report for them, or none when the bytes must
// be refused.
TEST(ImageDecoding, ReadsTheDeclaredSizeOfPngAndJpegOnly) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Width first, then height; nullopt means readDeclaredImage must return nothing.
        std::optional<std::array<std::uint32_t, 2>> size;
        // Compared only for rows that expect a size, so refused rows never have their format
        // checked.
        ImageFormat format;
    } cases[] = {
        {"PNG 8000 x 8000",
         imageBytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x1f, 0x40, 0, 0, 0x1f, 0x40, 8, 2}),
         std::array<std::uint32_t, 2>{8000, 8000}, ImageFormat::png},
        {"PNG cut in its header", imageBytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0}),
         std::nullopt, ImageFormat::png},
        {"PNG of width 0",
         imageBytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 0, 0, 0, 0, 1}),
         std::nullopt, ImageFormat::png},
        // APP0 and a quantisation table before the baseline frame header (640 x 480).
        {"JPEG baseline",
         imageBytes({0xff, 0xd8, 0xff, 0xe0, 0, 4, 'J', 'F', 0xff, 0xdb, 0, 3, 0, 0xff, 0xc0, 0, 11, 8, 0x01, 0xe0, 0x02, 0x80, 1, 1, 0x11, 0}),
         std::array<std::uint32_t, 2>{640, 480}, ImageFormat::jpeg},
        // Fill bytes before a progressive frame header (6000 x 4000).
        {"JPEG progressive", imageBytes({0xff, 0xd8, 0xff, 0xff, 0xff, 0xc2, 0, 8, 8, 0x0f, 0xa0, 0x17, 0x70, 1}),
         std::array<std::uint32_t, 2>{6000, 4000}, ImageFormat::jpeg},
        // A Huffman table (C4) is no frame header.
        {"JPEG with DHT first", imageBytes({0xff, 0xd8, 0xff, 0xc4, 0, 4, 0, 0, 0xff, 0xc1, 0, 8, 8, 0, 16, 0, 32, 1}),
         std::array<std::uint32_t, 2>{32, 16}, ImageFormat::jpeg},
        {"JPEG scan before any frame", imageBytes({0xff, 0xd8, 0xff, 0xda, 0, 2, 0xff, 0xc0, 0, 8, 8, 0, 16, 0, 16, 1}),
         std::nullopt, ImageFormat::jpeg},
        {"JPEG segment longer than the data", imageBytes({0xff, 0xd8, 0xff, 0xe0, 0x40, 0, 'J'}), std::nullopt, ImageFormat::jpeg},
        {"JPEG of height 0 (set later by a DNL)", imageBytes({0xff, 0xd8, 0xff, 0xc0, 0, 8, 8, 0, 0, 0, 16, 1}), std::nullopt,
         ImageFormat::jpeg},
        {"GIF", imageBytes({'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0, 0, 0}), std::nullopt, ImageFormat::png},
        {"empty", {}, std::nullopt, ImageFormat::png},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto declared = kivo::web::readDeclaredImage(c.bytes);
        // A fatal assertion, because the lines below dereference c.size and would be undefined if
        // a size were read where none is expected; it also ends the loop, so later rows go
        // unchecked.
        ASSERT_EQ(declared.has_value(), c.size.has_value());
        if (!declared) continue;
        EXPECT_EQ(declared->format, c.format);
        // Sizes are big-endian: in the PNG row, 0x00001f40 is 8000. The JPEG frame header stores
        // height before width, so 0x01e0 (480) is followed by 0x0280 (640), giving 640 x 480.
        EXPECT_EQ(declared->width, (*c.size)[0]);
        EXPECT_EQ(declared->height, (*c.size)[1]);
        // Nothing of it decodes: the data end after the header.
        EXPECT_EQ(kivo::web::decodeImage(c.bytes, *declared), nullptr);
    }
}
