// Interface through which the effect manager drives every effect: process a stereo block into
// the manager's wet arrays, clean up, apply a built-in preset, and parameters as bytes 0..127.
#pragma once

class FilterState;

class Effect {
public:
    Effect() = default;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    virtual ~Effect() = default;

    // Reads SOUND_BUFFER_SIZE samples of each channel and writes as many to wetLeft/wetRight.
    virtual void process(float* /*left*/, float* /*right*/) {}
    // Clears delay lines and filter states; parameters stay.
    virtual void cleanup() {}
    virtual void setPreset(unsigned char /*number*/) {}
    virtual void setParameterChar(int /*number*/, unsigned char /*value*/) {}
    virtual unsigned char getParameter_Char(int /*number*/) { return 0; }
    virtual float getFrequencyResponse(float /*frequency*/) { return 0.0f; }

    unsigned char presetNumber = 0;
    // The manager's wet arrays (kMaxPieceFrames each); the effect writes, the manager owns.
    float* wetLeft = nullptr;
    float* wetRight = nullptr;
    float volumeLevel = 0.0f;
    float mixLevel = 0.0f;
    // The effect's filter parameters, owned by the effect; none for most effects.
    FilterState* filterState = nullptr;
};
