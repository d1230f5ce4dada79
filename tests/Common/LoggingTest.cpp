#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/Logging.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/RenderThread.h"
#include "Dispatch/RunLoop.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;

TEST(Logging, WritesEachTextWithOneLineFeedOnlyOnTheMainQueue) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", "\n"},
        {"ends with a line feed\n", "ends with a line feed\n\n"},
        {"two\nlines", "two\nlines\n"},
        {"Kivo_Zell_Chorus_Extension_AudioUnit::getParameter() : ERROR: The parameter tree is nil.",
         "Kivo_Zell_Chorus_Extension_AudioUnit::getParameter() : ERROR: The parameter tree is nil.\n"},
    };
    for (const auto& c : cases) {
        for (auto* log : {&safeprint, &debugprint}) {
            kivo::test::StdoutCapture capture;
            log(c.text);
            EXPECT_EQ(capture.take(), "") << "written before the main queue ran";
            EXPECT_EQ(drainMainQueue(), c.expected);
        }
    }
}

TEST(Logging, KeepsOrderWithOtherMainQueueWork) {
    std::string text = "first";
    safeprint(text);
    text = "changed";  // the caller may drop or change its text at once
    DispatchQueue::main().async([] { std::fputs("work\n", stdout); });
    debugprint("second");
    EXPECT_EQ(drainMainQueue(), "first\nwork\nsecond\n");
}

TEST(Logging, RenderThreadCallsNeitherAllocateNorLoseTheirPlace) {
    safeprint("before");
    {
        kivo::RenderThreadScope render;
        kivo::test::AllocationCounter allocations;
        safeprint("render one");
        debugprint("render two");
        EXPECT_EQ(allocations.count(), 0u);
    }
    safeprint("after");
    EXPECT_EQ(drainMainQueue(), "before\nrender one\nrender two\nafter\n");
}

TEST(LoggingConcurrency, LinesFromManyThreadsComeOutWholeAndInOrderPerThread) {
    // No more render-thread lines than its queue holds, however late the main thread pumps.
    constexpr int kThreads = 4, kLines = 200;
    kivo::test::StdoutCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // One thread renders: its lines take the preallocated road.
            std::optional<kivo::RenderThreadScope> render;
            if (t == 0) render.emplace();
            for (int i = 0; i < kLines; ++i) {
                const std::string line = "t" + std::to_string(t) + " " + std::to_string(i) + " " + std::string(64, 'a' + t);
                (i % 2 ? safeprint : debugprint)(line);
            }
        });
    // The main thread logs and pumps meanwhile.
    for (int i = 0; i < kLines; ++i) {
        safeprint("t" + std::to_string(kThreads) + " " + std::to_string(i) + " " + std::string(64, 'a' + kThreads));
        if (i % 16 == 0) kivo::RunLoop::main().runUntilIdle();
    }
    for (auto& thread : threads) thread.join();
    kivo::RunLoop::main().runUntilIdle();
    const std::string out = capture.take();

    std::vector<int> next(kThreads + 1, 0);
    std::size_t pos = 0;
    while (pos < out.size()) {
        const auto end = out.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        ASSERT_GE(line.size(), 2u);
        const int t = line[1] - '0';
        ASSERT_TRUE(t >= 0 && t <= kThreads) << line;
        EXPECT_EQ(line, "t" + std::to_string(t) + " " + std::to_string(next[t]) + " " + std::string(64, 'a' + t));
        ++next[t];
    }
    for (int t = 0; t <= kThreads; ++t) EXPECT_EQ(next[t], kLines) << "thread " << t;
}

// A batch hands its thread's lines to the main queue as one task when it ends: the same texts in
// the same order, after the lines queued before it and before those queued after it; a line
// repeated many times costs the batch no allocation per line.
TEST(Logging, ABatchQueuesItsLinesAsOneTaskInOrder) {
    kivo::test::StdoutCapture capture;
    safeprint("before");
    std::size_t allocations = 0;
    {
        kivo::PrintBatch batch;
        safeprint("a");
        {
            kivo::PrintBatch inner;  // joins the outer batch
            debugprint("b");
        }
        safeprint("a");
        const kivo::test::AllocationCounter counter;
        for (int i = 0; i < 10000; ++i) safeprint("MIDISequence::Info: Ein Event wurde hinzugefügt.");
        allocations = counter.count();
        safeprint("b");
        EXPECT_EQ(capture.takeSoFar(), "") << "written before the main queue ran";
    }
    safeprint("after");
    std::string expected = "before\na\nb\na\n";
    for (int i = 0; i < 10000; ++i) expected += "MIDISequence::Info: Ein Event wurde hinzugefügt.\n";
    expected += "b\nafter\n";
    std::string out = capture.take();
    out += drainMainQueue();
    EXPECT_EQ(out, expected);
    EXPECT_LT(allocations, 10u);
}
