// Growable, zero-initialised float array with 16-byte alignment. It grows on demand and
// never shrinks unless asked to (readjust).
#pragma once

#include <cstdint>

class DynaBuffer {
public:
    explicit DynaBuffer(int32_t n = 0);
    virtual ~DynaBuffer();
    DynaBuffer(const DynaBuffer&) = delete;
    DynaBuffer& operator=(const DynaBuffer&) = delete;

    virtual float* getBuffer() { return data; }
    virtual int32_t getSize() { return size; }
    virtual float* ensure(int32_t n);
    // Grows to n zeroed floats; a smaller n keeps the buffer, n < 1 frees it.
    virtual float* allocate(int32_t n);
    // Exactly n zeroed floats, also when shrinking; n <= 0 frees.
    virtual float* readjust(int32_t n);
    virtual void clear();
    virtual void free();

    // Address of element i; no range check.
    float* operator[](int32_t i) { return data + i; }

    int32_t size = 0;
    float* data = nullptr;

private:
    bool replace(int32_t n);
};
