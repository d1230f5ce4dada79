/*
 * Manages one aligned float block together with its element count and frees it on destruction.
 */
#include "engine/Spectral/DynaBuffer.h"

#include <cstdlib>
#include <cstring>

DynaBuffer::DynaBuffer(int32_t n) {
    if (n != 0) ensure(n);
}

DynaBuffer::~DynaBuffer() { DynaBuffer::free(); }

float* DynaBuffer::ensure(int32_t n) { return allocate(n); }

bool DynaBuffer::replace(int32_t n) {
    free();
    // aligned_alloc wants a size that is a multiple of the alignment.
    const size_t bytes = (static_cast<size_t>(n) * sizeof(float) + 15u) & ~static_cast<size_t>(15u);
    auto* block = static_cast<float*>(std::aligned_alloc(16, bytes));
    // On failure the buffer stays empty, because it was already freed above.
    if (!block) return false;
    data = block;
    size = n;
    clear();
    return true;
}

float* DynaBuffer::allocate(int32_t n) {
    if (n == size) return data;
    if (n < 1) {
        free();
    } else if (n > size) {
        replace(n);
    }
    return data;
}

float* DynaBuffer::readjust(int32_t n) {
    if (n == size) return data;
    if (n > 0) replace(n);
    else free();
    return data;
}

void DynaBuffer::clear() {
    if (data) std::memset(data, 0, static_cast<size_t>(size) * sizeof(float));
}

void DynaBuffer::free() {
    if (size != 0 || data) std::free(data);
    data = nullptr;
    size = 0;
}
