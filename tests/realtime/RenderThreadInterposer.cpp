// Counts calls of malloc, calloc, realloc, free, pthread_mutex_lock, rand and syscall made by a
// thread while it is armed. The definitions here take the place of the C library's for the whole test
// program and forward to its internal entry points. Sanitizer builds bring their own
// allocator, so there the interposer is left out and reports itself unavailable.
#include "RenderThreadInterposer.h"

#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KIVO_INTERPOSE 1
#endif

namespace {
constinit thread_local bool armed = false;
std::atomic<std::size_t> counts[static_cast<int>(kivo::test::InterposedCall::count)];

inline void note(kivo::test::InterposedCall call) noexcept {
    if (armed) counts[static_cast<int>(call)].fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

namespace kivo::test {

bool interposerAvailable() {
#ifdef KIVO_INTERPOSE
    return true;
#else
    return false;
#endif
}

void armInterposer(bool flag) noexcept { armed = flag; }

std::size_t interposedCalls(InterposedCall call) { return counts[static_cast<int>(call)].load(std::memory_order_relaxed); }

void clearInterposedCalls() {
    for (auto& c : counts) c.store(0, std::memory_order_relaxed);
}

}  // namespace kivo::test

#ifdef KIVO_INTERPOSE
using kivo::test::InterposedCall;

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
// The lock's own entry point is only exported under its version, not for linking by name.
int kivo_real_mutex_lock(pthread_mutex_t*);
__asm__(".symver kivo_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
long random(void);

void* malloc(size_t size) {
    note(InterposedCall::malloc);
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    note(InterposedCall::calloc);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    note(InterposedCall::realloc);
    return __libc_realloc(p, size);
}
void free(void* p) {
    note(InterposedCall::free);
    __libc_free(p);
}
int pthread_mutex_lock(pthread_mutex_t* mutex) {
    note(InterposedCall::mutexLock);
    return kivo_real_mutex_lock(mutex);
}
// The C library's rand() is its random(), with the same state and lock.
int rand(void) {
    note(InterposedCall::rand);
    return static_cast<int>(random());
}
#if defined(__x86_64__)
// The C library's syscall() has no internal name to forward to: the call is made here, with
// its six argument registers and its error convention.
long syscall(long number, ...) {
    note(InterposedCall::syscall);
    if (number == SYS_futex) note(InterposedCall::futex);
    va_list args;
    va_start(args, number);
    const long a1 = va_arg(args, long), a2 = va_arg(args, long), a3 = va_arg(args, long);
    const long a4 = va_arg(args, long), a5 = va_arg(args, long), a6 = va_arg(args, long);
    va_end(args);
    long result;
    register long r10 __asm__("r10") = a4;
    register long r8 __asm__("r8") = a5;
    register long r9 __asm__("r9") = a6;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
    if (result < 0 && result > -4096) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}
#endif
}
#endif
