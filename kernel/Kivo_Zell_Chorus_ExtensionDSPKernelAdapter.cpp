/*
 * Connects the audio unit to the DSP kernel: the adapter owns the kernel, a buffered input bus and
 * the output bus, passes parameter values through, and renders host calls. A render call checks
 * the frame count against the kernel maximum and the allocated capacity. It then fills the input
 * by pulling or with silence, checks the buffer sizes and hands both lists to the kernel. The
 * capacity stays 0 until allocateRenderResources runs. The MIDI output block is swapped under a
 * counter of running render calls.
 */
#include "kernel/Kivo_Zell_Chorus_ExtensionDSPKernelAdapter.h"

#include <cstring>
#include <thread>

#include "Dispatch/RenderThread.h"

std::shared_ptr<Kivo_Zell_Chorus_ExtensionDSPKernelAdapter> Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::create() {
    // Built with new because the constructor is private; returns null when init reports failure.
    std::shared_ptr<Kivo_Zell_Chorus_ExtensionDSPKernelAdapter> adapter(new Kivo_Zell_Chorus_ExtensionDSPKernelAdapter());
    if (!adapter->init()) return nullptr;
    return adapter;
}

bool Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::init() {
    // The kernel and both buses start at 48 kHz stereo. allocateRenderResources later
    // re-initialises the kernel with the stored host rate.
    auto format = AVAudioFormat::standardFormat(48000.0, 2);
    _kernel.init(static_cast<int>(format->channelCount()), format->sampleRate());
    _inputBus.init(format, 2);
    _outputBus = std::make_shared<AUAudioUnitBus>(format);
    _outputBus->setMaximumChannelCount(2);
    return true;
}

Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::~Kivo_Zell_Chorus_ExtensionDSPKernelAdapter() {
    _kernel.setRenderResourcesAllocated(false);
}

void Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::setParameter(const AUParameter& parameter, AUValue value) {
    _kernel.setParameter(parameter.address(), value);
}

AUValue Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::valueForParameter(const AUParameter& parameter) const {
    return _kernel.getParameter(parameter.address());
}

void Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::setParameterEx(int32_t address, AUValue value) {
    // Negative addresses are ignored here, and getParameterEx reads them back as 0.
    if (address < 0) return;
    _kernel.setParameter(static_cast<AUParameterAddress>(address), value);
}

AUValue Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::getParameterEx(int32_t address) const {
    if (address < 0) return 0.0f;
    return _kernel.getParameter(static_cast<AUParameterAddress>(address));
}

AUAudioFrameCount Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::maximumFramesToRender() const {
    return static_cast<AUAudioFrameCount>(_kernel.getMaximumFramesToRender());
}

void Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::setMaximumFramesToRender(AUAudioFrameCount frames) {
    // Frame counts above the int maximum are clamped: 0x80000000 reaches the kernel as 0x7fffffff.
    _kernel.setMaximumFramesToRender(frames > 0x7fffffffu ? 0x7fffffff : static_cast<int>(frames));
}

void Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::setSamplerate(float rate) {
    _kernel.setSamplerate(rate);
    // A rate of zero or below still reaches the kernel but is not kept for the next allocation.
    if (rate > 0.0f) _hostSampleRate.store(rate, std::memory_order_relaxed);
}

void Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::allocateRenderResources() {
    // Rendering is switched off and the capacity zeroed first. A render call that loads the zero
    // capacity then returns -10874 instead of reaching the buffer being replaced.
    _kernel.setRenderResourcesAllocated(false);
    _capacity.store(0, std::memory_order_release);
    _inputBus.allocateRenderResources(maximumFramesToRender());
    _kernel.init(static_cast<int>(_outputBus->format()->channelCount()),
                 _hostSampleRate.load(std::memory_order_relaxed));
    _kernel.reset();
    // The capacity is published with release only once the buffer and the kernel are ready;
    // fitsCapacity reads it with acquire.
    _capacity.store(_inputBus.maxFrames, std::memory_order_release);
    _kernel.setRenderResourcesAllocated(true);
}

void Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::deallocateRenderResources() {
    // The same order in reverse: rendering stops and the capacity drops to 0 before the buffer is
    // freed.
    _kernel.setRenderResourcesAllocated(false);
    _capacity.store(0, std::memory_order_release);
    _inputBus.deallocateRenderResources();
}

void Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::reset() { _kernel.reset(); }

void Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::setAUMIDIOutputEventBlock(AUMIDIOutputEventBlock block) {
    std::lock_guard<std::mutex> lock(_blockMutex);
    // An empty block stores a null pointer, so later render calls hand a null block pointer to the
    // kernel.
    auto next = block ? std::make_unique<AUMIDIOutputEventBlock>(std::move(block)) : nullptr;
    _outputEventBlock.store(next.get(), std::memory_order_seq_cst);
    // A render call that started before the swap may still use the old block: wait for it to end.
    const uint64_t calls = _renderCalls.load(std::memory_order_seq_cst);
    // The count is odd while a call runs. With 5, a call that may hold the old pointer is running,
    // so this waits until the count leaves 5. An even count means any later call loads the new
    // pointer.
    if (calls % 2 != 0) {
        while (_renderCalls.load(std::memory_order_seq_cst) == calls) std::this_thread::yield();
    }
    // Replacing the owner frees the previous block only after that wait.
    _currentOutputEventBlock = std::move(next);
}

void Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::setAUHostMusicalContextBlock(AUHostMusicalContextBlock block) {
    // Stored without the mutex; these blocks are only queried through the has accessors.
    _musicalContext = std::move(block);
}
void Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::setAUScheduleMIDIEventBlock(AUScheduleMIDIEventBlock block) {
    _scheduleMIDIEventBlock = std::move(block);
}
void Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::setAUHostTransportStateBlock(AUHostTransportStateBlock block) {
    _transportStateBlock = std::move(block);
}

