// The default sound card through SDL: float stereo at a given rate, SDL converting to what the
// device takes, a callback fed a fixed number of frames at a time.
#pragma once

#include <cstdint>
#include <string>

namespace kivo {

using SoundCardCallback = void (*)(void* userData, uint8_t* stream, int length);

// Opens and starts the device; 0 with SDL's text in `error` when it cannot.
uint32_t openSoundCard(int sampleRate, uint16_t frames, SoundCardCallback callback, void* userData, std::string& error);
// Returns once no callback runs.
void closeSoundCard(uint32_t device);

}  // namespace kivo
