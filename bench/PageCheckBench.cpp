// The page check the web view runs before it shows a page: the check program started, fed the
// page, and its verdict back on the main queue, for the resource page and a 200 KB article laid
// out 1024 points wide, and for a three-page PDF; and the render of one page of that PDF, which is
// how the view gets each page's picture. items_per_second counts the pages checked or rendered.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/RunLoop.h"
#include "WebKit/PageCheck.h"

namespace {

std::string resourcePage() {
    std::ifstream in(KIVO_RESOURCES_DIR "/help.html", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string article(std::size_t bytes) {
    std::string words;
    for (int i = 0; i < 60; ++i) words += i % 7 ? "lorem ipsum " : "dolor sit amet, ";
    std::string body;
    for (int i = 0; body.size() < bytes; ++i)
        body += i % 8 ? "<p>" + words + "</p>\n" : "<h2>Section " + std::to_string(i) + "</h2>\n";
    return "<html><head><title>Article</title></head><body>" + body + "</body></html>";
}

// Starts a check with `start(done)` and runs the main queue until its verdict arrives.
template <typename Start>
kivo::web::PageCheck::Verdict awaitVerdict(Start start) {
    bool done = false;
    kivo::web::PageCheck::Verdict verdict;
    auto check = start([&](const kivo::web::PageCheck::Verdict& answer) {
        verdict = answer;
        done = true;
    });
    while (!done) {
        kivo::RunLoop::main().runUntilIdle();
        if (!done) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return verdict;
}

void BM_PageCheck(benchmark::State& state, const std::string& page) {
    if (page.empty()) {
        state.SkipWithError("the page is missing");
        return;
    }
    for (auto _ : state) {
        const auto verdict = awaitVerdict([&](auto done) { return kivo::web::PageCheck::start(page, 1024, 584, done); });
        if (!verdict.passed) state.SkipWithError(verdict.reason.c_str());
        state.SetLabel(verdict.report);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}

// Three US-letter pages of text and boxes.
std::shared_ptr<const std::vector<std::uint8_t>> threePagePdf() {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::vector<std::uint8_t>*>(closure)->insert(static_cast<std::vector<std::uint8_t>*>(closure)->end(), data,
                                                                  data + length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, bytes.get(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < 3; ++page) {
        cairo_set_font_size(cr, 11);
        for (int line = 0; line < 50; ++line) {
            cairo_move_to(cr, 72, 90 + 12 * line);
            cairo_show_text(cr, "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.");
        }
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
        cairo_rectangle(cr, 72, 720, 468, 40);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

template <typename Start>
void BM_Pdf(benchmark::State& state, Start start) {
    const auto document = threePagePdf();
    for (auto _ : state) {
        const auto verdict = awaitVerdict([&](auto done) { return start(document, done); });
        if (!verdict.passed) state.SkipWithError(verdict.reason.c_str());
        state.SetLabel(verdict.report);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PdfPageCheck(benchmark::State& state) {
    BM_Pdf(state, [](const auto& document, auto done) { return kivo::web::PageCheck::startPdf(document, 1024, 584, done); });
}

void BM_PdfPageRender(benchmark::State& state) {
    BM_Pdf(state, [](const auto& document, auto done) {
        return kivo::web::PageCheck::renderPdfPage(document, 1, 1024, 584, done);
    });
}

BENCHMARK(BM_PdfPageCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdfPageRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PageCheck, help_html, resourcePage())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PageCheck, article_200KB, article(200'000))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
