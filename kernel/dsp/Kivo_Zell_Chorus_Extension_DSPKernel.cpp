#include "kernel/dsp/Kivo_Zell_Chorus_Extension_DSPKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Dispatch/RealtimeLog.h"
#include "Dispatch/RenderThread.h"
#include "engine/DSP/FiniteSamples.h"
#include "engine/DSP/ScopedFlushDenormals.h"
#include "engine/Effects/Chorus.h"
#include "kernel/ParameterTable.h"

namespace {
constexpr AUParameterAddress kAddressBypass = 1;
constexpr AUParameterAddress kAddressSplitLP = 5;
constexpr AUParameterAddress kAddressSplitHP = 6;
constexpr AUParameterAddress kAddressChorusLFOType = 14;
constexpr AUParameterAddress kAddressLastAction = 15;
constexpr AUParameterAddress kAddressDryWet = 16;

// Chorus parameter number of each address from 7 to 15.
constexpr int kChorusParameterOfAddress[9] = {6, 7, 8, 9, 1, 2, 3, 4, 5};

// Truncation to unsigned 32 bits that saturates: negative values and NaN give 0, values beyond
// the range its largest value.
uint32_t saturatingUInt32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(v);
}

// A crossover value limited to 0..1 (NaN counts as 0).
float unitRange(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}
}  // namespace

Kivo_Zell_Chorus_Extension_DSPKernel::Kivo_Zell_Chorus_Extension_DSPKernel()
    : analyzer(4096, 2, 48000.0f) {
    kivo::acquireDenormalKillBuffer();
    const kivo::EngineScope engine(engineRate(), &random);
    efx = std::make_unique<EffectManager>(0, 1);
    efx->changeEffect(3);
    // The stage's input is cleaned and its output checked here, around the whole stage.
    efx->setGuardsSamples(false);
    for (auto& p : fParameters) p.store(0.0f, std::memory_order_relaxed);
}

Kivo_Zell_Chorus_Extension_DSPKernel::~Kivo_Zell_Chorus_Extension_DSPKernel() {
    efx.reset();
    kivo::releaseDenormalKillBuffer();
}

void Kivo_Zell_Chorus_Extension_DSPKernel::init(int channelCount, double sampleRate) {
    setSamplerate(static_cast<float>(sampleRate));
    numChannels = channelCount;
    reset();
}

void Kivo_Zell_Chorus_Extension_DSPKernel::setSamplerate(float rate) {
    fSamplerate.store(rate, std::memory_order_relaxed);
    analyzer.setSamplerate(rate);
    bands.setSamplerate(rate);
    SAMPLE_RATE = engineRate();
}

int Kivo_Zell_Chorus_Extension_DSPKernel::engineRate() const {
    const float rate = fSamplerate.load(std::memory_order_relaxed);
    if (rate >= 2147483647.0f) return 2147483647;
    return rate > 0.0f ? static_cast<int>(rate) : 0;
}

void Kivo_Zell_Chorus_Extension_DSPKernel::reset() {
    if (!kivo::isRenderThread() && renderLive.load(std::memory_order_acquire)) {
        pendingActions.fetch_or(kResetRequest, std::memory_order_release);
        return;
    }
    resetNow();
}

void Kivo_Zell_Chorus_Extension_DSPKernel::resetNow() {
    const kivo::EngineScope engine(engineRate(), &random);
    analyzer.clear();
    bands.reset();
    // The filters follow the stored crossovers again rather than staying at their reset value.
    applyCrossovers();
    // Chorus fully wet inside the band, no flange, no inversion; lines cleared.
    efx->setParameterChar(0, 127);
    efx->setParameterChar(10, 0);
    efx->setParameterChar(11, 0);
    efx->cleanup();
}

void Kivo_Zell_Chorus_Extension_DSPKernel::setBuffers(AudioBufferList* inList, AudioBufferList* outList,
                                                      int64_t outputNumber) {
    inBufferListPtr = inList;
    outBufferListPtr = outList;
    currentOutputNumber = outputNumber;
}

