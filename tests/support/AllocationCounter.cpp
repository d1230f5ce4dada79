/*
 * Replaces every global operator new and delete form for the test program. Each new goes through
 * allocate, which bumps a thread-local and a process-wide counter before getting memory from
 * malloc or posix_memalign. Each delete hands the pointer to free.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// constinit makes it constant-initialized, so it holds 0 before any code runs, static constructors
// that allocate included.
constinit thread_local std::size_t threadAllocations = 0;
// Relaxed, because the count orders nothing else.
std::atomic<std::size_t> processAllocations{0};

// Counts before allocating, so failed requests count too; the alignment 0 passed by the unaligned
// forms takes the malloc branch.
void* allocate(std::size_t size, std::size_t alignment, bool nothrow) {
    ++threadAllocations;
    processAllocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request still gets a distinct non-null block, as new must return.
    if (size == 0) size = 1;
    void* memory = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        memory = std::malloc(size);
    } else if (posix_memalign(&memory, alignment, size) != 0) {
        memory = nullptr;
    }
    // Only the throwing forms raise bad_alloc; the nothrow forms return null.
    if (!memory && !nothrow) throw std::bad_alloc();
    return memory;
}
}  // namespace

namespace kivo::test {
std::size_t allocationsOnThisThread() { return threadAllocations; }
std::size_t allocationsInProcess() { return processAllocations.load(std::memory_order_relaxed); }
}  // namespace kivo::test

void* operator new(std::size_t size) { return allocate(size, 0, false); }
void* operator new[](std::size_t size) { return allocate(size, 0, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, true); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a), false); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a), true);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
