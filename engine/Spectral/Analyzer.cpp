#include "engine/Spectral/Analyzer.h"

namespace SPECTRO {

Analyzer::Analyzer(int frameSize, int overlap, float rate)
    : fftFrameSize(frameSize), lOverlap(overlap), fSamplerate(rate) {}

void Analyzer::setSamplerate(float rate) { fSamplerate = rate; }

void Analyzer::clear() {}

}  // namespace SPECTRO
