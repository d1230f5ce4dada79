// What a thread called while armed: the C library's allocation, locking and random-number
// entry points, counted for the whole program (see RenderThreadInterposer.cpp).
#pragma once

#include <pthread.h>

#include <cstddef>

namespace kivo::test {

enum class InterposedCall { malloc, calloc, realloc, free, mutexLock, rand, count };

// False in sanitizer builds, where the interposer is not built in.
bool interposerAvailable();
// Counts the calling thread's calls from now on (true) or no longer (false).
void armInterposer(bool flag) noexcept;
std::size_t interposedCalls(InterposedCall call);
void clearInterposedCalls();

}  // namespace kivo::test
