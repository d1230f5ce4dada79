// Handles and time type of the music-sequence interface. The sequences themselves live in
// MusicSequence.h; song-model code that only carries a handle includes this header alone.
#pragma once

struct OpaqueMusicSequence;
struct OpaqueMusicTrack;
struct OpaqueMusicEventIterator;

using MusicSequence = OpaqueMusicSequence*;
using MusicTrack = OpaqueMusicTrack*;
using MusicEventIterator = OpaqueMusicEventIterator*;
// Beats.
using MusicTimeStamp = double;
