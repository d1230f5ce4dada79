// Counts heap allocations made by the current thread (operator new and malloc-family calls
// through operator new), so tests can prove a render call allocates nothing.
#pragma once

#include <cstddef>

namespace kivo::test {

std::size_t allocationsOnThisThread();

// Allocations made on this thread between construction and count().
class AllocationScope {
public:
    AllocationScope() : start_(allocationsOnThisThread()) {}
    std::size_t count() const { return allocationsOnThisThread() - start_; }

private:
    std::size_t start_;
};

}  // namespace kivo::test
