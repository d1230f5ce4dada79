/*
 * Tests the dynamic filter effect, which follows the input level with an envelope and moves a
 * filter's frequency with it. The tests reach its parts through accessors: getFilterState for the
 * shared settings both channel filters are built from, getFilterLeft and getFilterRight for the
 * built filters, and getEnvelope for the follower. Edits to the state reach the filters only after
 * its changed flag is set and a block runs, or after loading through the manager. Each test fixes
 * 256-sample blocks at 48000 Hz.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/DSP/AnalogFilter.h"
#include "engine/DSP/FormantFilter.h"
#include "engine/DSP/SVFilter.h"
#include "engine/Effects/DynamicFilter.h"
#include "engine/Effects/EffectManager.h"
#include "engine/Misc/XMLwrapper.h"
#include "support/EngineTiming.h"
#include "support/RenderEvents.h"

namespace {

// Used both for the engine timing and for the length of every input vector, so the two always
// agree.
constexpr int kDynamicBlock = 256;

struct Wet {
    std::vector<float> left = std::vector<float>(4096), right = std::vector<float>(4096);
};

// Takes the vectors by value, so the caller's input is never touched by process and one const
// noise vector can be fed block after block.
void process(DynamicFilter& d, std::vector<float> l, std::vector<float> r) { d.process(l.data(), r.data()); }

// Valid only while the left filter is an AnalogFilter (category 0); for any other kind the cast
// yields null.
float leftFrequency(const DynamicFilter& d) {
    return dynamic_cast<AnalogFilter*>(d.getFilterLeft().getFilter())->getFrequency();
}

}  // namespace

TEST(DynamicFilter, FreshEffectHoldsPresetZero) {
    kivo::test::EngineTiming timing(kDynamicBlock, 48000);
    Wet wet;
    DynamicFilter d(1, wet.left.data(), wet.right.data());
    // The public filterState pointer aims at the same object getFilterState returns.
    EXPECT_EQ(d.filterState, &d.getFilterState());
    auto* lp = dynamic_cast<AnalogFilter*>(d.getFilterLeft().getFilter());
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(lp->getType(), 2);
    EXPECT_EQ(lp->getStages(), 1);
    // The state holds the frequency as a power of two of 1000 Hz; preset 0 gives 357.40 Hz.
    EXPECT_NEAR(1000.0 * std::pow(2.0, d.getFilterState().getfreq()), 357.40, 0.01);
    EXPECT_EQ(d.getDepth(), 0.0f);
    EXPECT_NEAR(d.getSensitivity(), 4.2276, 1e-4);
    EXPECT_NEAR(d.getSmoothing(), 0.0087872, 1e-7);
    EXPECT_NEAR(std::pow(d.getSmoothing(), 0.2f) * 0.3f, 0.11638, 1e-5);
    // Depth byte 0 gives depth 0; byte 64 gives 0.25395.
    d.setParameterChar(6, 64);
    EXPECT_NEAR(d.getDepth(), 0.25395, 1e-5);

    // Silence: the follower settles at 1e-10 / smoothing; the filter stays at the base frequency.
    const std::vector<float> silence(kDynamicBlock, 0.0f);
    d.setParameterChar(6, 0);
    // 200 silent blocks, 51200 samples, give the follower time to settle.
    for (int b = 0; b < 200; ++b) process(d, silence, silence);
    EXPECT_NEAR(d.getEnvelope(0), 1e-10 / d.getSmoothing(), 1e-10);
    EXPECT_NEAR(leftFrequency(d), 357.40, 0.5);
}

TEST(DynamicFilter, Presets) {
    kivo::test::EngineTiming timing(kDynamicBlock, 48000);
    struct Filter {
        int category, type, freq, q, stages, sequenceSize, formants, clearness;
    };
    // Expected state per preset. Gain is 64 for every preset, so it is left out of the table and
    // checked as a constant.
    const Filter filters[DynamicFilter::kPresetCount] = {
        {0, 2, 45, 64, 1, 3, 3, 64},
        {2, 0, 72, 64, 0, 3, 3, 64},
        {0, 4, 64, 64, 2, 3, 3, 64},
        {1, 0, 50, 70, 1, 2, 3, 64},
        {1, 0, 64, 70, 1, 2, 2, 0},
    };
    Wet wet;
    DynamicFilter d(1, wet.left.data(), wet.right.data());
    for (int p = 0; p < DynamicFilter::kPresetCount; ++p) {
        d.setPreset(static_cast<unsigned char>(p));
        EXPECT_EQ(d.presetNumber, p);
        for (int n = 0; n < DynamicFilter::kParameterCount; ++n)
            EXPECT_EQ(d.getParameter_Char(n), DynamicFilter::kPresets[p][n]) << p << "/" << n;
        const FilterState& s = d.getFilterState();
        const Filter& f = filters[p];
        EXPECT_EQ(std::vector<int>({s.category, s.type, s.freq, s.q, s.stages, s.gain, s.sequence_size, s.num_formants,
                                    s.vowel_clearness}),
                  std::vector<int>({f.category, f.type, f.freq, f.q, f.stages, 64, f.sequenceSize, f.formants, f.clearness}))
            << p;
        EXPECT_EQ(d.getFilterLeft().getCategory(), f.category);
    }
    const FilterState& s = d.getFilterState();
    EXPECT_EQ(s.vowels[0].formants[0].freq, 70);
    EXPECT_EQ(s.vowels[1].formants[1].amp, 121);
    // After the loop the last preset, category 1, has built a formant filter.
    EXPECT_NE(dynamic_cast<FormantFilter*>(d.getFilterRight().getFilter()), nullptr);
    // Loading preset 3 replaces the vowel table, so formant values follow the preset.
    d.setPreset(3);
    EXPECT_EQ(s.vowels[0].formants[2].freq, 108);
    EXPECT_EQ(s.vowels[1].formants[2].amp, 117);
    d.setPreset(1);
    EXPECT_NE(dynamic_cast<SVFilter*>(d.getFilterLeft().getFilter()), nullptr);
    // 77 lies past the table and gives the last preset, 4.
    d.setPreset(77);
    EXPECT_EQ(d.presetNumber, 4);
    d.setParameterChar(10, 5);
    EXPECT_EQ(d.getParameter_Char(10), 0);

    // With first argument 0 the volume byte differs: 55 for preset 0 and 63 for preset 4, against
    // 127 for preset 4 with argument 1.
    DynamicFilter system(0, wet.left.data(), wet.right.data());
    EXPECT_EQ(system.getParameter_Char(0), 55);
    system.setPreset(4);
    EXPECT_EQ(system.getParameter_Char(0), 63);
    EXPECT_EQ(system.mixLevel, 1.0f);
    d.setPreset(4);
    EXPECT_EQ(d.getParameter_Char(0), 127);
}

// Louder input moves the frequency up, or down when inverted.
TEST(DynamicFilter, LevelMovesTheFrequency) {
    kivo::test::EngineTiming timing(kDynamicBlock, 48000);
    Wet wet;
    for (unsigned char invert : {0, 1}) {
        DynamicFilter d(1, wet.left.data(), wet.right.data());
        d.setParameterChar(8, invert);
        EXPECT_EQ(d.getSensitivity() < 0.0f, invert != 0);
        const auto loud = kivo::test::noise(kDynamicBlock, 3, 0.9f);
        for (int b = 0; b < 100; ++b) process(d, loud, loud);
        if (invert != 0) {
            EXPECT_LT(leftFrequency(d), 200.0f);
        } else {
            EXPECT_GT(leftFrequency(d), 700.0f);
        }
    }
}

TEST(DynamicFilter, Panning) {
    kivo::test::EngineTiming timing(kDynamicBlock, 48000);
    Wet a, b;
    DynamicFilter left(1, a.left.data(), a.right.data()), right(1, b.left.data(), b.right.data());
    // Pan byte 127 leaves output only on the left, 0 only on the right; the two effects see the
    // same input, so the open sides must match sample for sample.
    left.setParameterChar(1, 127);
    right.setParameterChar(1, 0);
    for (auto* d : {&left, &right}) d->setParameterChar(5, 64);  // both channels in phase
    const auto in = kivo::test::noise(kDynamicBlock, 4);
    for (int block = 0; block < 3; ++block) {
        process(left, in, in);
        process(right, in, in);
        for (int i = 0; i < kDynamicBlock; ++i) {
            ASSERT_EQ(a.right[i], 0.0f);
            ASSERT_EQ(b.left[i], 0.0f);
            ASSERT_EQ(a.left[i], b.right[i]) << "unscaled on the open side";
            ASSERT_NE(a.left[i], 0.0f);
        }
    }
}

TEST(DynamicFilter, ChangedFlagRebuildsTheFilters) {
    kivo::test::EngineTiming timing(kDynamicBlock, 48000);
    Wet wet;
    DynamicFilter d(1, wet.left.data(), wet.right.data());
    // Only category is edited here, without setting changed.
    d.getFilterState().category = 2;
    const auto in = kivo::test::noise(kDynamicBlock, 4);
    process(d, in, in);
    EXPECT_EQ(d.getFilterLeft().getCategory(), 0) << "edits alone reach the filters at the next rebuild";
    d.getFilterState().changed = true;
    // The rebuild happens inside process, which also clears the flag.
    process(d, in, in);
    EXPECT_FALSE(d.getFilterState().changed);
    EXPECT_EQ(d.getFilterLeft().getCategory(), 2);
    EXPECT_EQ(d.getFilterRight().getCategory(), 2);
}

TEST(DynamicFilter, SavedAndLoadedThroughTheManager) {
    kivo::test::EngineTiming timing(kDynamicBlock, 48000);
    // Effect 8 is the dynamic filter, as the cast at the end confirms. Preset 3 and two edits deep
    // in the vowel and sequence tables give the save something beyond defaults.
    EffectManager source(0, 1);
    source.changeEffect(8);
    source.changePreset(3);
    source.setParameterChar(6, 33);
    FilterState& s = *source.getCurrentEffect()->filterState;
    s.q = 90;
    s.vowels[4].formants[7].amp = 5;
    s.sequence[6].vowel_id = 2;

    XMLwrapper writer;
    writer.beginBranch("EFFECTS");
    source.add2XML(&writer);
    writer.endBranch();
    // getXMLdata returns malloc'd text, copied into a string and released with free.
    char* text = writer.getXMLdata();
    const std::string document = text;
    std::free(text);
    EXPECT_NE(document.find("<FORMANT_FILTER>"), std::string::npos);

    EffectManager target(-1, 1);
    target.changeEffect(8);
    XMLwrapper reader;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reader.putXMLdata(document.c_str()));
    ASSERT_TRUE(reader.enterBranch("EFFECTS"));
    target.getFromXML(&reader);
    testing::internal::GetCapturedStdout();
    for (int n = 0; n < DynamicFilter::kParameterCount; ++n)
        EXPECT_EQ(target.getParameter_Char(n), source.getParameter_Char(n)) << n;
    const FilterState& t = *target.getCurrentEffect()->filterState;
    EXPECT_EQ(t.category, 1);
    EXPECT_EQ(t.q, 90);
    // 50 is preset 3's own frequency, untouched by the edits, so it too comes from the file.
    EXPECT_EQ(t.freq, 50);
    EXPECT_EQ(t.vowels[4].formants[7].amp, 5);
    EXPECT_EQ(t.vowels[4].formants[7].freq, s.vowels[4].formants[7].freq);
    EXPECT_EQ(t.sequence[6].vowel_id, 2);
    // Loading ends with a clean-up, which rebuilds the filters from what was loaded.
    auto* dyn = dynamic_cast<DynamicFilter*>(target.getCurrentEffect());
    ASSERT_NE(dyn, nullptr);
    EXPECT_EQ(dyn->getFilterLeft().getCategory(), 1);
}

// Categories the effect does not know build the analog filter, tuned as category 0 tunes it.
TEST(DynamicFilter, UnknownCategoriesRenderAsTheAnalogFilter) {
    kivo::test::EngineTiming timing(kDynamicBlock, 48000);
    const auto in = kivo::test::noise(kDynamicBlock, 5, 0.5f);
    // Each category is compared sample by sample with a category 0 reference at the same depth.
    // The energy check makes sure the matching output is not just silence on both sides.
    for (unsigned char category : {3, 64, 127}) {
        Wet reference, wet;
        DynamicFilter analog(1, reference.left.data(), reference.right.data()), d(1, wet.left.data(), wet.right.data());
        for (auto* e : {&analog, &d}) e->setParameterChar(6, 90);
        d.getFilterState().category = category;
        d.getFilterState().changed = true;
        double energy = 0.0;
        for (int block = 0; block < 20; ++block) {
            process(analog, in, in);
            process(d, in, in);
            for (int i = 0; i < kDynamicBlock; ++i) {
                ASSERT_EQ(wet.left[i], reference.left[i]) << int(category) << " block " << block << " at " << i;
                energy += static_cast<double>(wet.left[i]) * wet.left[i];
            }
        }
        EXPECT_GT(energy, 1.0) << int(category);
        EXPECT_EQ(d.getFilterState().category, category) << "the byte stays as it was";
    }
}
