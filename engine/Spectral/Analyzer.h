// Spectrum analyser held by the kernel; it follows the kernel's rate and resets with it.
#pragma once

namespace SPECTRO {

class Analyzer {
public:
    Analyzer(int frameSize, int overlap, float rate);
    virtual ~Analyzer() = default;

    virtual void setSamplerate(float rate);
    virtual void clear();

    float getSamplerate() const { return fSamplerate; }
    int getFrameSize() const { return fftFrameSize; }

private:
    int fftFrameSize;
    int lOverlap;
    float fSamplerate;
};

}  // namespace SPECTRO
