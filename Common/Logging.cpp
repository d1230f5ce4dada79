#include "Common/Logging.h"

#include <cstdio>
#include <string>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/RenderThread.h"
#include "Dispatch/RunLoop.h"

namespace {

void printOnMainQueue(std::string_view text) {
    if (kivo::isRenderThread()) {
        kivo::RunLoop::main().queueLine(text);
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
