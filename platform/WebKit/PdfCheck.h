// The check program's work on a PDF document. Poppler is loaded only for it, so a check of an HTML
// page does not pay for loading it.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kivo::web {

struct PdfCheckResult {
    int status = 0;      // the program's exit status (PageCheckLimits)
    std::string output;  // what the program writes on standard output, before the picture's pixels
    // The page's picture, when one was rendered: its rows are written from it, not copied.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> picture{nullptr, cairo_surface_destroy};
};

// Reads the document in `bytes` as the web view does (its page count, page sizes and title) and
// renders the pages that meet the first screen of a `width` × `height` viewport; the output is the
// line "pages N cpu S". With `page` (from 1) it renders that page alone for a viewport `width`
// wide; the output is the line "image W H", padded with spaces to kPictureHeader bytes, and the
// picture (W × H pixels, 32-bit native-endian premultiplied ARGB) follows it, row after row.
PdfCheckResult checkPdf(std::string_view bytes, int width, int height, int page);

// Writes the result's output to the descriptor `fd`, then its picture's pixels; false when that fails.
bool writePdfResult(int fd, const PdfCheckResult& result);

// The picture's line and its newline: the pixels that follow stay aligned as they were read.
constexpr std::size_t kPictureHeader = 32;

}  // namespace kivo::web
