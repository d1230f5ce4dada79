/*
 * Thin wrappers over SDL's audio device. openSoundCard starts SDL's audio subsystem, then opens
 * and unpauses a float stereo device; closeSoundCard closes the device and quits the subsystem
 * again. Every other call checks soundCardOpen first, so with device 0 or after SDL_Quit it does
 * nothing.
 */
#include "AVFoundation/SoundCard.h"

#include <SDL.h>

namespace kivo {

uint32_t openSoundCard(int sampleRate, uint16_t frames, SoundCardCallback callback, void* userData, std::string& error) {
    // SDL's handlers would turn SIGINT and SIGTERM into a quit event that only an event loop reads.
    const bool first = SDL_WasInit(SDL_INIT_EVERYTHING) == 0;
    if (first) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const int started = SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (first) SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    if (started != 0) {
        error = SDL_GetError();
        return 0;
    }
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = frames;
    want.callback = callback;
    want.userdata = userData;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        error = SDL_GetError();
        // A failed open undoes its own subsystem start, which keeps SDL's init count balanced.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    SDL_PauseAudioDevice(device, 0);
    return device;
}

bool soundCardOpen(uint32_t device) { return device != 0 && SDL_WasInit(SDL_INIT_AUDIO) != 0; }

void closeSoundCard(uint32_t device) {
    if (!soundCardOpen(device)) return;
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void lockSoundCard(uint32_t device) {
    if (soundCardOpen(device)) SDL_LockAudioDevice(device);
}

void unlockSoundCard(uint32_t device) {
    if (soundCardOpen(device)) SDL_UnlockAudioDevice(device);
}

void pauseSoundCard(uint32_t device, bool paused) {
    if (soundCardOpen(device)) SDL_PauseAudioDevice(device, paused ? 1 : 0);
}

}  // namespace kivo
