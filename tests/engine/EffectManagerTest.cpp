/*
 * Checks how the effect manager weighs, routes, forwards, saves and guards the effect it holds.
 * The fixture acquires the denormal-kill buffer and sets the global block length and sample rate
 * for each test, then restores both afterwards; many expected values add denormalkillbuf[i] to the
 * input, so the buffer must be held before any processing. The process helper runs the manager on
 * copies of the inputs, which keeps inL and inR intact for comparisons across blocks. saved and
 * load write and read the manager inside an EFFECTS branch, and runWithBadBlock feeds reproducible
 * noise with chosen bad samples so two runs can be compared exactly.
 */
#include <gtest/gtest.h>

#include "support/RenderEvents.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/Effects/Chorus.h"
#include "engine/Effects/EffectKinds.h"
#include "engine/Effects/EffectManager.h"
#include "engine/EngineGlobals.h"
#include "engine/Misc/XMLwrapper.h"

namespace {

// Block length for every test here. SetUp writes it into SOUND_BUFFER_SIZE, so the buffers built
// from it match what process reads.
constexpr int kManagerBlock = 256;

// Unit-amplitude noise. Each seed gives a different but repeatable sequence.
std::vector<float> managerNoise(size_t n, uint32_t seed) { return kivo::test::noise(n, seed, 1.0f); }

// Holds the denormal-kill buffer for the test and fixes the block length and rate.
class EffectManagerTest : public ::testing::Test {
protected:
    // Acquired before anything runs, because expected outputs include denormalkillbuf.
    void SetUp() override {
        kivo::acquireDenormalKillBuffer();
        // The current globals are read with load() and kept, so TearDown can put them back for
        // later tests.
        frames0 = SOUND_BUFFER_SIZE.load();
        rate0 = SAMPLE_RATE.load();
        SOUND_BUFFER_SIZE = kManagerBlock;
        SAMPLE_RATE = 48000;
    }
    // Undoes SetUp in reverse order, releasing the buffer last.
    void TearDown() override {
        SOUND_BUFFER_SIZE = frames0;
        SAMPLE_RATE = rate0;
        kivo::releaseDenormalKillBuffer();
    }
    int frames0 = 0, rate0 = 0;
    // Shared inputs that are never written, because process() works on copies.
    const std::vector<float> inL = managerNoise(kManagerBlock, 1), inR = managerNoise(kManagerBlock, 2);
};

struct Run {
    std::vector<float> left, right;
};

// The arrays handed to the manager are processed in place and must hold SOUND_BUFFER_SIZE samples;
// copying first leaves the caller's vectors unchanged.
Run process(EffectManager& m, const std::vector<float>& l, const std::vector<float>& r) {
    Run out{l, r};
    m.process(out.left.data(), out.right.data());
    return out;
}

}  // namespace

// Expected weights around the crossover: level 64/127 gives dry 0.992126 and wet 1, while 63/127
// gives dry 1 and wet 0.992126. At 32/127, effect 3 gets wet 0.503937 (twice the level), but
// effects 1 and 2 get 0.253953.
TEST_F(EffectManagerTest, InsertionWeights) {
    struct Case {
        float level;
        int effect;
        float dry, wet;
    };
    const Case cases[] = {
        {1.0f, 3, 0.0f, 1.0f},
        {0.0f, 3, 1.0f, 0.0f},
        {64.0f / 127.0f, 3, 0.992126f, 1.0f},
        {63.0f / 127.0f, 3, 1.0f, 0.992126f},
        {32.0f / 127.0f, 1, 1.0f, 0.253953f},
        {32.0f / 127.0f, 2, 1.0f, 0.253953f},
        {32.0f / 127.0f, 3, 1.0f, 0.503937f},
    };
    for (const auto& c : cases) {
        // Both start at -1 so that a weight the call leaves unwritten fails the check.
        float dry = -1, wet = -1;
        EffectManager::insertionWeights(c.level, c.effect, dry, wet);
        EXPECT_NEAR(dry, c.dry, 1e-6) << c.level << " effect " << c.effect;
        EXPECT_NEAR(wet, c.wet, 1e-6) << c.level << " effect " << c.effect;
    }
}

