// Bounded lock-free queue of plain records for handing work off the render thread.
// Many producers, one consumer; tryPush never blocks, never allocates and counts what it drops.
// (Bounded MPMC ring with per-cell sequence numbers, after D. Vyukov.)
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kivo {

template <typename T, std::size_t Capacity>
class RealtimeQueue {
    static_assert((Capacity & (Capacity - 1)) == 0 && Capacity >= 2, "capacity must be a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "records must be plain data");

public:
    RealtimeQueue() {
        for (std::size_t i = 0; i < Capacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    RealtimeQueue(const RealtimeQueue&) = delete;
    RealtimeQueue& operator=(const RealtimeQueue&) = delete;

    // [any thread] Returns false (and counts the loss) when the queue is full.
    bool tryPush(const T& value) noexcept {
        std::size_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos & (Capacity - 1)];
            const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    cell.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // [consumer thread] Takes the oldest record, if any.
    bool tryPop(T& out) noexcept {
        std::size_t pos = head_.load(std::memory_order_relaxed);
        Cell& cell = cells_[pos & (Capacity - 1)];
        const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
        if (static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos + 1) < 0) return false;
        out = cell.value;
        cell.sequence.store(pos + Capacity, std::memory_order_release);
        head_.store(pos + 1, std::memory_order_relaxed);
        return true;
    }

    // Records lost to a full queue since the last call.
    std::uint64_t takeDropped() noexcept { return dropped_.exchange(0, std::memory_order_relaxed); }
    static constexpr std::size_t capacity() { return Capacity; }

private:
    struct Cell {
        std::atomic<std::size_t> sequence;
        T value;
    };
    alignas(64) std::atomic<std::size_t> tail_{0};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::uint64_t> dropped_{0};
    std::array<Cell, Capacity> cells_;
};

}  // namespace kivo
