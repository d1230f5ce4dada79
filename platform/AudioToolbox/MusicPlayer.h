// Music players over music sequences. Silent: a player keeps its sequence and whether it plays,
// and makes no sound (there is no synthesizer). The fail-next-call hook of MusicSequence.h
// reaches every call. [any thread] The calls share the music sequences' lock.
#pragma once

#include <vector>

#include "AudioToolbox/AudioToolbox.h"
#include "AudioToolbox/MusicTypes.h"

struct OpaqueMusicPlayer;
using MusicPlayer = OpaqueMusicPlayer*;

OSStatus NewMusicPlayer(MusicPlayer* outPlayer);
// A sequence that does not exist is refused; null detaches.
OSStatus MusicPlayerSetSequence(MusicPlayer player, MusicSequence sequence);
// Both need the player's sequence to exist still.
OSStatus MusicPlayerPreroll(MusicPlayer player);
OSStatus MusicPlayerStart(MusicPlayer player);
OSStatus MusicPlayerStop(MusicPlayer player);
OSStatus DisposeMusicPlayer(MusicPlayer player);

// Test query: the players not yet disposed of, in creation order.
struct MusicPlayerTestHooks {
    struct State {
        MusicPlayer player;
        MusicSequence sequence;
        bool playing;
    };
    static std::vector<State> players();
};
