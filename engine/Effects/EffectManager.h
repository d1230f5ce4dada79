// Holds one effect chosen by number, runs it over a stereo block in place and mixes its wet
// signal with the dry signal by the effect's volume (insertion) or alone (system).
#pragma once

#include <memory>

#include "engine/Effects/BaseClass.h"
#include "engine/Effects/Effect.h"
#include "engine/Misc/Presets.h"

class Chorus;
class FilterState;
class XMLwrapper;

class EffectManager : public BaseClass, public Presets {
public:
    // part >= 0: an instrument's effects; -1: insertion effects; -2: system effects.
    EffectManager(int part, int insertion);
    ~EffectManager() override;
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    // Cleans up the current effect, then (for a new number) replaces it; allocates.
    void changeEffect(int number);
    int getEffect() const { return effectNumber; }
    void setParameterChar(int number, unsigned char value);
    void setParameter_nolock(int number, unsigned char value);
    unsigned char getParameter_Char(int number);
    void changePreset(unsigned char number);
    void changePreset_nolock(unsigned char number);
    unsigned char getPreset() const;
    float getVolume() const;
    float getFrequencyResponse(float frequency);
    void setDryOnly(bool value) { dryOnly = value; }
    void cleanup();
    // [render thread] Runs the effect over SOUND_BUFFER_SIZE frames of both arrays, in place.
    void process(float* left, float* right) noexcept;
    void defaults() override;
    // Saves and loads the effect number, preset number, parameter bytes and filter parameters
    // in the current branch.
    void add2XML(XMLwrapper* xml) override;
    void getFromXML(XMLwrapper* xml) override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    // Dry and wet weights of insertion mode for an effect's mix level.
    static void insertionWeights(float mixLevel, int effectNumber, float& dry, float& wet);

    bool isInsertion() const { return insertionMode != 0; }
    const float* getWetLeft() const { return wetLeft.get(); }
    const float* getWetRight() const { return wetRight.get(); }
    Effect* getCurrentEffect() const { return currentEffect.get(); }
    // The current effect when it is the chorus (number 3), else null.
    Chorus* getChorus() const noexcept;
    // Whether process() sets samples that are not finite to 0 and silences a block that comes
    // out not finite (on by default). A caller that guards its whole stage turns it off.
    void setGuardsSamples(bool on) noexcept { guardsSamples = on; }

private:
    // Mixes the effect's output of one block with the dry signal by the mode.
    void mix(float* left, float* right, int n) noexcept;
    int insertionMode;
    bool guardsSamples = true;
    std::unique_ptr<float[]> wetLeft;
    std::unique_ptr<float[]> wetRight;
    FilterState* filterState = nullptr;
    int effectNumber = 0;
    std::unique_ptr<Effect> currentEffect;
    bool dryOnly = false;
};