TEST_F(EffectManagerTest, InsertionAndSystemModes) {
    // Two managers with identical choruses: insertion at volume 127 gives the wet signal itself.
    EffectManager insertion(0, 1), system(-2, 0), dryOnly(0, 1), half(0, 1);
    for (auto* m : {&insertion, &system, &dryOnly, &half}) {
        m->changeEffect(3);
        // Parameter 0 is the volume; at 127 the manager reports 1.0.
        m->setParameterChar(0, 127);
    }
    // Volume 32 gives effect 3 the weights dry 1 and wet 0.503937, which is 64/127, the factor
    // used below.
    dryOnly.setDryOnly(true);
    dryOnly.setParameterChar(0, 32);
    half.setParameterChar(0, 32);
    EXPECT_EQ(insertion.getVolume(), 1.0f);

    // Three blocks, so the chorus state carries over between calls and every block must still
    // match.
    for (int block = 0; block < 3; ++block) {
        const auto wet = process(insertion, inL, inR);
        for (int i = 0; i < kManagerBlock; ++i) {
            // Volume 127 means dry weight 0 and wet weight 1, so the output is exactly the stored
            // wet buffers.
            ASSERT_EQ(wet.left[i], insertion.getWetLeft()[i]) << i;
            ASSERT_EQ(wet.right[i], insertion.getWetRight()[i]) << i;
        }
        // System mode: the wet signal alone, doubled (the chorus mixes with 1.0 there).
        const auto sys = process(system, inL, inR);
        for (int i = 0; i < kManagerBlock; ++i) {
            // Exact equality: system output is the same wet signal times 2, with no dry part.
            ASSERT_EQ(sys.left[i], wet.left[i] * 2.0f) << i;
            ASSERT_EQ(sys.right[i], wet.right[i] * 2.0f) << i;
        }
        // Dry only: both scaled, not added.
        const auto dry = process(dryOnly, inL, inR);
        const auto mixed = process(half, inL, inR);
        for (int i = 0; i < kManagerBlock; ++i) {
            // The dry part includes the denormal noise that the manager adds to the input.
            const float in = inL[i] + denormalkillbuf[i];
            // Dry only: the output holds just the weighted dry signal, while the scaled wet signal
            // stays in the wet buffers.
            ASSERT_EQ(dry.left[i], in * 1.0f) << i;
            ASSERT_EQ(dryOnly.getWetLeft()[i], wet.left[i] * (64.0f / 127.0f)) << i;
            // A normal insertion at the same volume returns the sum of both weighted parts.
            ASSERT_EQ(mixed.left[i], in * 1.0f + wet.left[i] * (64.0f / 127.0f)) << i;
        }
    }
}

// Volume 0 gives dry 1 and wet 0, so only the input plus the denormal noise comes out.
TEST_F(EffectManagerTest, VolumeZeroLeavesTheInputWithItsNoise) {
    EffectManager m(0, 1);
    m.changeEffect(3);
    m.setParameterChar(0, 0);
    const auto out = process(m, inL, inR);
    for (int i = 0; i < kManagerBlock; ++i) {
        ASSERT_EQ(out.left[i], inL[i] + denormalkillbuf[i]);
        ASSERT_EQ(out.right[i], inR[i] + denormalkillbuf[i]);
    }
}

TEST_F(EffectManagerTest, WithoutAnEffect) {
    // Part -1 with no effect selected reports effect 0.
    EffectManager insertion(-1, 1), system(-2, 0);
    EXPECT_EQ(insertion.getEffect(), 0);
    const auto passed = process(insertion, inL, inR);
    EXPECT_EQ(passed.left, inL) << "insertion mode passes the arrays unchanged, without noise";
    EXPECT_EQ(passed.right, inR);
    const auto silenced = process(system, inL, inR);
    EXPECT_EQ(silenced.left, std::vector<float>(kManagerBlock, 0.0f));
    EXPECT_EQ(silenced.right, std::vector<float>(kManagerBlock, 0.0f));

    // An unknown number leaves no effect; the forwarding calls give their neutral values.
    EffectManager m(0, 1);
    m.changeEffect(3);
    m.changeEffect(9);
    EXPECT_EQ(m.getEffect(), 9);
    EXPECT_EQ(m.getCurrentEffect(), nullptr);
    EXPECT_EQ(m.getParameter_Char(0), 0);
    EXPECT_EQ(m.getVolume(), 1.0f);
    EXPECT_EQ(m.getPreset(), 0);
    EXPECT_EQ(m.getFrequencyResponse(1000.0f), 0.0f);
    m.setParameterChar(0, 5);
    m.changePreset(3);
    m.cleanup();
}

