// The check program's work on a PDF document. Poppler is loaded only for it, so a check of an HTML
// page does not pay for loading it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo::web {

struct PdfCheckResult {
    int status = 0;      // the program's exit status (PageCheckLimits)
    std::string output;  // what the program writes on standard output
};

// Reads the document in `bytes` as the web view does (its page count, page sizes and title) and
// renders the pages that meet the first screen of a `width` × `height` viewport; the output is the
// line "pages N cpu S". With `page` (from 1) it renders that page alone for a viewport `width`
// wide; the output is the line "image W H", padded with spaces to kPictureHeader bytes, and the
// picture's W × H pixels, 32-bit native-endian premultiplied ARGB, row after row.
PdfCheckResult checkPdf(std::string_view bytes, int width, int height, int page);

// Writes all of `bytes` to the descriptor `fd`; false when that fails.
bool writeAll(int fd, std::string_view bytes);

// The picture's line and its newline: the pixels that follow stay aligned as they were read.
constexpr std::size_t kPictureHeader = 32;

}  // namespace kivo::web