void Kivo_Zell_Chorus_Extension_DSPKernel::setParameter(AUParameterAddress address, AUValue value) {
    const auto checked = kivo::checkedParameterValue(address, value);
    if (!checked) return;
    value = *checked;
    fParameters[address].store(value, std::memory_order_relaxed);
    kivo::RealtimeLog::printNumbers("unit received parameter : address:%llu, value:%f\n",
                             static_cast<unsigned long long>(address), static_cast<double>(value));
    if (address < kAddressSplitLP || address > kAddressLastAction) return;
    if (kivo::isRenderThread() || !renderLive.load(std::memory_order_acquire)) {
        applyAddressAction(address);
    } else {
        pendingActions.fetch_or(1u << address, std::memory_order_release);
    }
}

AUValue Kivo_Zell_Chorus_Extension_DSPKernel::getParameter(AUParameterAddress address) const {
    if (address >= kParameterCount) return 0.0f;
    return fParameters[address].load(std::memory_order_relaxed);
}

void Kivo_Zell_Chorus_Extension_DSPKernel::applyPendingActions() {
    uint32_t pending = pendingActions.exchange(0, std::memory_order_acquire);
    if (pending & kResetRequest) {
        resetNow();
        pending &= ~kResetRequest;
    }
    while (pending != 0) {
        const int address = __builtin_ctz(pending);
        pending &= pending - 1;
        applyAddressAction(static_cast<AUParameterAddress>(address));
    }
}

uint8_t Kivo_Zell_Chorus_Extension_DSPKernel::scaledByte(float value) {
    return static_cast<uint8_t>(saturatingUInt32(static_cast<double>(value) * 127.0) & 0xFFu);
}

uint8_t Kivo_Zell_Chorus_Extension_DSPKernel::plainByte(float value) {
    return static_cast<uint8_t>(saturatingUInt32(static_cast<double>(value)) & 0xFFu);
}

void Kivo_Zell_Chorus_Extension_DSPKernel::applyAddressAction(AUParameterAddress address) {
    if (address == kAddressSplitLP || address == kAddressSplitHP) {
        applyCrossovers();
        return;
    }
    if (address < 7 || address > kAddressLastAction) return;
    const kivo::EngineScope engine(engineRate(), &random);
    const float value = getParameter(address);
    // The LFO shape takes the value itself (0 or 1), the other addresses a byte scaled by 127.
    const uint8_t byte = address == kAddressChorusLFOType ? plainByte(value) : scaledByte(value);
    efx->setParameterChar(kChorusParameterOfAddress[address - 7], byte);
}

// Both crossovers follow the two stored values, whatever order they arrived in.
void Kivo_Zell_Chorus_Extension_DSPKernel::applyCrossovers() {
    const float a = unitRange(getParameter(kAddressSplitLP));
    const float b = unitRange(getParameter(kAddressSplitHP));
    const float low = std::sqrt(std::min(a, b));
    const float high = std::sqrt(std::max(a, b));
    // Order the two setters so that neither is limited by the other's old value.
    if (low > bands.getCutoff2()) {
        bands.setCutoff2(high);
        bands.setCutoff1(low);
    } else {
        bands.setCutoff1(low);
        bands.setCutoff2(high);
    }
}

void Kivo_Zell_Chorus_Extension_DSPKernel::process2(AUAudioFrameCount, AUAudioFrameCount) {}

