/*
 * Keeps one current effect, built by number from the kind table in changeEffect, and two wet
 * buffers that are handed to the effect when it is created. During process the effect writes its
 * wet output into those buffers, and mix then combines them with the dry arrays according to the
 * mode. Parameter, preset and XML calls go to the current effect and fall back to fixed defaults
 * when there is none. process adds the optional noise buffer, zeroes samples that are not finite,
 * clears the wet buffers, runs the effect and mixes. It then clears everything if the result is
 * not finite.
 */
#include "engine/Effects/EffectManager.h"

#include <string>

#include "engine/DSP/BlockFrames.h"
#include "engine/DSP/FiniteSamples.h"
#include "engine/Effects/Chorus.h"
#include "engine/Effects/EffectKinds.h"
#include "engine/EngineGlobals.h"
#include "engine/Misc/XMLwrapper.h"
#include "engine/State/FilterState.h"

namespace {

// The effect of a number, or none.
std::unique_ptr<Effect> createEffect(int number, int insertion, float* wetLeft, float* wetRight) {
    const kivo::EffectKind* kind = kivo::findEffectKind(number);
    // An unknown number gives null, which leaves the manager with no effect.
    return kind ? kind->create(insertion, wetLeft, wetRight) : nullptr;
}

}  // namespace

// A part below -2 gets neither a name nor a path.
EffectManager::EffectManager(int part, int insertion) : insertionMode(insertion) {
    if (part >= 0) {
        setName("INSTRUMENT_EFFECTS");
        setPath(("MASTER/PART " + std::to_string(part) + "/INSTRUMENT/INSTRUMENT_EFFECTS/").c_str());
    } else if (part == -1) {
        setName("INSERTION_EFFECTS");
        setPath("MASTER/INSERTION_EFFECTS/");
    } else if (part == -2) {
        setName("SYSTEM_EFFECTS");
        setPath("MASTER/SYSTEM_EFFECTS/");
    }
    BaseClass::registerObject(this);
    setpresettype("Peffect");
    // Sized for the longest block, whatever SOUND_BUFFER_SIZE holds now.
    wetLeft = std::make_unique<float[]>(kivo::kMaxPieceFrames);
    wetRight = std::make_unique<float[]>(kivo::kMaxPieceFrames);
    filterState = nullptr;
    dryOnly = false;
    // effectNumber starts at 0, so changeEffect(0) returns after its cleanup and a new manager
    // holds no effect.
    defaults();
}

EffectManager::~EffectManager() {
    BaseClass::unregisterObject(this);
    currentEffect.reset();
}

void EffectManager::defaults() {
    changeEffect(0);
    setDryOnly(false);
}

void EffectManager::changeEffect(int number) {
    // Cleanup runs even when the number is unchanged. Re-selecting the same effect therefore
    // clears its sound state but keeps its parameters.
    cleanup();
    if (number == effectNumber) return;
    effectNumber = number;
    // The whole buffer is zeroed, not just one block, so nothing the old effect wrote remains for
    // the new one.
    for (int i = 0; i < kivo::kMaxPieceFrames; ++i) wetLeft[i] = wetRight[i] = 0.0f;
    currentEffect.reset();
    currentEffect = createEffect(number, insertionMode, wetLeft.get(), wetRight.get());
    // The filter pointer is kept for add2XML and getFromXML.
    if (currentEffect) filterState = currentEffect->filterState;
}

void EffectManager::setParameterChar(int number, unsigned char value) {
    if (currentEffect) currentEffect->setParameterChar(number, value);
}

void EffectManager::setParameter_nolock(int number, unsigned char value) { setParameterChar(number, value); }

unsigned char EffectManager::getParameter_Char(int number) {
    return currentEffect ? currentEffect->getParameter_Char(number) : 0;
}

void EffectManager::changePreset(unsigned char number) {
    if (currentEffect) currentEffect->setPreset(number);
}

void EffectManager::changePreset_nolock(unsigned char number) { changePreset(number); }

unsigned char EffectManager::getPreset() const { return currentEffect ? currentEffect->presetNumber : 0; }

float EffectManager::getVolume() const { return currentEffect ? currentEffect->volumeLevel : 1.0f; }

float EffectManager::getFrequencyResponse(float frequency) {
    // Only effect number 7 answers with a frequency response. Every other number gives 0.
    if (effectNumber == 7 && currentEffect) return currentEffect->getFrequencyResponse(frequency);
    return 0.0f;
}

void EffectManager::cleanup() {
    if (currentEffect) currentEffect->cleanup();
}

// Example: v = 0.25 gives dry 1 and wet 0.5, v = 0.5 gives 1 and 1, and v = 0.75 gives 0.5 and 1.
// For effects 1 and 2 the wet weight is squared, so 0.5 becomes 0.25.
void EffectManager::insertionWeights(float v, int number, float& dry, float& wet) {
    if (v < 0.5f) {
        dry = 1.0f;
        wet = static_cast<float>(2.0 * static_cast<double>(v));
    } else {
        dry = static_cast<float>(2.0 * (1.0 - static_cast<double>(v)));
        wet = 1.0f;
    }
    if (number == 1 || number == 2) wet = wet * wet;
}

Chorus* EffectManager::getChorus() const noexcept {
    // The cast depends on the kind table building number 3 as a Chorus.
    return effectNumber == 3 && currentEffect ? static_cast<Chorus*>(currentEffect.get()) : nullptr;
}

