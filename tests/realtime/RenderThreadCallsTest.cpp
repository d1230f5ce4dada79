#include <gtest/gtest.h>

#include <thread>

#include "RenderThreadInterposer.h"
#include "kernel/ParameterTable.h"
#include "unit/UnitFixture.h"

using namespace kivo::test;

// What a host fears on its render thread: an allocation, a lock or the C library's random
// numbers (whose lock makes the thread wait on any other thread using them), from the first
// call after allocation on, with MIDI, parameter and ramp events and the LFO wrapping often.
TEST(RenderThreadCalls, TheRenderBlockNeitherAllocatesNorLocksNorCallsRand) {
    if (!interposerAvailable()) GTEST_SKIP() << "the interposer is not built into sanitizer builds";
    auto unit = instantiateUnit();
    ASSERT_NE(unit, nullptr);
    printed([&] {
        unit->setParameter(kivo::kChorusLFOFrequency, 1.0f);
        unit->setParameter(kivo::kChorusLFORandom, 1.0f);
        unit->setMidiOutputEventBlock([](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) -> OSStatus { return noErr; });
    });
    RenderHost host(unit);
    RenderEventList events;
    events.midi(0, {0xB0, 15, 64}).parameter(16, kivo::kChorusDepth, 0.4f).ramp(32, kivo::kChorusDelay, 0.2f, 64).midi(
        40, {0x90, 60, 1});

    clearInterposedCalls();
    OSStatus worst = noErr;
    std::thread renderThread([&] {
        armInterposer(true);
        for (int block = 0; block < 400; ++block) {
            const OSStatus status = host.render(256, block % 8 == 0 ? events.head() : nullptr);
            if (status != noErr) worst = status;
        }
        armInterposer(false);
    });
    renderThread.join();
    printed([] {});

    EXPECT_EQ(worst, noErr);
    EXPECT_EQ(interposedCalls(InterposedCall::malloc), 0u);
    EXPECT_EQ(interposedCalls(InterposedCall::calloc), 0u);
    EXPECT_EQ(interposedCalls(InterposedCall::realloc), 0u);
    EXPECT_EQ(interposedCalls(InterposedCall::free), 0u);
    EXPECT_EQ(interposedCalls(InterposedCall::mutexLock), 0u);
    EXPECT_EQ(interposedCalls(InterposedCall::rand), 0u);
}

// The counter itself: it sees what an armed thread calls and nothing of other threads.
TEST(RenderThreadCalls, TheInterposerCountsOnlyTheArmedThread) {
    if (!interposerAvailable()) GTEST_SKIP() << "the interposer is not built into sanitizer builds";
    clearInterposedCalls();
    std::thread other([] {
        void* volatile p = std::malloc(16);
        std::free(p);
    });
    other.join();
    armInterposer(true);
    void* volatile p = std::malloc(32);
    std::free(p);
    volatile int r = std::rand();
    (void)r;
    armInterposer(false);
    EXPECT_EQ(interposedCalls(InterposedCall::malloc), 1u);
    EXPECT_EQ(interposedCalls(InterposedCall::free), 1u);
    EXPECT_EQ(interposedCalls(InterposedCall::rand), 1u);
}
