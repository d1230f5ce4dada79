// The page check the web view runs before it shows a page: the check program started, fed the
// page, and its verdict back on the main queue, for the resource page and a 200 KB article laid
// out 1024 points wide. items_per_second counts the pages checked.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

void BM_PageCheck(benchmark::State& state, const std::string& page) {
    if (page.empty()) {
        state.SkipWithError("the page is missing");
        return;
    }
    for (auto _ : state) {
        bool done = false;
        kivo::web::PageCheck::Verdict verdict;
        auto check = kivo::web::PageCheck::start(page, 1024, 584, [&](const auto& answer) {
            verdict = answer;
            done = true;
        });
        while (!done) {
            kivo::RunLoop::main().runUntilIdle();
            if (!done) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!verdict.passed) state.SkipWithError(verdict.reason.c_str());
        state.SetLabel(verdict.report);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}

BENCHMARK_CAPTURE(BM_PageCheck, help_html, resourcePage())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PageCheck, article_200KB, article(200'000))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
