// Small free functions of the engine: velocity and detune curves, a file test, frequency
// buffers, and debug wave files written as AIFF.
#pragma once

// Two arrays of equal length, allocated and released by their user.
struct FFTFREQS {
    float* s = nullptr;
    float* c = nullptr;
};

// Patch number put into the names of debug wave files (0 unless set).
extern int PATCH_NUMBER;

// Velocity sensitivity: scaling 64 gives the velocity itself, lower a steeper curve, higher a
// flatter one; 127 always gives 1.
float VelF(float velocity, unsigned char scaling);
// Detune in cents from the octave and coarse parts of `coarse` and the 14-bit `fine` (8192 = 0).
float getDetune(unsigned char type, unsigned short coarse, unsigned short fine);
bool fileExists(const char* filename);

void newFFTFREQS(FFTFREQS* f, int size);
void deleteFFTFREQS(FFTFREQS* f);

// Debug wave files: 16-bit mono AIFF at 48000 Hz with loop markers over the whole block, in
// "<debug folder>/test" and "<debug folder>/out", where the debug folder is $KIVO_DEBUG_DIR or
// "kivo-zell-chorus-debug" in the temporary folder. The caller's data is scaled by 0.7 and
// limited to -1..1 in place.
void writeWave(float* data, int count, int note, float frequency);
void writeWave2(float* data, int count, int number);
