// What a thread called while armed: the C library's allocation, locking, random-number and
// system-call entry points, counted for the whole program (see RenderThreadInterposer.cpp).
#pragma once

#include <pthread.h>

#include <cstddef>

namespace kivo::test {

// `syscall` counts every call of the C library's syscall(); `futex` those among them that wait
// on or wake a futex (a semaphore's release, an atomic's notify).
enum class InterposedCall { malloc, calloc, realloc, free, mutexLock, rand, syscall, futex, count };

// False in sanitizer builds, where the interposer is not built in.
bool interposerAvailable();
// Counts the calling thread's calls from now on (true) or no longer (false).
void armInterposer(bool flag) noexcept;
std::size_t interposedCalls(InterposedCall call);
void clearInterposedCalls();

}  // namespace kivo::test
