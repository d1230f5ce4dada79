// A bus object with a PCM buffer sized for the maximum frame count; the input variant pulls
// the host's input into that buffer.
#pragma once

#include <memory>

#include "AVFoundation/AVAudioPCMBuffer.h"
#include "AudioToolbox/AUAudioUnitBus.h"

class BufferedAudioBus {
public:
    void init(std::shared_ptr<AVAudioFormat> format, AUAudioChannelCount maxChannels);
    // [main thread]
    void allocateRenderResources(AUAudioFrameCount frameCapacity);
    void deallocateRenderResources();

    std::shared_ptr<AUAudioUnitBus> bus;
    AUAudioFrameCount maxFrames = 0;
    std::unique_ptr<AVAudioPCMBuffer> pcmBuffer;
    const AudioBufferList* originalAudioBufferList = nullptr;
    AudioBufferList* mutableAudioBufferList = nullptr;
};

class BufferedInputBus : public BufferedAudioBus {
public:
    // [render thread] Pulls frameCount frames of the host's input into the buffer.
    OSStatus pullInput(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                       AUAudioFrameCount frameCount, NSInteger inputBusNumber,
                       const AURenderPullInputBlock* pullInputBlock);
    // Undoes any pointer or size that a previous pull left in the mutable list.
    void prepareInputBufferList();
};
