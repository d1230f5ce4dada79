// The default sound card through SDL: float stereo at a given rate, SDL converting to what the
// device takes, a callback fed a fixed number of frames at a time.
#pragma once

#include <cstdint>
#include <string>

namespace kivo {

using SoundCardCallback = void (*)(void* userData, uint8_t* stream, int length);

// Opens and starts the device; 0 with SDL's text in `error` when it cannot. A process that has
// not started SDL gets no signal handlers of SDL's: SIGINT and SIGTERM keep ending it.
uint32_t openSoundCard(int sampleRate, uint16_t frames, SoundCardCallback callback, void* userData, std::string& error);
// Returns once no callback runs. A device that SDL_Quit has closed already is left alone.
void closeSoundCard(uint32_t device);
// False once SDL's audio has been shut (SDL_Quit): the device is gone and no callback runs.
bool soundCardOpen(uint32_t device);
// The device's own lock, which SDL holds around every callback: while it is held no callback
// runs. Nothing when the device is gone.
void lockSoundCard(uint32_t device);
void unlockSoundCard(uint32_t device);
// Holds back (true) or lets through the device's callbacks.
void pauseSoundCard(uint32_t device, bool paused);

}  // namespace kivo
