/*
 * Tests the chorus kernel adapter's render entry points. It covers the status codes for oversized
 * calls, failed pulls, null output and short buffers, in-place rendering, render capacity,
 * splitting long calls into pieces, replacing the MIDI output block, handing parameter changes and
 * resets to the render thread, and making no heap allocations while rendering. Host supplies
 * deterministic noise through a pull block that counts calls and can be made to fail. allocated()
 * sets the maximum frame count before allocateRenderResources, because capacity is fixed at
 * allocation, and render() calls the adapter with zeroed flags on bus 0.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Dispatch/RealtimeLog.h"
#include "kernel/Kivo_Zell_Chorus_ExtensionDSPKernelAdapter.h"
#include "support/AllocationCounter.h"
#include "support/RenderEvents.h"

using Adapter = Kivo_Zell_Chorus_ExtensionDSPKernelAdapter;
using kivo::test::BufferListOwner;

namespace {

// A host input of deterministic noise, copied into whatever list the unit hands over.
struct Host {
    // Each channel holds 16384 samples, enough for the longest 16384-frame call below.
    std::vector<float> left = kivo::test::noise(16384, 11);
    std::vector<float> right = kivo::test::noise(16384, 12);
    OSStatus status = noErr;
    int pulls = 0;
    // Always copies from the front of the vectors. Tests that compare piecewise renders therefore
    // erase consumed samples so that the next pull continues the stream. When status is set, the
    // pull returns it without touching the buffers.
    AURenderPullInputBlock pull = [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames,
                                         NSInteger, AudioBufferList* list) -> OSStatus {
        ++pulls;
        if (status != noErr) return status;
        std::copy_n(left.begin(), frames, static_cast<float*>(list->mBuffers[0].mData));
        std::copy_n(right.begin(), frames, static_cast<float*>(list->mBuffers[1].mData));
        return noErr;
    };
};

// The frame limit set here only takes effect at allocateRenderResources.
std::shared_ptr<Adapter> allocated(AUAudioFrameCount maxFrames = 4096) {
    auto adapter = Adapter::create();
    adapter->setMaximumFramesToRender(maxFrames);
    adapter->allocateRenderResources();
    return adapter;
}

OSStatus render(Adapter& a, AUAudioFrameCount frames, AudioBufferList* out, const AURenderPullInputBlock* pull,
                const AURenderEvent* events = nullptr) {
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts;
    return a.render(&flags, &ts, frames, 0, out, events, pull);
}

}  // namespace

TEST(Adapter, StatusPaths) {
    Host host;
    auto adapter = allocated();
    BufferListOwner out(2, 8192);
    out.samples(0).assign(8192, 7.0f);
    out.restore();

    // One frame over the 4096 capacity is refused before any pull, and the output keeps its
    // prefilled 7.0.
    EXPECT_EQ(render(*adapter, 4097, out.list(), &host.pull), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(host.pulls, 0);
    EXPECT_EQ(out.samples(0)[0], 7.0f) << "output untouched";

    host.status = -50;
    // A pull error is returned unchanged, and the output is left as it was.
    EXPECT_EQ(render(*adapter, 512, out.list(), &host.pull), -50);
    EXPECT_EQ(out.samples(0)[0], 7.0f) << "output untouched after a failed pull";

    host.status = noErr;
    EXPECT_EQ(render(*adapter, 4096, out.list(), &host.pull), noErr);
    EXPECT_NE(out.samples(0)[0], 7.0f);

    // A null output list still returns noErr, with nothing written.
    EXPECT_EQ(render(*adapter, 64, nullptr, &host.pull), noErr) << "null output list renders nothing";

    // Without a pull block there is no input.
    EXPECT_EQ(render(*adapter, 64, out.list(), nullptr), noErr);
    // With no pull block the adapter renders silence rather than failing.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out.samples(0)[i], 0.0f);

    // The block form always pulls and reports the missing connection.
    AUInternalRenderBlock block = adapter->internalRenderBlock();
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts;
    EXPECT_EQ(block(&flags, &ts, 64, 0, out.list(), nullptr, nullptr), kAudioUnitErr_NoConnection);
    EXPECT_EQ(block(&flags, &ts, 64, 0, out.list(), nullptr, &host.pull), noErr);
    EXPECT_EQ(block(&flags, &ts, 4097, 0, out.list(), nullptr, &host.pull), kAudioUnitErr_TooManyFramesToProcess);
}

// With null mData the adapter points both output buffers at two distinct buffers of its own. Since
// dry/wet is 0 by default, the left one holds the pulled input unchanged.
TEST(Adapter, NullOutputDataRendersInPlaceIntoTheInputBuffer) {
    Host host;
    auto adapter = allocated();
    BufferListOwner out(2, 256);
    out.list()->mBuffers[0].mData = nullptr;
    out.list()->mBuffers[1].mData = nullptr;
    ASSERT_EQ(render(*adapter, 256, out.list(), &host.pull), noErr);
    ASSERT_NE(out.list()->mBuffers[0].mData, nullptr);
    ASSERT_NE(out.list()->mBuffers[1].mData, nullptr);
    EXPECT_NE(out.list()->mBuffers[0].mData, out.list()->mBuffers[1].mData);
    // Dry/wet 0 by default: the in-place result is the input.
    const float* left = static_cast<const float*>(out.list()->mBuffers[0].mData);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(left[i], host.left[i]);
}

TEST(Adapter, ShortOutputBuffersAreRefused) {
    Host host;
    auto adapter = allocated();
    BufferListOwner out(2, 128);
    // 128-frame buffers cannot hold 256 frames, so the call fails with kAudio_ParamError.
    EXPECT_EQ(render(*adapter, 256, out.list(), &host.pull), kAudio_ParamError);
    BufferListOwner mono(1, 256);
    // A single output buffer is accepted but only passes the input through.
    EXPECT_EQ(render(*adapter, 256, mono.list(), &host.pull), noErr) << "one output buffer: pass-through only";
    EXPECT_EQ(mono.samples(0)[10], host.left[10]);
}

TEST(Adapter, CapacityFollowsTheMaximumFrameCountAtAllocation) {
    Host host;
    auto adapter = allocated(8192);
    BufferListOwner out(2, 8192);
    EXPECT_EQ(render(*adapter, 8192, out.list(), &host.pull), noErr);

    adapter->setMaximumFramesToRender(16384);
    BufferListOwner big(2, 16384);
    // Raising the maximum alone does not grow capacity; the 16384-frame call works only after the
    // next allocation.
    EXPECT_EQ(render(*adapter, 16384, big.list(), &host.pull), kAudioUnitErr_TooManyFramesToProcess)
        << "larger calls wait for the next allocation";
    adapter->allocateRenderResources();
    EXPECT_EQ(render(*adapter, 16384, big.list(), &host.pull), noErr);

    adapter->deallocateRenderResources();
    // After deallocation even a 64-frame call is refused.
    EXPECT_EQ(render(*adapter, 64, out.list(), &host.pull), kAudioUnitErr_TooManyFramesToProcess);
}

// The signal stage runs in pieces of at most 512 frames: one long call renders exactly what
// calls of 512 frames render.
TEST(Adapter, LongBlocksRenderAsBlocksOf512Frames) {
    Host host;
    auto adapter = allocated(4096);
    auto reference = allocated(4096);
    // Both adapters get the same setting, so any difference can only come from how the frames are
    // split.
    for (auto* a : {adapter.get(), reference.get()}) a->setParameterEx(12, 1.0f);
    BufferListOwner out(2, 4096);
    ASSERT_EQ(render(*adapter, 4096, out.list(), &host.pull), noErr);
    BufferListOwner piece(2, 512);
    for (int p = 0; p < 8; ++p) {
        ASSERT_EQ(render(*reference, 512, piece.list(), &host.pull), noErr);
        for (int i = 0; i < 512; ++i) ASSERT_EQ(out.samples(0)[p * 512 + i], piece.samples(0)[i]) << p << " " << i;
        // Drops the 512 samples just consumed, so the reference's next pull sees the same input
        // the long call saw at that offset.
        host.left.erase(host.left.begin(), host.left.begin() + 512);
        host.right.erase(host.right.begin(), host.right.begin() + 512);
    }
}

// Only the latest MIDI output block is kept; the one it replaced is released.
TEST(Adapter, OnlyTheLatestMidiOutputBlockIsKept) {
    Host host;
    auto adapter = allocated(512);
    // MIDI thru forwards the note-on event to whichever output block is installed.
    adapter->kernel().setMidiThru(true);
    auto first = std::make_shared<int>(0);
    auto second = std::make_shared<int>(0);
    adapter->setAUMIDIOutputEventBlock([first](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) {
        ++*first;
        return noErr;
    });
    adapter->setAUMIDIOutputEventBlock([second](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) {
        ++*second;
        return noErr;
    });
    // Installing the second block released the adapter's copy of the first, leaving only the
    // test's reference.
    EXPECT_EQ(first.use_count(), 1);
    kivo::test::RenderEventList events;
    events.midi(0, {0x90, 60, 100});
    BufferListOwner out(2, 64);
    ASSERT_EQ(render(*adapter, 64, out.list(), &host.pull, events.head()), noErr);
    EXPECT_EQ(*first, 0);
    EXPECT_EQ(*second, 1);
    // Clearing the block releases the second lambda; later renders call no block.
    adapter->setAUMIDIOutputEventBlock(nullptr);
    EXPECT_EQ(second.use_count(), 1);
    ASSERT_EQ(render(*adapter, 64, out.list(), &host.pull, events.head()), noErr);
    EXPECT_EQ(*second, 1);
}

TEST(Adapter, LongBlocksRenderAsTheirPiecesWould) {
    Host host;
    // Both built before anything renders, so that their effects start from the same state.
    auto adapter = allocated(8192);
    auto reference = allocated(8192);
    for (auto* a : {adapter.get(), reference.get()}) {
        a->setParameterEx(5, 0.2f);
        a->setParameterEx(6, 0.5f);
        a->setParameterEx(16, 1.0f);
    }
    BufferListOwner out(2, 5000);
    // 5000 frames exceeds 4096, so this call is compared against a 4096-frame call followed by a
    // 904-frame call.
    ASSERT_EQ(render(*adapter, 5000, out.list(), &host.pull), noErr);

    // The same input as one 4096 and one 904 frame call.
    BufferListOwner first(2, 4096), second(2, 904);
    ASSERT_EQ(render(*reference, 4096, first.list(), &host.pull), noErr);
    // Advances the input by the 4096 frames the first reference call consumed.
    host.left.erase(host.left.begin(), host.left.begin() + 4096);
    host.right.erase(host.right.begin(), host.right.begin() + 4096);
    ASSERT_EQ(render(*reference, 904, second.list(), &host.pull), noErr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(out.samples(0)[i], first.samples(0)[i]) << i;
    for (int i = 0; i < 904; ++i) ASSERT_EQ(out.samples(0)[4096 + i], second.samples(0)[i]) << i;
}

TEST(Adapter, SettersAndTheHostSampleRate) {
    auto adapter = Adapter::create();
    // The rate set before allocation is published at allocation to the global SAMPLE_RATE, as the
    // integer 44100.
    adapter->setSamplerate(44100.0f);
    adapter->allocateRenderResources();
    EXPECT_EQ(adapter->getSamplerate(), 44100.0f);
    EXPECT_EQ(SAMPLE_RATE.load(), 44100);

    adapter->setParameter(AUParameter(4), 1.0f);
    EXPECT_EQ(adapter->getParameterEx(4), 1.0f);
    adapter->setParameterEx(4, 0.0f);
    EXPECT_EQ(adapter->valueForParameter(AUParameter(4)), 0.0f);
    // An address below the table (-1) or past it (29) reads as 0.
    EXPECT_EQ(adapter->getParameterEx(-1), 0.0f);
    EXPECT_EQ(adapter->valueForParameter(AUParameter(29)), 0.0f);

    Host host;
    BufferListOwner out(2, 256);
    adapter->setParameterEx(16, 1.0f);
    adapter->setParameterEx(5, 0.1f);
    // With bypass on, the right output equals the input exactly, even though parameters that would
    // change the signal are set.
    adapter->setBypass(true);
    EXPECT_TRUE(adapter->shouldBypassEffect());
    ASSERT_EQ(render(*adapter, 256, out.list(), &host.pull), noErr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(out.samples(1)[i], host.right[i]);
    adapter->setSamplerate(48000.0f);
    adapter->allocateRenderResources();
}

// Changes made while allocated are queued and applied at the start of the next rendered piece.
// Address 5 at 0.25 gives cutoff1 0.5 and address 6 at 1.0 gives cutoff2 1.0, the square roots of
// the values.
TEST(Adapter, ParameterChangesWhileAllocatedReachTheRenderThread) {
    auto adapter = allocated();
    adapter->setParameterEx(6, 1.0f);
    adapter->setParameterEx(5, 0.25f);
    EXPECT_FLOAT_EQ(adapter->kernel().getBands().getCutoff1(), 0.0f) << "waits for the next piece";
    Host host;
    BufferListOwner out(2, 64);
    ASSERT_EQ(render(*adapter, 64, out.list(), &host.pull), noErr);
    EXPECT_FLOAT_EQ(adapter->kernel().getBands().getCutoff1(), 0.5f);
    EXPECT_FLOAT_EQ(adapter->kernel().getBands().getCutoff2(), 1.0f);
}

TEST(Adapter, RenderAllocatesNothing) {
    Host host;
    auto adapter = allocated();
    adapter->setParameterEx(5, 0.2f);
    adapter->setParameterEx(6, 0.6f);
    adapter->setParameterEx(16, 0.5f);
    AUMIDIOutputEventBlock midiOut = [](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) { return noErr; };
    adapter->setAUMIDIOutputEventBlock(midiOut);
    adapter->kernel().setMidiThru(true);
    kivo::test::RenderEventList events;
    // The events mix parameter changes, a ramp and a MIDI note at several frame offsets, and the
    // same list is reused for every render below.
    events.parameter(0, 7, 0.4f).ramp(32, 16, 0.8f, 64).midi(64, {0x90, 60, 100}).parameter(100, 5, 0.3f);
    events.parameter(120, 12, 0.9f).parameter(130, 14, 1.0f).parameter(140, 15, 0.1f);
    const AURenderEvent* head = events.head();
    BufferListOwner out(2, 512);
    render(*adapter, 512, out.list(), &host.pull, head);  // warm-up
    kivo::test::AllocationCounter scope;
    // Eight renders with events, MIDI output and active parameters must make zero heap allocations
    // while the counter is in scope.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(render(*adapter, 512, out.list(), &host.pull, head), noErr);
    EXPECT_EQ(scope.count(), 0u);
    // Prints the lines the render thread queued in the real-time log.
    kivo::RealtimeLog::drain(stdout);
}

TEST(Adapter, ResetWhileAllocatedIsCarriedOutByTheRenderThread) {
    Host host;
    auto adapter = allocated();
    adapter->setParameterEx(16, 1.0f);
    BufferListOwner out(2, 512);
    ASSERT_EQ(render(*adapter, 512, out.list(), &host.pull), noErr);
    const auto& bands = adapter->kernel().getBands();
    ASSERT_NE(bands.getHP(0)[100], 0.0f);
    // While allocated, reset is only queued: the band buffers keep their contents until the next
    // render, and a single frame is enough to carry it out.
    adapter->reset();
    EXPECT_NE(bands.getHP(0)[100], 0.0f) << "not while a render may run";
    ASSERT_EQ(render(*adapter, 1, out.list(), &host.pull), noErr);
    EXPECT_EQ(bands.getHP(0)[100], 0.0f);
}
