/*
 * Checks the filter parameter set: its value conversions, its XML saving order, how loading limits
 * values, its text round trip, and how Filter builds a filter from it. take converts the text
 * returned by the XML writer into a string and frees it. saved and load write and read a state
 * inside a FILTER branch, discarding the trace output while reading. bytes flattens every field,
 * formant and sequence entry into one list, so two states compare with a single equality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "MiscTempFolder.h"
#include "StrictXml.h"
#include "engine/DSP/AnalogFilter.h"
#include "engine/DSP/Filter.h"
#include "engine/DSP/SVFilter.h"
#include "engine/Misc/XMLwrapper.h"
#include "engine/State/FilterState.h"
#include "support/EngineTiming.h"

namespace {

// A null pointer becomes an empty string. The text is freed either way.
std::string take(char* text) {
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

std::string saved(FilterState& p) {
    XMLwrapper xml;
    xml.beginBranch("FILTER");
    p.add2XML(&xml);
    xml.endBranch();
    return take(xml.getXMLdata());
}

void load(FilterState& p, const std::string& text) {
    XMLwrapper xml;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(xml.putXMLdata(text.c_str()));
    ASSERT_TRUE(xml.enterBranch("FILTER"));
    p.getFromXML(&xml);
    xml.exitBranch();
    testing::internal::GetCapturedStdout();
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Resuming one character past each hit also counts overlapping matches.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every byte of the parameter set, in one list.
std::vector<int> bytes(const FilterState& p) {
    // The order is the plain bytes, then freq, amp and q of each formant of each vowel, then each
    // sequence vowel id.
    std::vector<int> b = {p.category, p.type, p.freq, p.q, p.stages, p.freq_track, p.gain, p.num_formants,
                          p.formant_slowness, p.vowel_clearness, p.center_freq, p.octaves_freq, p.sequence_size,
                          p.sequence_stretch, p.sequence_reversed};
    for (const auto& v : p.vowels)
        for (const auto& f : v.formants) b.insert(b.end(), {f.freq, f.amp, f.q});
    for (const auto& s : p.sequence) b.push_back(s.vowel_id);
    return b;
}

}  // namespace

TEST(FilterState, Conversions) {
    kivo::test::EngineTiming timing(256, 48000);
    // Byte 64 for q and frequency gives the mid values checked below, such as q 4.8791 and centre
    // frequency 1018.30.
    FilterState p(0, 64, 64);
    struct Case {
        const char* what;
        float got;
        double want, tolerance;
    };
    const Case cases[] = {
        {"getfreq", p.getfreq(), 0.0, 1e-7},
        {"getq", p.getq(), 4.8791, 1e-4},
        {"getgain", p.getgain(), 0.0, 1e-7},
        {"getcenterfreq", p.getcenterfreq(), 1018.30, 0.01},
        {"getoctavesfreq", p.getoctavesfreq(), 5.2894, 1e-4},
        {"getfreqx(0)", p.getfreqx(0.0f), 162.83, 0.01},
        {"getfreqx(1)", p.getfreqx(1.0f), 6368.0, 0.5},
        {"getfreqx(2) is getfreqx(1)", p.getfreqx(2.0f), p.getfreqx(1.0f), 0.0},
        {"getfreqpos inverts getfreqx", p.getfreqpos(p.getfreqx(0.3f)), 0.3, 1e-5},
        {"getfreqtracking at 64", p.getfreqtracking(880.0f), 0.0, 1e-7},
        {"getformantq(32)", p.getformantq(32), 1.0, 1e-6},
        {"getformantq(64)", p.getformantq(64), 5.0, 1e-5},
        {"getformantamp(127)", p.getformantamp(127), 1.0, 1e-7},
        {"getformantamp(0)", p.getformantamp(0), 0.0001, 1e-9},
    };
    // The cases were evaluated when the array was built, before any field below is changed.
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, c.tolerance) << c.what;
    // Tracking is 0 at byte 64 and about 0.984 at 127 for 880 Hz.
    p.freq_track = 127;
    EXPECT_NEAR(p.getfreqtracking(880.0f), 0.984, 1e-3);
    p.freq = 0;
    p.q = 127;
    p.gain = 127;
    // Extreme bytes: freq 0 gives -5, q 127 gives 999.1 and gain 127 gives 29.53125.
    EXPECT_NEAR(p.getfreq(), -5.0, 1e-6);
    EXPECT_NEAR(p.getq(), 999.1, 1e-2);
    EXPECT_NEAR(p.getgain(), 29.53125, 1e-5);

    // No formant: nothing contributes, every point reads -90 dB.
    p.gain = 64;
    p.num_formants = 0;
    float response[16];
    p.formantfilterH(0, 16, response);
    for (float r : response) EXPECT_EQ(r, -90.0f);
    p.num_formants = 3;
    p.formantfilterH(9, 16, response);  // a vowel number beyond the table reads vowel 5
    for (float r : response) EXPECT_TRUE(std::isfinite(r));
}

TEST(FilterState, SavesEveryKeyInOrder) {
    // Seeds std::rand so the run repeats the same way.
    std::srand(7);
    FilterState p(0, 64, 64);
    const std::string text = saved(p);
    const char* keys[] = {"category", "type", "freq", "q", "stages", "freq_track", "gain"};
    const int values[] = {0, 0, 64, 64, 0, 64, 64};
    // Each search starts at the previous hit, so the seven keys must appear in this order.
    size_t at = 0;
    for (int i = 0; i < 7; ++i) {
        const std::string line = std::string("<par name=\"") + keys[i] + "\" value=\"" + std::to_string(values[i]) + "\"";
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        at = found;
    }
    EXPECT_LT(at, text.find("<FORMANT_FILTER>"));
    // Six vowels of twelve formants each make 72 formants. The eight sequence positions hold
    // vowels 0 to 5 and then 0 and 1.
    EXPECT_EQ(occurrences(text, "<VOWEL id="), 6u);
    EXPECT_EQ(occurrences(text, "<FORMANT id="), 72u);
    EXPECT_EQ(occurrences(text, "<SEQUENCE_POS id="), 8u);
    size_t pos = 0;
    for (int id : {0, 1, 2, 3, 4, 5, 0, 1}) {
        pos = text.find("<par name=\"vowel_id\" value=\"" + std::to_string(id) + "\"", pos);
        ASSERT_NE(pos, std::string::npos) << id;
        ++pos;
    }
    MiscTempFolder folder;
    folder.write("filter.xml", text);
    // The strict parser's result must be empty.
    EXPECT_EQ(strictParse(folder.file("filter.xml")), "");
}

TEST(FilterState, LoadingLimitsValuesAndKeepsWhatIsMissing) {
    FilterState p(0, 64, 64);
    p.stages = 3;
    load(p,
         "<?xml version=\"1.0\"?><Harvane-data><FILTER><par name=\"q\" value=\"300\"/>"
         "<par name=\"category\" value=\"2\"/><FORMANT_FILTER><par name=\"num_formants\" value=\"127\"/>"
         "<VOWEL id=\"2\"><FORMANT id=\"4\"><par name=\"amp\" value=\"-3\"/></FORMANT></VOWEL>"
         "<SEQUENCE_POS id=\"3\"><par name=\"vowel_id\" value=\"9\"/></SEQUENCE_POS>"
         "<par_bool name=\"sequence_reversed\" value=\"yes\"/></FORMANT_FILTER></FILTER></Harvane-data>");
    // q 300 is limited to 127, amp -3 to 0 and vowel_id 9 to 5. Stages has no key, so it keeps 3.
    EXPECT_EQ(p.q, 127);
    EXPECT_EQ(p.category, 2);
    EXPECT_EQ(p.stages, 3) << "missing keys keep the current byte";
    EXPECT_EQ(p.num_formants, 127) << "kept as read; the filters limit it";
    EXPECT_EQ(p.vowels[2].formants[4].amp, 0);
    EXPECT_EQ(p.sequence[3].vowel_id, 5);
    EXPECT_EQ(p.sequence_reversed, 1);
}

TEST(FilterState, TextFormCopiesEveryByte) {
    FilterState a(0, 64, 64), b(0, 64, 64);
    a.setName("FILTER_PARAMETERS");
    b.setName("FILTER_PARAMETERS");
    // Every field gets a distinct byte starting at 11 in steps of 7. Formant bytes run on from k
    // modulo 128 and vowel ids modulo 6.
    int k = 0;
    for (auto* field : {&a.category, &a.type, &a.freq, &a.q, &a.stages, &a.freq_track, &a.gain, &a.num_formants,
                        &a.formant_slowness, &a.vowel_clearness, &a.center_freq, &a.octaves_freq, &a.sequence_size,
                        &a.sequence_stretch})
        *field = static_cast<unsigned char>(11 + 7 * k++);
    a.sequence_reversed = 1;
    for (auto& v : a.vowels)
        for (auto& f : v.formants) f = {static_cast<unsigned char>(k++ % 128), static_cast<unsigned char>(k++ % 128),
                                        static_cast<unsigned char>(k++ % 128)};
    for (auto& s : a.sequence) s.vowel_id = static_cast<unsigned char>(k++ % 6);

    // Serialises through the object's own name, which both states share.
    const std::string text = take(a.getValuesAsString());
    testing::internal::CaptureStdout();
    b.setValuesFromString(text.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bytes(b), bytes(a));

    // Unparsable text, or a document without the object's element, changes nothing.
    FilterState c(0, 64, 64);
    c.setName("FILTER_PARAMETERS");
    const auto before = bytes(c);
    testing::internal::CaptureStdout();
    // Truncated text, then a well-formed document whose element is not FILTER_PARAMETERS.
    c.setValuesFromString("<Harvane-data><FILTER_PARAM");
    c.setValuesFromString("<?xml version=\"1.0\"?><Harvane-data><OTHER><par name=\"q\" value=\"1\"/></OTHER></Harvane-data>");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bytes(c), before);

    FilterState d(0, 64, 64);
    // Copies every byte from another state, with no text in between.
    d.getfromFilterParams(&a);
    EXPECT_EQ(bytes(d), bytes(a));
}

// Category 2 builds an SVFilter, and the other categories build an AnalogFilter. The gain byte
// ends up either in the output gain or in the filter gain: type 6 at byte 96 puts 5.6234 in the
// filter, while type 2 puts it in the output.
TEST(FilterWrapper, BuildsTheDescribedFilterWithItsGains) {
    kivo::test::EngineTiming timing(256, 48000);
    struct Case {
        unsigned char category, type, gain;
        float outputGain, filterGain;
    };
    const Case cases[] = {
        {2, 0, 127, 5.4737f, 1.0f},
        {2, 0, 0, 0.031623f, 1.0f},
        {0, 6, 96, 1.0f, 5.6234f},
        {0, 2, 96, 5.6234f, 1.0f},
    };
    for (const Case& c : cases) {
        FilterState p(c.type, 64, 64);
        p.category = c.category;
        p.gain = c.gain;
        Filter f(&p);
        EXPECT_EQ(f.getCategory(), c.category);
        EXPECT_NEAR(f.getFilter()->outputGain, c.outputGain, c.outputGain * 1e-4) << int(c.category) << "/" << int(c.type);
        if (c.category == 2) {
            ASSERT_NE(dynamic_cast<SVFilter*>(f.getFilter()), nullptr);
        } else {
            auto* analog = dynamic_cast<AnalogFilter*>(f.getFilter());
            ASSERT_NE(analog, nullptr);
            EXPECT_NEAR(analog->getGain(), c.filterGain, c.filterGain * 1e-4);
            // Frequency byte 64 makes the analog filter run at 1000 Hz.
            EXPECT_EQ(analog->getFrequency(), 1000.0f);
        }
    }
    for (unsigned char category : {0, 1, 2}) {
        FilterState p(0, 64, 64);
        p.category = category;
        Filter f(&p);
        // Category 1 returns its argument unchanged. Categories 0 and 2 map 0 to 1000 Hz and 1 to
        // 2000 Hz.
        EXPECT_NEAR(f.getRealFrequency(0.0f), category == 1 ? 0.0 : 1000.0, 4e-6) << int(category);
        EXPECT_NEAR(f.getRealFrequency(1.0f), category == 1 ? 1.0 : 2000.0, 1e-2);
    }
}
