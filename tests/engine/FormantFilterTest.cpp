/*
 * Checks FormantFilter against FilterState bytes: how the slowness, clearness and stretch bytes
 * map to constants, how a sequence position blends the vowels of two slots, what a repeated or
 * non-finite position does, how an amplitude change is spread over one block, and that oversized
 * counts stay within the tables. Every test first sets an EngineTiming of 256-sample blocks at
 * 48000 Hz. Every test then fills the vowels through setVowels, so each vowel and formant has a
 * distinct, known frequency, amplitude and Q byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/DSP/FormantFilter.h"
#include "engine/State/FilterState.h"
#include "support/EngineTiming.h"
#include "support/RenderEvents.h"

namespace {

// Block size of every test here; the amplitude ramp test checks its gain per sample as a fraction
// k / 256 of this block.
constexpr int kFormantBlock = 256;

// Formant parameters with fixed, distinct vowels instead of the random defaults.
void setVowels(FilterState& p) {
    p.category = 1;
    for (int v = 0; v < FilterState::kVowels; ++v) {
        for (int i = 0; i < FilterState::kFormants; ++i) {
            // Frequency byte 10 + 15v + 3i, amplitude byte 127 - 10v and Q byte 40 + 4v; for vowel
            // 2, formant 1 that is 43, 107 and 48, so vowels differ in all three bytes and
            // formants differ in frequency.
            p.vowels[v].formants[i] = {static_cast<unsigned char>(10 + 15 * v + 3 * i),
                                       static_cast<unsigned char>(127 - 10 * v), static_cast<unsigned char>(40 + 4 * v)};
        }
    }
}

}  // namespace

TEST(FormantFilter, ParameterConstants) {
    kivo::test::EngineTiming timing(kFormantBlock, 48000);
    struct Case {
        unsigned char byte;
        double slowness, clearness, stretch;
    };
    // The expected values fit slowness = (1 - byte / 128)^3, clearness = 10^((byte - 32) / 48) and
    // stretch = 1 / clearness: byte 40 gives 0.6875^3 = 0.32495, 10^(1/6) = 1.4678 and 0.68129.
    const Case cases[] = {
        {64, 0.125, 4.6416, 0.21544},
        {0, 1.0, 0.21544, 4.6416},
        {127, 4.7684e-7, 95.316, 0.010491},
        {40, 0.32495, 1.4678, 0.68129},
    };
    for (const Case& c : cases) {
        FilterState p(0, 64, 64);
        setVowels(p);
        // One byte sets all three parameters, so each case checks the three mappings at the same
        // input.
        p.formant_slowness = p.vowel_clearness = p.sequence_stretch = c.byte;
        FormantFilter f(&p);
        EXPECT_NEAR(f.getFormantSlowness(), c.slowness, c.slowness * 1e-3) << int(c.byte);
        EXPECT_NEAR(f.getVowelClearness(), c.clearness, c.clearness * 1e-4) << int(c.byte);
        EXPECT_NEAR(f.getSequenceStretch(), c.stretch, c.stretch * 1e-4) << int(c.byte);
        // Reversing the sequence flips the sign of the stretch and keeps its size.
        p.sequence_reversed = 1;
        EXPECT_NEAR(FormantFilter(&p).getSequenceStretch(), -c.stretch, c.stretch * 1e-4);
    }
}

TEST(FormantFilter, PositionSelectsVowels) {
    kivo::test::EngineTiming timing(kFormantBlock, 48000);
    FilterState p(0, 64, 64);
    setVowels(p);
    // Byte 32 gives a stretch of 10^0 = 1 by the mapping checked above.
    p.sequence_stretch = 32;  // one sequence per unit of position
    p.sequence_size = 4;
    // The slot vowel ids are the FilterState's own, not set by setVowels, so they are read here
    // rather than assumed.
    const int slot0 = p.sequence[0].vowel_id, slot1 = p.sequence[1].vowel_id;
    struct Case {
        float position;
        double blend;  // 0: the vowel of slot 0, 1: that of slot 1
    };
    // Position 0.25 must give slot 0's formants unchanged, and 0.375 the midpoint between slots 0
    // and 1, in both frequency and Q.
    for (const Case c : {Case{0.25f, 0.0}, Case{0.375f, 0.5}}) {
        // A fresh filter for each case, so the first setpos jumps to the target instead of gliding
        // from an earlier position.
        FormantFilter f(&p);
        f.setpos(c.position);
        for (int i = 0; i < f.getFormantCount(); ++i) {
            const auto& a = f.getVowelFormant(slot0, i);
            const auto& b = f.getVowelFormant(slot1, i);
            EXPECT_NEAR(f.getCurrentFormant(i).freq, a.freq + (b.freq - a.freq) * c.blend, 0.01) << c.position;
            EXPECT_NEAR(f.getCurrentFormant(i).q, a.q + (b.q - a.q) * c.blend, 1e-4) << c.position;
            // The vowel's band filter already sits on the blended frequency after this single
            // setpos.
            EXPECT_NEAR(f.getFormantFilter(i).getFrequency(), f.getCurrentFormant(i).freq, 0.01);
        }
    }
}

TEST(FormantFilter, FirstPositionJumpsRepeatsChangeNothing) {
    kivo::test::EngineTiming timing(kFormantBlock, 48000);
    FilterState p(0, 64, 64);
    setVowels(p);
    {
        FormantFilter f(&p);
        f.setpos(0.3f);
        const auto first = f.getCurrentFormant(0);
        const float filterFreq = f.getFormantFilter(0).getFrequency();
        // A second call with the same position must move neither the formant nor the filter.
        f.setpos(0.3f);
        EXPECT_EQ(f.getCurrentFormant(0).freq, first.freq);
        EXPECT_EQ(f.getFormantFilter(0).getFrequency(), filterFreq);
        // A position that is not a number leaves everything as it is.
        f.setpos(std::numeric_limits<float>::quiet_NaN());
        f.setpos(std::numeric_limits<float>::infinity());
        EXPECT_EQ(f.getCurrentFormant(0).freq, first.freq);
    }
    // -1.0 is where the filter believes it stands after construction.
    FormantFilter f(&p);
    // Construction leaves the current formants at 1000 Hz, amplitude 1 and Q 2 with filters at
    // 1000 Hz and Q 10; a setpos to -1 counts as a repeat and keeps all of them.
    f.setpos(-1.0f);
    for (int i = 0; i < f.getFormantCount(); ++i) {
        EXPECT_EQ(f.getCurrentFormant(i).freq, 1000.0f);
        EXPECT_EQ(f.getCurrentFormant(i).amp, 1.0f);
        EXPECT_EQ(f.getCurrentFormant(i).q, 2.0f);
        EXPECT_EQ(f.getFormantFilter(i).getFrequency(), 1000.0f);
        EXPECT_EQ(f.getFormantFilter(i).getQ(), 10.0f);
    }
}

// A formant's amplitude change ramps across the block above 0.01 % and applies at once below.
TEST(FormantFilter, AmplitudeChangesRampAcrossTheBlock) {
    kivo::test::EngineTiming timing(kFormantBlock, 48000);
    // Slowness 0 must spread the amplitude change over the next block; at 127 the slowness
    // constant is about 4.8e-7 and the relative change must stay at or below 0.0001, so it is
    // applied at once.
    for (const unsigned char slowness : {0, 127}) {
        FilterState p(0, 64, 64);
        setVowels(p);
        p.num_formants = 1;
        p.formant_slowness = slowness;
        FormantFilter f(&p);
        // A lone band filter; the formant output must equal its output times the formant
        // amplitude, sample by sample.
        AnalogFilter reference(4, 1000.0f, 10.0f, p.stages);
        const auto b0 = kivo::test::noise(kFormantBlock, 1), b1 = kivo::test::noise(kFormantBlock, 2);

        f.setFrequency_and_Q(0.1f, 1.0f);
        // The reference takes whatever frequency and Q the formant now has, so only the amplitude
        // can make the two outputs differ.
        reference.setFrequency_and_Q(f.getCurrentFormant(0).freq, f.getCurrentFormant(0).q);
        // Both start from the same noise block, copied so each processes its own buffer in place.
        std::vector<float> x = b0, r = b0;
        f.process(x.data());
        reference.process(r.data());
        // The first block settles the amplitude; this value is the ramp's starting point.
        const float before = f.getCurrentFormant(0).amp;

        f.setFrequency_and_Q(0.7f, 1.0f);
        reference.setFrequency_and_Q(f.getCurrentFormant(0).freq, f.getCurrentFormant(0).q);
        const float after = f.getCurrentFormant(0).amp;
        // Relative change against the mean of both amplitudes: from 0.5 to 0.6 it is 0.1 * 2 /
        // 1.1, about 0.18, far above the 0.0001 limit.
        const bool ramps = std::fabs(after - before) * 2.0f / std::fabs(after + before) > 0.0001f;
        EXPECT_EQ(ramps, slowness == 0);
        x = b1;
        r = b1;
        f.process(x.data());
        reference.process(r.data());
        for (int k = 0; k < kFormantBlock; ++k) {
            // Linear ramp from before towards after that reaches after only at the next block:
            // sample 128 gets the exact midpoint.
            const float gain = ramps ? before + (after - before) * static_cast<float>(k) / kFormantBlock : after;
            ASSERT_FLOAT_EQ(x[k], r[k] * gain) << k << " slowness " << int(slowness);
        }
    }
}

// Counts and sequence sizes beyond the tables are limited; vowel numbers too.
TEST(FormantFilter, OversizedCountsStayInsideTheTables) {
    kivo::test::EngineTiming timing(kFormantBlock, 48000);
    FilterState p(0, 64, 64);
    setVowels(p);
    // 127 exceeds the tables for formants, sequence slots and vowel ids alike; the filter limits
    // counts to 12 formants and 8 slots.
    p.num_formants = 127;
    p.sequence_size = 127;
    for (auto& s : p.sequence) s.vowel_id = 127;
    FormantFilter f(&p);
    EXPECT_EQ(f.getFormantCount(), 12);
    EXPECT_EQ(f.getSequenceSize(), 8);
    std::vector<float> x = kivo::test::noise(kFormantBlock, 3);
    // Positions just below 0, at 0, inside, just below 1, far above and negative; the buffer is
    // processed again each time, so the previous output is the next input.
    for (float position : {-0.0000001f, 0.0f, 0.5f, 0.999999f, 7.3f, -3.1f}) {
        f.setpos(position);
        f.process(x.data());
        for (float v : x) ASSERT_TRUE(std::isfinite(v)) << position;
    }
}