bool Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::fitsCapacity(AUAudioFrameCount frameCount) const {
    // Both limits must hold. With a kernel maximum of 512 and a capacity of 0 before allocation,
    // even 1 frame fails, while 0 frames always passes.
    return frameCount <= static_cast<AUAudioFrameCount>(_kernel.getMaximumFramesToRender()) &&
           frameCount <= _capacity.load(std::memory_order_acquire);
}

OSStatus Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::render(AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp,
                                                            AUAudioFrameCount frameCount, NSInteger outputBusNumber,
                                                            AudioBufferList* outputData,
                                                            const AURenderEvent* realtimeEventListHead,
                                                            const AURenderPullInputBlock* pullInputBlock) {
    kivo::RenderThreadScope renderThread;
    // The call is marked before the block pointer is loaded, so a concurrent setter sees an odd
    // count for as long as this call may use it.
    RenderCall call(_renderCalls);
    const AUMIDIOutputEventBlock* midiOut = _outputEventBlock.load(std::memory_order_seq_cst);
    if (!fitsCapacity(frameCount)) return kAudioUnitErr_TooManyFramesToProcess;
    if (pullInputBlock != nullptr && *pullInputBlock) {
        AudioUnitRenderActionFlags flags = 0;
        // The pull always uses input bus 0, and a failing pull returns its status before any
        // processing.
        const OSStatus status = _inputBus.pullInput(&flags, timestamp, frameCount, 0, pullInputBlock);
        if (status != noErr) return status;
    } else {
        // Without a pull block there is no input: render silence.
        _inputBus.prepareInputBufferList();
        AudioBufferList* in = _inputBus.mutableAudioBufferList;
        // Each buffer is zeroed for frameCount samples once its pointer is restored, and the
        // capacity check keeps that within the allocated buffer. A null list skips the loop.
        for (uint32_t i = 0; in && i < in->mNumberBuffers; ++i) std::memset(in->mBuffers[i].mData, 0, frameCount * sizeof(float));
    }
    return renderPulled(timestamp, frameCount, outputBusNumber, outputData, realtimeEventListHead, midiOut);
}

OSStatus Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::renderPulled(const AudioTimeStamp* timestamp,
                                                                  AUAudioFrameCount frameCount, NSInteger outputBusNumber,
                                                                  AudioBufferList* outputData, const AURenderEvent* events,
                                                                  const AUMIDIOutputEventBlock* midiOut) {
    AudioBufferList* in = _inputBus.mutableAudioBufferList;
    // A missing list ends the call as a success without processing.
    if (outputData == nullptr || in == nullptr) return noErr;
    const uint32_t bytes = frameCount * sizeof(float);
    // A host that hands no output memory gets the result rendered in place in the input buffer.
    if (outputData->mNumberBuffers > 0 && outputData->mBuffers[0].mData == nullptr) {
        for (uint32_t i = 0; i < outputData->mNumberBuffers && i < in->mNumberBuffers; ++i) {
            outputData->mBuffers[i].mData = in->mBuffers[i].mData;
            outputData->mBuffers[i].mDataByteSize = bytes;
        }
    }
    // The input the host left in the list must hold the frames too (a pull may repoint it).
    for (uint32_t i = 0; i < outputData->mNumberBuffers && i < in->mNumberBuffers; ++i) {
        // Each paired buffer must hold the frames: 256 frames need 1024 bytes on both sides, or
        // the call returns kAudio_ParamError before the kernel runs.
        if (outputData->mBuffers[i].mData == nullptr || outputData->mBuffers[i].mDataByteSize < bytes ||
            in->mBuffers[i].mData == nullptr || in->mBuffers[i].mDataByteSize < bytes) {
            return kAudio_ParamError;
        }
    }
    _kernel.setBuffers(in, outputData, outputBusNumber);
    // Processes with the host's events and the MIDI block loaded at the start of the call.
    _kernel.processWithEvents(timestamp, frameCount, events, midiOut);
    return noErr;
}

OSStatus Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::render2(AUAudioFrameCount frameCount, AudioBufferList* outputData) {
    // Works on the input list as it stands: nothing is pulled or cleared first, and bus 0 is
    // always used.
    _kernel.setBuffers(_inputBus.mutableAudioBufferList, outputData, 0);
    _kernel.process2(frameCount, 0);
    return noErr;
}

AUInternalRenderBlock Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::internalRenderBlock() {
    // The block captures the adapter as a raw pointer, so the adapter must outlive every use of
    // the block.
    return [this](AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
                  NSInteger, AudioBufferList* outputData, const AURenderEvent* events,
                  const AURenderPullInputBlock* pullInputBlock) -> OSStatus {
        kivo::RenderThreadScope renderThread;
        RenderCall call(_renderCalls);
        const AUMIDIOutputEventBlock* midiOut = _outputEventBlock.load(std::memory_order_seq_cst);
        if (!fitsCapacity(frameCount)) return kAudioUnitErr_TooManyFramesToProcess;
        AudioUnitRenderActionFlags flags = 0;
        // Unlike render, this always pulls, so a missing pull block yields
        // kAudioUnitErr_NoConnection.
        const OSStatus status = _inputBus.pullInput(&flags, timestamp, frameCount, 0, pullInputBlock);
        if (status != noErr) return status;
        return renderPulled(timestamp, frameCount, 0, outputData, events, midiOut);
    };
}
