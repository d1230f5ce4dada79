/*
 * Runs the check program's PDF work. checkPdf loads poppler's functions at run time into a Poppler
 * table, reads the document from the given bytes, and reads every page's size and the title. It
 * then either renders the one page asked for into a cairo image surface, or renders and at once
 * drops each page that meets the first screen. The process's CPU time is measured around all of
 * it, and a run over the limit reports too slow instead of its result. writePdfResult then sends
 * the text line and, for a single page, the surface's pixel rows to a descriptor; every failure
 * writes one line on standard error and returns a PageCheckLimits status.
 */
#include "WebKit/PdfCheck.h"

#include <dlfcn.h>
#include <poppler.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "WebKit/PageCheck.h"
#include "WebKit/PdfPage.h"

namespace kivo::web {

namespace {

using L = PageCheckLimits;

// The poppler functions the check calls, from the library the web view links.
struct Poppler {
    // Each field has the exact type of the poppler function it names, so a call through it is
    // type-checked as a direct call would be; all stay null until load finds them.
    decltype(&poppler_document_new_from_bytes) newFromBytes = nullptr;
    decltype(&poppler_document_get_n_pages) pageCount = nullptr;
    decltype(&poppler_document_get_page) page = nullptr;
    decltype(&poppler_document_get_title) title = nullptr;
    decltype(&poppler_page_get_size) size = nullptr;
    decltype(&poppler_page_render) render = nullptr;

    bool load() {
        // RTLD_NOW resolves the library's own symbols at once, so a missing dependency fails here
        // and not in the middle of a render; RTLD_LOCAL keeps its symbols out of later lookups.
        void* library = ::dlopen(KIVO_POPPLER_GLIB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "%s: %s\n", L::kProgram, ::dlerror());
            return false;
        }
        // Casts dlsym's void* to the pointer type of whichever field is passed in, so one lambda
        // fills all six fields.
        const auto find = [library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            return function != nullptr;
        };
        // && stops at the first name not found, leaving the later fields null; load then fails as
        // a whole.
        if (find(newFromBytes, "poppler_document_new_from_bytes") && find(pageCount, "poppler_document_get_n_pages") &&
            find(page, "poppler_document_get_page") && find(title, "poppler_document_get_title") &&
            find(size, "poppler_page_get_size") && find(render, "poppler_page_render"))
            return true;
        std::fprintf(stderr, "%s: %s lacks a function the check needs\n", L::kProgram, KIVO_POPPLER_GLIB_LIBRARY);
        return false;
    }
};

// Writes all of `bytes` to the descriptor `fd`; false when that fails.
bool writeAll(int fd, std::string_view bytes) {
    // write may take only part of the bytes, so the loop advances past what it took; an
    // interrupted call is retried, and any other zero or negative count ends with false.
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// CPU time of the whole process, all threads included, not wall time, so a busy machine does not
// make a check look slow.
double cpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Page `index`'s picture as the view draws it for a viewport `width` wide: white paper, the page
// scaled to fill it. Null, with a line on standard error, when the drawing library cannot make
// the picture or cannot draw the page in it (its memory ran out): a context in error drops every
// later operation, which would leave the picture blank.
cairo_surface_t* renderPage(const Poppler& poppler, PopplerPage* page, int index, double w, double h, int width) {
    // pictureSize caps pixels and side, so pw / w may be below the layout's scale; e.g. a 612 ×
    // 792 page at width 1024 gives scale 1000 / 612 and a 1000 × 1294 picture.
    const auto [pw, ph] = PdfLayout::pictureSize(w, h, width);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    // A surface that could not be made gives a context already in error, so one check of the
    // context covers both.
    if (const cairo_status_t status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "%s: the picture of page %d, %d x %d pixels, cannot be made: %s\n", L::kProgram, index + 1, pw,
                     ph, cairo_status_to_string(status));
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // White paper under the page; without it the ARGB picture would stay transparent where the
    // page draws nothing.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Scales each way separately, so rounding in pictureSize leaves no unpainted edge.
    cairo_scale(cr, pw / w, ph / h);
    poppler.render(page, cr);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // A drawing error may show only on the surface, so its status is read when the context's was
    // clean.
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "%s: the picture of page %d, %d x %d pixels, could not be drawn: %s\n", L::kProgram, index + 1,
                     pw, ph, cairo_status_to_string(status));
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Completes pending drawing, so the pixel data writePdfResult reads straight from memory is
    // whole.
    cairo_surface_flush(surface);
    return surface;
}

}  // namespace

