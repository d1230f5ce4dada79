/*
 * Holds a filter's parameters as bytes from 0 to 127, maps them to physical values (Hz, Q, dB,
 * octaves), draws the response of the formant filter, and saves or loads everything as XML. The
 * constructor records the default type, frequency and Q, which defaults() restores along with
 * random formants. The byte fields are read by the getters, by formantfilterH, and by the XML
 * routines, which also back the string form of getValuesAsString and setValuesFromString.
 */
#include "engine/State/FilterState.h"

#include <cmath>
#include <cstdlib>

#include "engine/DSP/AnalogFilter.h"
#include "engine/EngineGlobals.h"
#include "engine/Misc/XMLwrapper.h"

namespace {
using kivo::kLn10;
}  // namespace

FilterState::FilterState(unsigned char t, unsigned char f, unsigned char qu)
    : defaultType(t), defaultFreq(f), defaultQ(qu) {
    // changed is cleared after the preset type is set, then every field takes its default.
    setpresettype("Pfilter");
    changed = false;
    defaults();
}

FilterState::~FilterState() = default;

void FilterState::defaults() {
    type = defaultType;
    freq = defaultFreq;
    q = defaultQ;
    stages = 0;
    freq_track = 64;
    gain = 64;
    category = 0;
    num_formants = 3;
    formant_slowness = 64;
    for (int v = 0; v < kVowels; ++v) _defaults(v);
    sequence_size = 3;
    // Sequence slots cycle through the vowels 0, 1, ... kVowels - 1.
    for (int i = 0; i < kSequenceSlots; ++i) sequence[i].vowel_id = static_cast<unsigned char>(i % kVowels);
    sequence_stretch = 40;
    sequence_reversed = 0;
    center_freq = 64;
    octaves_freq = 64;
    vowel_clearness = 64;
}

void FilterState::_defaults(int v) {
    if (v < 0 || v >= kVowels) return;
    for (auto& f : vowels[v].formants) {
        // Each call draws from std::rand, so two defaulted instances get different formant
        // frequencies.
        const float r = static_cast<float>(std::rand() / 2147483648.0);
        f.freq = static_cast<unsigned char>(127.0f * r);
        f.amp = 127;
        f.q = 64;
    }
}

void FilterState::getfromFilterParams(FilterState* other) {
    // Reset first, so a null source leaves the defaults in place.
    defaults();
    if (other == nullptr) return;
    category = other->category;
    type = other->type;
    freq = other->freq;
    q = other->q;
    stages = other->stages;
    freq_track = other->freq_track;
    gain = other->gain;
    num_formants = other->num_formants;
    formant_slowness = other->formant_slowness;
    vowel_clearness = other->vowel_clearness;
    center_freq = other->center_freq;
    octaves_freq = other->octaves_freq;
    sequence_size = other->sequence_size;
    sequence_stretch = other->sequence_stretch;
    sequence_reversed = other->sequence_reversed;
    for (int v = 0; v < kVowels; ++v) vowels[v] = other->vowels[v];
    for (int i = 0; i < kSequenceSlots; ++i) sequence[i] = other->sequence[i];
}

int FilterState::formantCount() const { return num_formants > kFormants ? kFormants : num_formants; }

int FilterState::sequenceSize() const {
    // A size of 0 counts as 1, and the size is capped at the number of slots.
    if (sequence_size == 0) return 1;
    return sequence_size > kSequenceSlots ? kSequenceSlots : sequence_size;
}

int FilterState::vowelIndex(int v) { return v < 0 ? 0 : (v >= kVowels ? kVowels - 1 : v); }

// 64 gives 0, 0 gives -5, and 127 gives 4.92.
float FilterState::getfreq() { return static_cast<float>((freq / 64.0 - 1.0) * 5.0); }

// 1000^((q/127)^2) - 0.9: q 0 gives 0.1, and q 127 gives 999.1.
float FilterState::getq() { return static_cast<float>(std::exp(std::pow(q / 127.0, 2.0) * std::log(1000.0)) - 0.9); }

float FilterState::getfreqtracking(float noteFrequency) {
    // Zero at freq_track 64 or for a 440 Hz note; the sign follows both factors.
    return static_cast<float>(std::log(noteFrequency / 440.0) * (freq_track - 64.0) / 44.361419584);
}

// 64 gives 0 dB, 0 gives -30 dB, and 127 gives about 29.5 dB.
float FilterState::getgain() { return static_cast<float>((gain / 64.0 - 1.0) * 30.0); }

float FilterState::getcenterfreq() {
    // 127 gives 10000 Hz, 0 gives 100 Hz, and 64 gives about 1019 Hz.
    return static_cast<float>(10000.0 * std::pow(10.0, -(1.0 - center_freq / 127.0) * 2.0));
}

