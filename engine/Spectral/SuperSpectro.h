// Wavelet resynthesis: the signal is rebuilt through a bank of Gaussian frequency-domain
// wavelets between 110 and 880 Hz, one inverse FFT per wavelet scale.
#pragma once

#include "engine/Spectral/FFTBase.h"

namespace SPECTRO {

class SuperSpectro : public FFTBase {
public:
    SuperSpectro(int32_t frameSize, int32_t overlap, float rate);
    ~SuperSpectro() override;

    // Inverse FFT of one wavelet band, overlap-added and added into `output`.
    virtual void complex2buffer2(float* data, float scale);

    void process(float* samples, int32_t count) override;
    void buffer2complex(float* in, float* out) override;
    void complex2buffer(float* data, float* out) override;
    void doOutput(float* out) override;
    void init() override;
    void clear() override;
    void onBufferReady() override;
    void onComplex(float* data) override { (void)data; }

    // Gaussian window over the bins, centred on bin 1 / f for sigma 10.
    static float wavelet(int32_t bin, float f, float sigma);

    DynaBuffer waveletBuffer;
};

}  // namespace SPECTRO