PdfCheckResult checkPdf(std::string_view bytes, int width, int height, int page) {
    // The clock starts before poppler is loaded, so loading the library counts toward kMaxSeconds.
    const double start = cpuSeconds();
    Poppler poppler;
    if (!poppler.load()) return {L::kExitUnreadable, ""};
    // g_bytes_new copies `bytes`, and the document takes its own reference, so ours is dropped
    // right after.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    PopplerDocument* document = poppler.newFromBytes(data, nullptr, &error);
    g_bytes_unref(data);
    if (!document) {
        std::fprintf(stderr, "%s: %s\n", L::kProgram, error && error->message ? error->message : "not a PDF document");
        if (error) g_error_free(error);
        return {L::kExitUnreadable, ""};
    }
    // What the view reads of the document: every page's size and the title.
    const int count = poppler.pageCount(document);
    // A page poppler cannot give keeps w = h = 0, which pageSize raises to 1 × 1 points, as
    // PdfPage::make does.
    std::vector<std::pair<double, double>> sizes;
    for (int i = 0; i < count; ++i) {
        double w = 0, h = 0;
        if (PopplerPage* p = poppler.page(document, i)) {
            poppler.size(p, &w, &h);
            g_object_unref(p);
        }
        sizes.push_back(PdfLayout::pageSize(w, h));
    }
    // The title is only read and freed, so its cost is counted like the view's.
    g_free(poppler.title(document));

    PdfCheckResult result;
    // `page` counts from 1 and 0 means the first screen; a page past the end is refused as
    // unreadable with no picture.
    if (page > count) {
        std::fprintf(stderr, "%s: the document has no page %d\n", L::kProgram, page);
        result.status = L::kExitUnreadable;
    } else if (page > 0) {
        const auto [w, h] = sizes[static_cast<std::size_t>(page - 1)];
        PopplerPage* p = poppler.page(document, page - 1);
        if (!p) {
            result.status = L::kExitUnreadable;
        } else {
            cairo_surface_t* picture = renderPage(poppler, p, page - 1, w, h, width);
            g_object_unref(p);
            if (!picture) {
                g_object_unref(document);
                // renderPage fails only when the drawing library cannot make or draw the picture,
                // which is reported as too large.
                return {L::kExitTooLarge, ""};
            }
            // The header names the surface's own size, e.g. "image 1000 1294", padded with spaces
            // to 31 bytes plus the newline, so the pixels start at a multiple of 4.
            result.output = "image " + std::to_string(cairo_image_surface_get_width(picture)) + " " +
                            std::to_string(cairo_image_surface_get_height(picture));
            result.output.resize(kPictureHeader - 1, ' ');
            result.output += '\n';
            result.picture.reset(picture);
        }
    } else {
        // The pages on the first screen, each whole.
        double top = PdfLayout::kMargin;
        // top is the next page's top in pixels; a page starting at or below `height` ends the
        // loop. E.g. at 1024 × 640, after a 1294-pixel page top is 12 + 1294 + 12 = 1318, so only
        // page 1 is rendered.
        for (int i = 0; i < count && top < height; ++i) {
            const auto [w, h] = sizes[static_cast<std::size_t>(i)];
            if (PopplerPage* p = poppler.page(document, i)) {
                cairo_surface_t* picture = renderPage(poppler, p, i, w, h, width);
                g_object_unref(p);
                if (!picture) {
                    g_object_unref(document);
                    return {L::kExitTooLarge, ""};
                }
                // Only whether the page can be drawn, and how long that takes, matters here; the
                // picture is dropped.
                cairo_surface_destroy(picture);
            }
            top += h * PdfLayout::scaleFor(w, h, width) + PdfLayout::kMargin;
        }
    }
    g_object_unref(document);
    const double seconds = cpuSeconds() - start;
    // Time is judged after all the work; a run that already failed keeps its own status.
    if (result.status == 0 && seconds > L::kMaxSeconds) return {L::kExitTooSlow, ""};
    // Only the first-screen mode reports the count and time; a single page keeps its image header.
    if (result.status == 0 && page == 0) {
        char line[64];
        std::snprintf(line, sizeof line, "pages %d cpu %.3f\n", count, seconds);
        result.output = line;
    }
    return result;
}

// Rows go out one by one because the stride may exceed width × 4; only each row's visible bytes
// are written, so the reader gets exactly W × H × 4 bytes.
bool writePdfResult(int fd, const PdfCheckResult& result) {
    if (!writeAll(fd, result.output)) return false;
    if (!result.picture) return true;
    cairo_surface_t* picture = result.picture.get();
    const auto* pixels = reinterpret_cast<const char*>(cairo_image_surface_get_data(picture));
    const std::size_t row = static_cast<std::size_t>(cairo_image_surface_get_width(picture)) * 4;
    const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(picture));
    for (int y = 0; y < cairo_image_surface_get_height(picture); ++y)
        if (!writeAll(fd, {pixels + static_cast<std::size_t>(y) * stride, row})) return false;
    return true;
}

}  // namespace kivo::web