// Preset 4 of the chorus loads 117 into parameter 3. An out-of-range preset 30 reads back as 9.
TEST_F(EffectManagerTest, ForwardsToTheChorus) {
    EffectManager m(0, 1);
    m.changeEffect(3);
    m.changePreset(4);
    EXPECT_EQ(m.getPreset(), 4);
    EXPECT_EQ(m.getParameter_Char(3), 117);
    m.changePreset_nolock(30);
    EXPECT_EQ(m.getPreset(), 9);
    m.setParameter_nolock(6, 33);
    EXPECT_EQ(m.getParameter_Char(6), 33);

    // Selecting the chorus again only cleans it up: parameters stay, the lines are cleared.
    m.setParameterChar(6, 0);
    m.setParameterChar(7, 0);
    m.setParameterChar(1, 0);
    m.setParameterChar(9, 0);
    m.setParameterChar(11, 0);
    m.setParameterChar(8, 64);
    m.setParameterChar(0, 127);
    process(m, inL, inR);
    Effect* chorus = m.getCurrentEffect();
    // Selecting the current number again keeps the same object and its parameters.
    m.changeEffect(3);
    EXPECT_EQ(m.getCurrentEffect(), chorus);
    EXPECT_EQ(m.getParameter_Char(6), 0);
    // Silent input after the cleanup exposes whatever the cleared delay lines still hold.
    const auto out = process(m, std::vector<float>(kManagerBlock, 0.0f), std::vector<float>(kManagerBlock, 0.0f));
    // One-sample lag of an all-silent line: only the denormal noise comes through.
    for (int i = 1; i < kManagerBlock; ++i) ASSERT_EQ(out.left[i], denormalkillbuf[i - 1]) << i;
}

// Part numbers 0 and above give instrument paths, -1 gives insertion and -2 gives system; -3
// yields "*" and is not registered.
TEST_F(EffectManagerTest, NamesPathsAndRegistration) {
    struct Case {
        int part;
        const char* name;
        const char* path;
        bool registered;
    };
    const Case cases[] = {
        {0, "INSTRUMENT_EFFECTS", "MASTER/PART 0/INSTRUMENT/INSTRUMENT_EFFECTS/", true},
        {12, "INSTRUMENT_EFFECTS", "MASTER/PART 12/INSTRUMENT/INSTRUMENT_EFFECTS/", true},
        {-1, "INSERTION_EFFECTS", "MASTER/INSERTION_EFFECTS/", true},
        {-2, "SYSTEM_EFFECTS", "MASTER/SYSTEM_EFFECTS/", true},
        {-3, "*", "*", false},
    };
    // Taken once; each manager is destroyed at the end of its inner block, so the count must come
    // back to this value.
    const int count = BaseClass::objectList.Count();
    for (const auto& c : cases) {
        {
            EffectManager m(c.part, 1);
            EXPECT_STREQ(m.getName(), c.name);
            EXPECT_STREQ(m.getPath(), c.path);
            EXPECT_EQ(BaseClass::isRegistered(&m), c.registered) << c.part;
            EXPECT_EQ(m.getEffect(), 0);
            EXPECT_TRUE(m.isInsertion());
        }
        EXPECT_EQ(BaseClass::objectList.Count(), count) << "destruction unregisters";
    }
}

