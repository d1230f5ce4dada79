#include "Common/Logging.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/RenderThread.h"
#include "Dispatch/RunLoop.h"

namespace {

thread_local kivo::PrintBatch* tlsBatch = nullptr;

void writeRuns(const std::vector<std::string>& texts, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs) {
    for (const auto& [index, repeats] : runs)
        for (std::uint32_t i = 0; i < repeats; ++i) {
            std::fwrite(texts[index].data(), 1, texts[index].size(), stdout);
            std::fputc('\n', stdout);
        }
}

void printOnMainQueue(std::string_view text) {
    if (kivo::isRenderThread()) {
        kivo::RunLoop::main().queueLine(text);
        return;
    }
    if (tlsBatch) {
        tlsBatch->add(text);
        return;
    }
    // The line feed travels with the text so that the line is written in one piece.
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    DispatchQueue::main().async([line = std::move(line)] { std::fwrite(line.data(), 1, line.size(), stdout); });
}

}  // namespace

void safeprint(std::string_view text) { printOnMainQueue(text); }
void debugprint(std::string_view text) { printOnMainQueue(text); }

namespace kivo {

PrintBatch::PrintBatch() : outer_(tlsBatch) {
    if (!outer_) tlsBatch = this;
}

PrintBatch::~PrintBatch() {
    if (outer_) return;
    tlsBatch = nullptr;
    if (runs_.empty()) return;
    struct Held {
        std::vector<std::string> texts;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    };
    std::shared_ptr<Held> held;
    try {
        held = std::make_shared<Held>();
        held->texts.swap(texts_);
        held->runs.swap(runs_);
        DispatchQueue::main().async([held] { writeRuns(held->texts, held->runs); });
    } catch (const std::bad_alloc&) {
        // Without room for the task the lines are written at once, on this thread.
        if (held && !held->runs.empty()) writeRuns(held->texts, held->runs);
        else writeRuns(texts_, runs_);
    }
}

void PrintBatch::add(std::string_view text) {
    if (!runs_.empty() && texts_[runs_.back().first] == text && runs_.back().second < UINT32_MAX) {
        ++runs_.back().second;
        return;
    }
    // The texts of one pass are few; a search of the latest ones finds a repeat.
    std::uint32_t index = static_cast<std::uint32_t>(texts_.size());
    for (std::size_t i = texts_.size(), seen = 0; i > 0 && seen < 16; --i, ++seen)
        if (texts_[i - 1] == text) {
            index = static_cast<std::uint32_t>(i - 1);
            break;
        }
    if (index == texts_.size()) texts_.emplace_back(text);
    runs_.emplace_back(index, 1);
}

}  // namespace kivo
