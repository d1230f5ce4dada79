// Frame count that effects and filters run over: the current piece length, limited to the
// kMaxPieceFrames their buffers hold.
#pragma once

#include "engine/EngineGlobals.h"

namespace kivo {

inline int blockFrames() noexcept {
    const int n = SOUND_BUFFER_SIZE.load(std::memory_order_relaxed);
    if (n < 0) return 0;
    return n > kMaxPieceFrames ? kMaxPieceFrames : n;
}

}  // namespace kivo