// From 0.25 to 10.25 octaves.
float FilterState::getoctavesfreq() { return static_cast<float>(0.25 + 10.0 * octaves_freq / 127.0); }

// x is capped only from above. x 0 gives centre / sqrt(2^oct), 0.5 gives the centre, and 1 gives
// centre * sqrt(2^oct), so 0..1 spans getoctavesfreq octaves around getcenterfreq.
float FilterState::getfreqx(float x) {
    if (x > 1.0f) x = 1.0f;
    const float octf = std::pow(2.0f, getoctavesfreq());
    return getcenterfreq() / std::sqrt(octf) * std::pow(octf, x);
}

float FilterState::getfreqpos(float frequency) {
    // The inverse of getfreqx: log2(frequency / getfreqx(0)) divided by the octave span.
    return static_cast<float>((std::log(frequency) - std::log(getfreqx(0.0f))) / std::log(2.0) / getoctavesfreq());
}

float FilterState::getformantfreq(unsigned char b) { return getfreqx(static_cast<float>(b / 127.0)); }

// 32 gives 1, 96 gives 25, and 0 gives 0.2.
float FilterState::getformantq(unsigned char b) { return static_cast<float>(std::pow(25.0, (b - 32.0) / 64.0)); }

// 127 gives 1, and 0 gives 1e-4.
float FilterState::getformantamp(unsigned char b) { return static_cast<float>(std::pow(0.1, (1.0 - b / 127.0) * 4.0)); }

// Fills response[0..count-1] with the summed formant response in dB at count points spread over
// getfreqx(0..1). Each formant below Nyquist adds its section power, raised to (stages + 1) / 2
// and weighted by its amplitude.
void FilterState::formantfilterH(int vowel, int count, float* response) {
    if (response == nullptr || count <= 0) return;
    const int v = vowelIndex(vowel);
    for (int k = 0; k < count; ++k) response[k] = 0.0f;
    const int rate = SAMPLE_RATE.load(std::memory_order_relaxed);
    const double fs = rate;
    for (int i = 0; i < formantCount(); ++i) {
        const Formant& fm = vowels[v].formants[i];
        const float filterFreq = getformantfreq(fm.freq);
        float filterQ = getformantq(fm.q) * getq();
        // With stages, a Q above 1 is reduced to its (stages + 1)-th root: Q 8 with stages 2 gives
        // 2.
        if (stages != 0 && filterQ > 1.0f) filterQ = static_cast<float>(std::pow(filterQ, 1.0 / (stages + 1)));
        const float filterAmp = getformantamp(fm.amp);
        // Formants within 100 Hz of Nyquist (integer half rate) are skipped.
        if (filterFreq > static_cast<float>(rate / 2 - 100)) continue;

        // Band-pass section: the c entries form the numerator, with a peak gain of sqrt(Q + 1),
        // and the d entries form the feedback terms.
        const double omega = 6.2831853072 * filterFreq / fs;
        const double alpha = std::sin(omega) / (2.0 * filterQ);
        const double tmp = 1.0 + alpha;
        float c[3], d[3];
        d[0] = 0.0f;
        c[0] = static_cast<float>(alpha / tmp * std::sqrt(filterQ + 1.0));
        c[1] = 0.0f;
        c[2] = -c[0];
        d[1] = static_cast<float>(2.0 * std::cos(omega) / tmp);
        d[2] = static_cast<float>(-(1.0 - alpha) / tmp);

        for (int k = 0; k < count; ++k) {
            const float x = getfreqx(static_cast<float>(k) / static_cast<float>(count));
            // getfreqx rises with k, so once a point passes Nyquist, every later point does too,
            // and those points are zeroed.
            if (x > static_cast<float>(rate / 2)) {
                for (int j = k; j < count; ++j) response[j] = 0.0f;
                break;
            }
            response[k] += static_cast<float>(std::pow(AnalogFilter::sectionPower(c, d, x), (stages + 1.0) / 2.0) * filterAmp);
        }
    }
    for (int k = 0; k < count; ++k) {
        if (response[k] > 1e-9f) {
            // 20 log10 of the sum plus the gain; anything at or below 1e-9 reads as -90 dB.
            response[k] = static_cast<float>(20.0 * std::log(response[k]) / kLn10 + getgain());
        } else {
            response[k] = -90.0f;
        }
    }
}