namespace {

// Everything the manager writes, serialised, with the trace lines of the reads swallowed.
std::string saved(EffectManager& m) {
    // The manager writes its children under an EFFECTS branch. The text from getXMLdata is
    // released with std::free.
    XMLwrapper xml;
    xml.beginBranch("EFFECTS");
    m.add2XML(&xml);
    xml.endBranch();
    char* text = xml.getXMLdata();
    std::string s = text;
    std::free(text);
    return s;
}

void load(EffectManager& m, const std::string& text) {
    XMLwrapper xml;
    // Captures standard output so the trace lines printed while reading are discarded.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(xml.putXMLdata(text.c_str()));
    ASSERT_TRUE(xml.enterBranch("EFFECTS"));
    m.getFromXML(&xml);
    xml.exitBranch();
    testing::internal::GetCapturedStdout();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search restarts one character past each hit, so overlapping matches are also counted.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// An empty manager still saves type 0 and an efx entry, but no EFFECT_PARAMETERS branch.
TEST_F(EffectManagerTest, SavesAndLoadsItsSettings) {
    EffectManager source(0, 1);
    const std::string empty = saved(source);
    EXPECT_NE(empty.find("<par name=\"type\" value=\"0\""), std::string::npos) << empty;
    EXPECT_NE(empty.find("<efx id=\"0\""), std::string::npos) << empty;
    EXPECT_EQ(count(empty, "EFFECT_PARAMETERS"), 0u);

    source.changeEffect(3);
    source.changePreset(4);
    // Three of the twelve bytes (indices 1, 6 and 11) are zero, so 9 "par" values are written, out
    // of 128 par_no branches.
    const unsigned char bytes[12] = {127, 0, 99, 3, 1, 17, 0, 127, 64, 5, 1, 0};
    for (int n = 0; n < 12; ++n) source.setParameterChar(n, bytes[n]);
    const std::string text = saved(source);
    EXPECT_NE(text.find("<par name=\"type\" value=\"3\""), std::string::npos);
    EXPECT_NE(text.find("<par name=\"preset\" value=\"4\""), std::string::npos);
    EXPECT_EQ(count(text, "<par_no id="), 128u);
    EXPECT_EQ(count(text, "<par name=\"par\""), 9u) << "zero bytes are left out";
    EXPECT_NE(text.find("<par_no id=\"1\" />"), std::string::npos) << "an empty branch for a zero byte";
    EXPECT_NE(text.find("<FILTER />"), std::string::npos);

    // The target is an insertion slot (part -1) on the chorus. Byte 6 is set so the load has to
    // overwrite it.
    EffectManager target(-1, 1);
    target.changeEffect(3);
    target.setParameterChar(6, 90);  // no "par" for 6 in the document: it becomes 0
    load(target, text);
    EXPECT_EQ(target.getEffect(), 3);
    // The parameter bytes come from the par entries, not from applying the preset again.
    EXPECT_EQ(target.getPreset(), 4) << "the preset number is only recorded";
    for (int n = 0; n < 12; ++n) EXPECT_EQ(target.getParameter_Char(n), bytes[n]) << n;

    // A document of an empty manager removes the effect.
    load(target, empty);
    EXPECT_EQ(target.getEffect(), 0);
    EXPECT_EQ(target.getCurrentEffect(), nullptr);
}

// Preset 300 is clamped to 127 and par 500 to 127. The empty par_no 7 and the parameters with no
// branch become 0.
TEST_F(EffectManagerTest, LoadingFillsGapsWithDefaults) {
    EffectManager m(0, 1);
    m.changeEffect(3);
    // No "type": the current effect stays; missing "par_no" branches give 0, values are clamped.
    const std::string text =
        "<?xml version=\"1.0\"?><Harvane-data><EFFECTS><par name=\"preset\" value=\"300\"/>"
        "<EFFECT_PARAMETERS><par_no id=\"2\"><par name=\"par\" value=\"500\"/></par_no>"
        "<par_no id=\"7\"/></EFFECT_PARAMETERS></EFFECTS></Harvane-data>";
    load(m, text);
    EXPECT_EQ(m.getEffect(), 3);
    EXPECT_EQ(m.getPreset(), 127);
    EXPECT_EQ(m.getParameter_Char(2), 127);
    EXPECT_EQ(m.getParameter_Char(0), 0);
    EXPECT_EQ(m.getParameter_Char(7), 0);
    EXPECT_EQ(m.getParameter_Char(9), 0);

    // An unknown type ends with no effect.
    load(m, "<?xml version=\"1.0\"?><Harvane-data><EFFECTS><par name=\"type\" value=\"99\"/></EFFECTS></Harvane-data>");
    // Type 99 is recorded but no effect object is created.
    EXPECT_EQ(m.getEffect(), 99);
    EXPECT_EQ(m.getCurrentEffect(), nullptr);
}

// For every kind and preset, setting byte 1 to 100 makes the state differ from the bare preset.
TEST_F(EffectManagerTest, EveryEffectAndPresetSurvivesSavingAndLoading) {
    for (const auto& kind : kivo::effectKinds()) {
        for (int preset = 0; preset < kind.presets; ++preset) {
            EffectManager source(0, 1);
            source.changeEffect(kind.number);
            source.changePreset(static_cast<unsigned char>(preset));
            source.setParameterChar(1, 100);
            EffectManager target(0, 1);
            // The target starts on a different effect, so the load has to switch the type.
            target.changeEffect(kind.number == 3 ? 4 : 3);
            load(target, saved(source));
            ASSERT_EQ(target.getEffect(), kind.number);
            EXPECT_EQ(target.getPreset(), preset) << kind.name;
            for (int n = 0; n < 128; ++n) {
                ASSERT_EQ(target.getParameter_Char(n), source.getParameter_Char(n))
                    << kind.name << " preset " << preset << " parameter " << n;
            }
            // The loaded effect runs.
            const auto out = process(target, inL, inR);
            // Every sample of one processed block must be finite.
            for (int i = 0; i < kManagerBlock; ++i) ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]));
        }
    }
}