void Kivo_Zell_Chorus_Extension_DSPKernel::process(AUAudioFrameCount frameCount, AUAudioFrameCount bufferOffset) {
    if (!inBufferListPtr || !outBufferListPtr) return;
    const kivo::EngineScope engine(engineRate(), &random);
    applyPendingActions();
    const int channels = std::min<int>({numChannels, static_cast<int>(inBufferListPtr->mNumberBuffers),
                                        static_cast<int>(outBufferListPtr->mNumberBuffers)});
    for (int c = 0; c < channels; ++c) {
        const float* in = static_cast<const float*>(inBufferListPtr->mBuffers[c].mData) + bufferOffset;
        float* out = static_cast<float*>(outBufferListPtr->mBuffers[c].mData) + bufferOffset;
        if (in != out) std::memcpy(out, in, sizeof(float) * frameCount);
    }
    if (bBypass.load(std::memory_order_relaxed) || numChannels != 2 || channels != 2) return;
    float* left = static_cast<float*>(outBufferListPtr->mBuffers[0].mData) + bufferOffset;
    float* right = static_cast<float*>(outBufferListPtr->mBuffers[1].mData) + bufferOffset;
    if (fParameters[kAddressBypass].load(std::memory_order_relaxed) != 0.0f) return;

    // A sample that is not finite enters the stage as 0, so it cannot spoil the filters and
    // the delay lines.
    kivo::zeroNonFinite(left, frameCount);
    kivo::zeroNonFinite(right, frameCount);
    const kivo::ScopedFlushDenormals flushDenormals;
    for (AUAudioFrameCount done = 0; done < frameCount;) {
        const AUAudioFrameCount n = std::min<AUAudioFrameCount>(frameCount - done, kSignalPieceFrames);
        processSignalStage(left + done, right + done, n);
        done += n;
    }
}

void Kivo_Zell_Chorus_Extension_DSPKernel::processSignalStage(float* left, float* right, AUAudioFrameCount frames) {
    SOUND_BUFFER_SIZE.store(static_cast<int>(frames), std::memory_order_relaxed);
    if (Chorus* chorus = efx->getChorus()) {
        // The chorus's read points depend on its oscillator only: they are worked out while the
        // crossover filters wait on their own results.
        Chorus::TapPass taps = chorus->beginTaps(static_cast<int>(frames));
        bands.splitWith(left, right, frames, [&](uint32_t i) noexcept { chorus->stepTaps(taps, static_cast<int>(i)); });
        chorus->endTaps(taps);
    } else {
        bands.split(left, right, frames);
    }
    efx->process(bands.getBPLeft(), bands.getBPRight());
    // The recombined bands go straight into the blend with the dry input.
    const float wet = fParameters[kAddressDryWet].load(std::memory_order_relaxed);
    const float dry = 1.0f - wet;
    bands.mixBlend(left, right, wet, dry, frames);
    // Finite input can still overflow; a state gone bad is cleared rather than kept for good.
    if (!kivo::allFinite(left, frames) || !kivo::allFinite(right, frames) || !bands.stateIsFinite()) {
        resetNow();
        std::memset(left, 0, sizeof(float) * frames);
        std::memset(right, 0, sizeof(float) * frames);
    }
}

void Kivo_Zell_Chorus_Extension_DSPKernel::setParameterAutomated(AUParameterAddress address, AUValue value,
                                                                 AUEventSampleTime) {
    setParameter(address, value);
}

bool Kivo_Zell_Chorus_Extension_DSPKernel::eventSplitsBlock(const AURenderEvent& event) const {
    // MIDI only passes through; the controller mapping reaches the kernel as parameter events.
    if (event.head.eventType != AURenderEventParameter && event.head.eventType != AURenderEventParameterRamp)
        return false;
    const AUParameterAddress address = event.parameter.parameterAddress;
    const auto checked = kivo::checkedParameterValue(address, event.parameter.value);
    // Dropped values, and addresses the signal stage never reads (display, gains, limiter switch,
    // controller numbers).
    if (!checked || !(address == kAddressBypass || (address >= kAddressSplitLP && address <= kAddressDryWet)))
        return false;
    // The bypass and the mix are read as they are; a crossover or chorus value runs its action
    // on the engine, which keeps its own piece boundary even when the value is repeated.
    if (address == kAddressBypass || address == kAddressDryWet) return *checked != getParameter(address);
    return true;
}

void Kivo_Zell_Chorus_Extension_DSPKernel::handleMIDIEvent(const AUMIDIEvent& event) {
    if (event.length != 0) {
        const uint8_t status = event.data[0];
        if (status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC || status == 0xFF) return;
    }
    if (midiOut && *midiOut && midiThru.load(std::memory_order_relaxed)) {
        // The record holds at most three data bytes inline.
        const NSInteger length = event.length > sizeof(event.data) ? sizeof(event.data) : event.length;
        (*midiOut)(event.eventSampleTime, 0, length, event.data);
    }
}
