/*
 * Samples live in one zeroed block with channel c starting at c times the capacity. Two buffer
 * lists point at the same channel memory, and the frame length is kept within the capacity.
 */
#include "AVFoundation/AVAudioPCMBuffer.h"

#include <cstdlib>
#include <new>

namespace {
AudioBufferList* makeList(uint32_t buffers) {
    // calloc zeroes the list; AudioBufferListSize gives room for `buffers` entries.
    void* memory = std::calloc(1, AudioBufferListSize(buffers));
    if (!memory) throw std::bad_alloc();
    auto* list = static_cast<AudioBufferList*>(memory);
    list->mNumberBuffers = buffers;
    return list;
}
}  // namespace

AVAudioPCMBuffer::AVAudioPCMBuffer(std::shared_ptr<AVAudioFormat> format, AUAudioFrameCount frameCapacity)
    : format_(std::move(format)), frameCapacity_(frameCapacity) {
    // A null format gives a buffer with no channels and empty lists.
    const uint32_t channels = format_ ? format_->channelCount() : 0;
    samples_.assign(static_cast<size_t>(channels) * frameCapacity, 0.0f);
    channels_.resize(channels);
    for (uint32_t c = 0; c < channels; ++c) channels_[c] = samples_.data() + static_cast<size_t>(c) * frameCapacity;
    original_ = makeList(channels);
    mutable_ = makeList(channels);
    for (uint32_t c = 0; c < channels; ++c) {
        // One channel per buffer; a capacity of 512 frames gives 2048 bytes.
        AudioBuffer b{1, static_cast<uint32_t>(frameCapacity * sizeof(float)), channels_[c]};
        original_->mBuffers[c] = b;
        mutable_->mBuffers[c] = b;
    }
}

AVAudioPCMBuffer::~AVAudioPCMBuffer() {
    std::free(original_);
    std::free(mutable_);
}

void AVAudioPCMBuffer::setFrameLength(AUAudioFrameCount length) {
    // A length past the capacity is clamped: 600 on a 512-frame buffer becomes 512.
    frameLength_ = length > frameCapacity_ ? frameCapacity_ : length;
}
