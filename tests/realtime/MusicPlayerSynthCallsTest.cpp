#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "AudioToolbox/GeneralMIDIPlayback.h"
#include "RenderThreadInterposer.h"
#include "support/TestHelpers.h"

using namespace kivo::test;

// The music player's playback as its sound-card callback drives it: notes, controllers and
// program changes sent on their frames. Our part of the callback neither allocates nor locks (the
// silent playback, without a sound font, is all ours); with the synthesiser, FluidSynth's own
// parallel rendering calls the allocator in every block, and nothing locks.
TEST(RenderThreadCalls, MusicPlayerPlaybackNeitherAllocatesNorLocks) {
    if (!interposerAvailable()) GTEST_SKIP() << "the interposer is not built into sanitizer builds";
    std::vector<kivo::GeneralMIDIPlayback::Message> messages;
    for (int i = 0; i < 64; ++i) {
        const double beat = 0.125 * i;
        const auto channel = static_cast<uint8_t>(i % 16);
        messages.push_back({beat, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(i % 128), 0}, 2});
        messages.push_back({beat, {static_cast<uint8_t>(0xB0 | channel), 7, 100}, 3});
        messages.push_back({beat, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(40 + i % 40), 100}, 3});
        messages.push_back({beat + 0.1, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(40 + i % 40), 0}, 3});
    }
    std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a.beat < b.beat; });

    struct Case {
        const char* name;
        std::string soundFont;
        bool sounds;
    };
    for (const Case& c : {Case{"silent", "/nonexistent/none.sf2", false}, Case{"synthesiser", "", true}}) {
        SCOPED_TRACE(c.name);
        kivo::GeneralMIDIPlayback::setSoundFontPath(c.soundFont);
        kivo::test::StdoutCapture quiet;
        kivo::GeneralMIDIPlayback playback(messages, AVAudioSequencer::TempoMap{});
        kivo::GeneralMIDIPlayback::setSoundFontPath("");
        std::vector<float> out(2 * 512);

        clearInterposedCalls();
        double energy = 0.0;
        std::thread soundCard([&] {
            armInterposer(true);
            // Eight beats at 120 per minute: four seconds.
            for (int block = 0; block < 4 * 48000 / 512; ++block) {
                playback.render(out.data(), 512);
                for (float sample : out) energy += static_cast<double>(sample) * sample;
            }
            armInterposer(false);
        });
        soundCard.join();

        EXPECT_EQ(energy > 1.0, c.sounds);
        EXPECT_EQ(interposedCalls(InterposedCall::mutexLock), 0u);
        if (!c.sounds) {
            EXPECT_EQ(interposedCalls(InterposedCall::malloc), 0u);
            EXPECT_EQ(interposedCalls(InterposedCall::calloc), 0u);
            EXPECT_EQ(interposedCalls(InterposedCall::realloc), 0u);
            EXPECT_EQ(interposedCalls(InterposedCall::free), 0u);
        }
        EXPECT_NEAR(playback.beats(), 8.0, 0.01);
    }
}
