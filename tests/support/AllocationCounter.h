// Counts heap allocations made through the global operator new, which the test programs replace:
// per thread and for the whole process. Use it around render calls to prove they do not allocate.
#pragma once

#include <cstddef>

namespace kivo::test {

// Allocations made so far by the calling thread.
std::size_t allocationsOnThisThread();
// Allocations made so far by all threads.
std::size_t allocationsInProcess();

// Counts what the calling thread allocates from construction on.
class AllocationCounter {
public:
    AllocationCounter() : start_(allocationsOnThisThread()) {}
    std::size_t count() const { return allocationsOnThisThread() - start_; }

private:
    std::size_t start_;
};

}  // namespace kivo::test
