/*
 * Keeps one bus with a PCM buffer. init makes the bus and clears the buffer, allocation sizes the
 * buffer and caches both of its buffer lists, and deallocation drops the cached lists before the
 * buffer. Before each pull, the input variant restores the mutable list from the original one.
 */
#include "kernel/BufferedAudioBus.h"

void BufferedAudioBus::init(std::shared_ptr<AVAudioFormat> format, AUAudioChannelCount maxChannels) {
    maxFrames = 0;
    pcmBuffer.reset();
    originalAudioBufferList = nullptr;
    mutableAudioBufferList = nullptr;
    bus = std::make_shared<AUAudioUnitBus>(std::move(format));
    bus->setMaximumChannelCount(maxChannels);
}

void BufferedAudioBus::allocateRenderResources(AUAudioFrameCount frameCapacity) {
    maxFrames = frameCapacity;
    pcmBuffer = std::make_unique<AVAudioPCMBuffer>(bus->format(), frameCapacity);
    originalAudioBufferList = pcmBuffer->audioBufferList();
    mutableAudioBufferList = pcmBuffer->mutableAudioBufferList();
}

void BufferedAudioBus::deallocateRenderResources() {
    originalAudioBufferList = nullptr;
    mutableAudioBufferList = nullptr;
    pcmBuffer.reset();
    maxFrames = 0;
}

OSStatus BufferedInputBus::pullInput(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                                     AUAudioFrameCount frameCount, NSInteger inputBusNumber,
                                     const AURenderPullInputBlock* pullInputBlock) {
    // With no pull block this returns kAudioUnitErr_NoConnection and leaves the buffers untouched.
    if (pullInputBlock == nullptr || !*pullInputBlock) return kAudioUnitErr_NoConnection;
    prepareInputBufferList();
    return (*pullInputBlock)(actionFlags, timestamp, frameCount, inputBusNumber, mutableAudioBufferList);
}

void BufferedInputBus::prepareInputBufferList() {
    // Before allocation, or after deallocation, both lists are null and nothing is restored.
    if (!originalAudioBufferList || !mutableAudioBufferList) return;
    // Each buffer gets its full capacity back: 512 maximum frames give 2048 bytes, which undoes
    // any smaller size a previous pull wrote.
    const uint32_t byteSize = maxFrames * sizeof(float);
    mutableAudioBufferList->mNumberBuffers = originalAudioBufferList->mNumberBuffers;
    for (uint32_t i = 0; i < originalAudioBufferList->mNumberBuffers; ++i) {
        mutableAudioBufferList->mBuffers[i].mNumberChannels = originalAudioBufferList->mBuffers[i].mNumberChannels;
        mutableAudioBufferList->mBuffers[i].mData = originalAudioBufferList->mBuffers[i].mData;
        mutableAudioBufferList->mBuffers[i].mDataByteSize = byteSize;
    }
}
