// Music players over music sequences. A player plays its sequence by the sequence's tempo map
// through a General MIDI synthesiser to the sound card (see GeneralMIDIPlayback.h), from the
// events the sequence holds at the preroll (or the first start). The fail-next-call hook of
// MusicSequence.h reaches every call. [any thread] The calls share the music sequences' lock;
// the playback is made outside it.
#pragma once

#include <vector>

#include "AudioToolbox/AudioToolbox.h"
#include "AudioToolbox/MusicTypes.h"

struct OpaqueMusicPlayer;
using MusicPlayer = OpaqueMusicPlayer*;

OSStatus NewMusicPlayer(MusicPlayer* outPlayer);
// A sequence that does not exist is refused; null detaches.
OSStatus MusicPlayerSetSequence(MusicPlayer player, MusicSequence sequence);
// Both need the player's sequence to exist still. Start plays on from the player's time.
OSStatus MusicPlayerPreroll(MusicPlayer player);
OSStatus MusicPlayerStart(MusicPlayer player);
// Keeps the player's time and silences what sounds.
OSStatus MusicPlayerStop(MusicPlayer player);
// The player's time in beats: 0 until it first starts.
OSStatus MusicPlayerGetTime(MusicPlayer player, MusicTimeStamp* outTime);
OSStatus DisposeMusicPlayer(MusicPlayer player);

// Test query: the players not yet disposed of, in creation order.
struct MusicPlayerTestHooks {
    struct State {
        MusicPlayer player;
        MusicSequence sequence;
        bool playing;
    };
    static std::vector<State> players();
    // A function called on the thread that makes a player's playback (at its preroll or first
    // start), while it makes it; null for none.
    static void setPlaybackObserver(void (*observer)());
};