void EffectManager::process(float* left, float* right) noexcept {
    const int n = kivo::blockFrames();
    float* const wl = wetLeft.get();
    float* const wr = wetRight.get();
    // With no effect, system mode (insertion 0) silences both the outputs and the wet buffers.
    // Insertion mode leaves the input untouched.
    if (!currentEffect) {
        if (insertionMode == 0) {
            for (int i = 0; i < n; ++i) left[i] = right[i] = wl[i] = wr[i] = 0.0f;
        }
        return;
    }
    // A sample that is not finite enters as 0, so it cannot spoil the effect's state.
    if (guardsSamples) {
        kivo::zeroNonFinite(left, static_cast<size_t>(n));
        kivo::zeroNonFinite(right, static_cast<size_t>(n));
    }
    // The noise stays in the input arrays, which are also the dry signal.
    if (const float* noise = denormalkillbuf) {
        for (int i = 0; i < n; ++i) {
            left[i] += noise[i];
            right[i] += noise[i];
        }
    }
    // Effects may add into the wet buffers rather than overwrite them, so each block starts from
    // zero.
    for (int i = 0; i < n; ++i) wl[i] = wr[i] = 0.0f;

    currentEffect->process(left, right);
    mix(left, right, n);
    // Finite input can still overflow: an effect gone bad is cleared and the block is silent.
    const auto size = static_cast<size_t>(n);
    // The check runs after the mix, so it covers what the effect wrote and what the mix produced.
    if (guardsSamples && (!kivo::allFinite(left, size) || !kivo::allFinite(right, size) || !kivo::allFinite(wl, size) ||
        !kivo::allFinite(wr, size))) {
        currentEffect->cleanup();
        for (int i = 0; i < n; ++i) left[i] = right[i] = wl[i] = wr[i] = 0.0f;
    }
}

void EffectManager::mix(float* left, float* right, int n) noexcept {
    float* const wl = wetLeft.get();
    float* const wr = wetRight.get();
    const float v = currentEffect->mixLevel;

    // Effect 7 replaces both channels with its wet signal in every mode. No dry signal is kept.
    if (effectNumber == 7) {
        for (int i = 0; i < n; ++i) {
            left[i] = wl[i];
            right[i] = wr[i];
        }
        return;
    }
    if (insertionMode != 0) {
        float dry, wet;
        insertionWeights(v, effectNumber, dry, wet);
        // In dry-only mode the two signals are weighted but not summed. The caller reads the wet
        // part through getWetLeft and getWetRight.
        if (dryOnly) {
            for (int i = 0; i < n; ++i) {
                left[i] *= dry;
                right[i] *= dry;
                wl[i] *= wet;
                wr[i] *= wet;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                left[i] = left[i] * dry + wl[i] * wet;
                right[i] = right[i] * dry + wr[i] * wet;
            }
        }
        return;
    }
    // In system mode the volume helpers set mixLevel to 1, so the wet signal is doubled. The
    // result is written both to the outputs and back into the wet buffers.
    const double gain = 2.0 * static_cast<double>(v);
    for (int i = 0; i < n; ++i) {
        wl[i] = static_cast<float>(static_cast<double>(wl[i]) * gain);
        left[i] = wl[i];
        wr[i] = static_cast<float>(static_cast<double>(wr[i]) * gain);
        right[i] = wr[i];
    }
}

void EffectManager::add2XML(XMLwrapper* xml) {
    xml->addParameter_Int("type", effectNumber);
    if (!currentEffect) {
        // With no effect, only the type and an empty efx branch are saved.
        xml->beginBranch("efx", effectNumber);
        xml->endBranch();
        return;
    }
    xml->addParameter_Int("preset", currentEffect->presetNumber);
    xml->beginBranch("EFFECT_PARAMETERS");
    // All 128 slots get a branch. A slot whose byte is 0 saves no par value.
    for (int n = 0; n < 128; ++n) {
        const unsigned char p = getParameter_Char(n);
        xml->beginBranch("par_no", n);
        if (p != 0) xml->addParameter_Int("par", p);
        xml->endBranch();
    }
    xml->beginBranch("FILTER");
    if (filterState) filterState->add2XML(xml);
    xml->endBranch();
    xml->endBranch();
}

void EffectManager::getFromXML(XMLwrapper* xml) {
    // A missing type keeps the current number. changeEffect still cleans up the effect.
    changeEffect(xml->getParameter_Int("type", effectNumber));
    // Effect 0, or a number with no kind, ends the load after selection.
    if (!currentEffect || effectNumber == 0) return;
    currentEffect->presetNumber =
        static_cast<unsigned char>(xml->getParameter_Int("preset", currentEffect->presetNumber) & 0xFF);
    if (xml->enterBranch("EFFECT_PARAMETERS")) {
        for (int n = 0; n < 128; ++n) {
            // Each slot is first written with 0. A missing par therefore loads whatever the effect
            // keeps after a 0 write, which may be a clamped value rather than 0.
            setParameter_nolock(n, 0);
            if (xml->enterBranch("par_no", n)) {
                const int p = xml->getParameter_Int("par", getParameter_Char(n));
                setParameter_nolock(n, static_cast<unsigned char>(p & 0xFF));
                xml->exitBranch();
            }
        }
        if (filterState && xml->enterBranch("FILTER")) {
            filterState->getFromXML(xml);
            xml->exitBranch();
        }
        xml->exitBranch();
    }
    // Clears state that was built up while the old parameters were in force.
    cleanup();
}