namespace {

// Runs `blocks` blocks of noise through a fresh manager with effect `number`; block `bad` gets
// `value` at a few places when it is not -1. Returns every output block, left then right.
std::vector<std::vector<float>> runWithBadBlock(int number, int blocks, int bad, float value) {
    // Seeds 300+b and 400+b make the clean and bad runs identical except at the bad positions.
    // Index 255 is the last sample of a block.
    EffectManager m(0, 1);
    m.changeEffect(number);
    std::vector<std::vector<float>> out;
    for (int b = 0; b < blocks; ++b) {
        auto l = managerNoise(kManagerBlock, 300 + b), r = managerNoise(kManagerBlock, 400 + b);
        if (b == bad) {
            for (int i : {3, 100, 255}) l[i] = value;
            for (int i : {0, 50}) r[i] = -value;
        }
        const auto o = process(m, l, r);
        out.push_back(o.left);
        out.push_back(o.right);
    }
    return out;
}

// Sum of squares, accumulated in double.
double managerBlockEnergy(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += static_cast<double>(v) * v;
    return e;
}

}  // namespace

// A sample that is not finite reaches every effect as 0: the output goes on as if it had been 0.
TEST_F(EffectManagerTest, SamplesThatAreNotFiniteEnterAsZero) {
    // The run with value 0 is the reference. Exact equality with it shows that NaN and infinity
    // are treated exactly like 0.
    constexpr int kBlocks = 40, kBad = 4;
    for (const auto& kind : kivo::effectKinds()) {
        const auto clean = runWithBadBlock(kind.number, kBlocks, kBad, 0.0f);
        for (float value : {std::nanf(""), INFINITY}) {
            const auto got = runWithBadBlock(kind.number, kBlocks, kBad, value);
            for (size_t b = 0; b < got.size(); ++b) {
                for (size_t i = 0; i < got[b].size(); ++i)
                    ASSERT_TRUE(std::isfinite(got[b][i])) << kind.name << " " << value << " block " << b / 2 << " at " << i;
                EXPECT_EQ(got[b], clean[b]) << kind.name << " " << value << " block " << b / 2;
            }
            // The last right-channel block must average more than 1e-3 energy per sample.
            EXPECT_GT(managerBlockEnergy(got.back()), 1e-3 * static_cast<double>(kManagerBlock)) << kind.name << " stays audible";
        }
    }
}

// Finite input that overflows an effect (the alienwah's sections reach infinity) silences that
// block and clears the effect, which then goes on from silence.
TEST_F(EffectManagerTest, AnEffectThatOverflowsIsClearedAndSilent) {
    // Effect 5 gets ±3e38 in block 4. Entries 2*kBad and 2*kBad+1 are that block's left and right
    // outputs.
    constexpr int kBlocks = 30, kBad = 4;
    const auto got = runWithBadBlock(5, kBlocks, kBad, 3e38f);
    for (size_t b = 0; b < got.size(); ++b) {
        for (size_t i = 0; i < got[b].size(); ++i) ASSERT_TRUE(std::isfinite(got[b][i])) << "block " << b / 2 << " at " << i;
    }
    // Both channels of the overflowing block must be exactly zero.
    EXPECT_EQ(managerBlockEnergy(got[2 * kBad]) + managerBlockEnergy(got[2 * kBad + 1]), 0.0);
    EXPECT_GT(managerBlockEnergy(got.back()), 1e-3 * static_cast<double>(kManagerBlock)) << "audible again";
}