void FilterState::add2XML(XMLwrapper* xml) {
    xml->addParameter_Int("category", category);
    xml->addParameter_Int("type", type);
    xml->addParameter_Int("freq", freq);
    xml->addParameter_Int("q", q);
    xml->addParameter_Int("stages", stages);
    xml->addParameter_Int("freq_track", freq_track);
    xml->addParameter_Int("gain", gain);
    // The formant branch is written unless the output is minimal and the category is not 1.
    if (category != 1 && xml->minimal) return;
    xml->beginBranch("FORMANT_FILTER");
    xml->addParameter_Int("num_formants", num_formants);
    xml->addParameter_Int("formant_slowness", formant_slowness);
    xml->addParameter_Int("vowel_clearness", vowel_clearness);
    xml->addParameter_Int("center_freq", center_freq);
    xml->addParameter_Int("octaves_freq", octaves_freq);
    for (int v = 0; v < kVowels; ++v) {
        xml->beginBranch("VOWEL", v);
        add2XMLsection(xml, v);
        xml->endBranch();
    }
    xml->addParameter_Int("sequence_size", sequence_size);
    xml->addParameter_Int("sequence_stretch", sequence_stretch);
    xml->addParameter_Bool("sequence_reversed", sequence_reversed);
    for (int i = 0; i < kSequenceSlots; ++i) {
        xml->beginBranch("SEQUENCE_POS", i);
        xml->addParameter_Int("vowel_id", sequence[i].vowel_id);
        xml->endBranch();
    }
    xml->endBranch();
}

void FilterState::add2XMLsection(XMLwrapper* xml, int n) {
    if (n < 0 || n >= kVowels) return;
    for (int i = 0; i < kFormants; ++i) {
        xml->beginBranch("FORMANT", i);
        xml->addParameter_Int("freq", vowels[n].formants[i].freq);
        xml->addParameter_Int("amp", vowels[n].formants[i].amp);
        xml->addParameter_Int("q", vowels[n].formants[i].q);
        xml->endBranch();
    }
}

namespace {
unsigned char readByte(XMLwrapper* xml, const char* name, unsigned char current) {
    // Values outside 0..255 wrap on the cast to unsigned char.
    return static_cast<unsigned char>(xml->getParameter_Int(name, current));
}
}  // namespace

void FilterState::getFromXML(XMLwrapper* xml) {
    category = readByte(xml, "category", category);
    type = readByte(xml, "type", type);
    freq = readByte(xml, "freq", freq);
    q = readByte(xml, "q", q);
    stages = readByte(xml, "stages", stages);
    freq_track = readByte(xml, "freq_track", freq_track);
    gain = readByte(xml, "gain", gain);
    // Without the branch, the formant fields keep their previous values rather than their
    // defaults.
    if (!xml->enterBranch("FORMANT_FILTER")) return;
    num_formants = readByte(xml, "num_formants", num_formants);
    formant_slowness = readByte(xml, "formant_slowness", formant_slowness);
    vowel_clearness = readByte(xml, "vowel_clearness", vowel_clearness);
    center_freq = readByte(xml, "center_freq", center_freq);
    octaves_freq = readByte(xml, "octaves_freq", octaves_freq);
    for (int v = 0; v < kVowels; ++v) {
        if (!xml->enterBranch("VOWEL", v)) continue;
        getFromXMLsection(xml, v);
        xml->exitBranch();
    }
    sequence_size = readByte(xml, "sequence_size", sequence_size);
    sequence_stretch = readByte(xml, "sequence_stretch", sequence_stretch);
    // Any non-zero value is stored as 1.
    sequence_reversed = xml->getParameter_Bool("sequence_reversed", sequence_reversed) != 0 ? 1 : 0;
    for (int i = 0; i < kSequenceSlots; ++i) {
        if (!xml->enterBranch("SEQUENCE_POS", i)) continue;
        // Read within the bounds 0..5.
        sequence[i].vowel_id = static_cast<unsigned char>(xml->getParameter("vowel_id", sequence[i].vowel_id, 0, 5));
        xml->exitBranch();
    }
    xml->exitBranch();
}

void FilterState::getFromXMLsection(XMLwrapper* xml, int n) {
    if (n < 0 || n >= kVowels) return;
    for (int i = 0; i < kFormants; ++i) {
        if (!xml->enterBranch("FORMANT", i)) continue;
        Formant& f = vowels[n].formants[i];
        f.freq = readByte(xml, "freq", f.freq);
        f.amp = readByte(xml, "amp", f.amp);
        f.q = readByte(xml, "q", f.q);
        xml->exitBranch();
    }
}

char* FilterState::getValuesAsString() {
    // The parameters are wrapped in a branch named after getName(), which setValuesFromString
    // looks for.
    XMLwrapper xml;
    xml.beginBranch(getName());
    add2XML(&xml);
    xml.endBranch();
    return xml.getXMLdata();
}

void FilterState::setValuesFromString(const char* text) {
    XMLwrapper xml;
    xml.putXMLdata(text);
    mxml_node_t* top = xml.getTree();
    if (top == nullptr) return;
    // Text with no element of that name leaves every field unchanged.
    if (mxmlFindElement(top, top, getName(), nullptr, nullptr, MXML_DESCEND) == nullptr) return;
    if (xml.enterBranch(getName())) getFromXML(&xml);
}
