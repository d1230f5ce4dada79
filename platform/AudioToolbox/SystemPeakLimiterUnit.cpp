#include "AudioToolbox/SystemPeakLimiterUnit.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "AVFoundation/AVAudioFormat.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Design, without lookahead (latency 0). The level of a frame is the larger magnitude of the two
// pre-gained samples (linked stereo), limited to +60 dBFS so that one huge sample cannot hold the
// gain down for long; a sample that is not finite counts as silence and is written as 0. A
// peak-hold stage keeps the largest level of at least the last 25 ms, longer than half a cycle
// of the lowest bass notes, so the gain does not follow the wave between crests. The held level's
// excess over the ceiling, in decibels, goes through a smooth decoupled peak detector in the log
// domain (Giannoulis, Massberg, Reiss: "Digital Dynamic Range Compressor Design - A Tutorial and
// Analysis", JAES 60(6), 2012): a release stage holds peaks and falls with the decay time, an
// attack stage rises towards it with the attack time. Its output is the smoothed gain reduction,
// so reduction builds up within the attack time, holds over the cycles of a steady signal and
// recovers with the decay time after the hold, as fast from a huge excess as from a small one.
// The gain applied is the smaller of that gain and the instantaneous gain min(1, ceiling/level),
// which bounds every sample by the ceiling while the attack is still under way (onsets only).
// Below the ceiling both gains are exactly 1, so quiet signals pass with the pre-gain alone.
// Levels and gains are computed in double.
struct SystemPeakLimiterUnit::Kernel {
    static constexpr double kCeiling = 1.0;
    // +60 dBFS.
    static constexpr double kLevelLimit = 1000.0;
    // -1/20 log2(10): a reduction in decibels to the exponent of two of its gain.
    static constexpr double kDecibelsToLog2 = -0.16609640474436813;
    static constexpr double kHoldSeconds = 0.025;
    // The hold covers the current bucket and the kHoldBuckets before it: between
    // kHoldSeconds and (1 + 1 / kHoldBuckets) kHoldSeconds.
    static constexpr int kHoldBuckets = 3;

    struct Range {
        float min, max, initial;
    };
    static constexpr Range kRanges[3] = {{0.001f, 0.03f, 0.012f}, {0.001f, 0.06f, 0.024f}, {-40.0f, 40.0f, 0.0f}};

    // Written by any thread, read by the render thread.
    std::atomic<float> parameters[3] = {kRanges[0].initial, kRanges[1].initial, kRanges[2].initial};
    std::atomic<bool> allocated{false};
    std::atomic<bool> resetRequested{false};

    // Set by allocation while nothing renders.
    AUAudioFrameCount frameLimit = 0;
    double sampleRate = 44100.0;
    std::vector<float> pullSamples;
    alignas(AudioBufferList) unsigned char pullListStorage[AudioBufferListSize(2)] = {};

    // Render-thread state.
    double releaseStage = 0.0;
    double attackStage = 0.0;
    int holdBucketFrames = 1;  // set by allocation from the rate
    int holdFill = 0;
    int holdIndex = 0;
    double holdCurrent = 0.0;
    double holdBuckets[kHoldBuckets] = {};
    double holdEarlier = 0.0;  // largest of holdBuckets
    double lastHeld = 0.0;     // the held level whose excess is lastExcess
    double lastExcess = 0.0;   // dB over the ceiling
    float appliedParameters[3] = {-1.0f, -1.0f, -1.0f};
    double appliedRate = 0.0;
    double attackCoefficient = 0.0;
    double decayCoefficient = 0.0;
    double preGain = 1.0;

    Kernel() { new (pullListStorage) AudioBufferList{}; }
    AudioBufferList* pullList() { return std::launder(reinterpret_cast<AudioBufferList*>(pullListStorage)); }

    // Clamps into the parameter's range; non-finite values are ignored.
    void setParameter(AUParameterAddress address, AUValue value) {
        if (address > kPreGain || !std::isfinite(value)) return;
        const Range& range = kRanges[address];
        parameters[address].store(std::clamp(value, range.min, range.max), std::memory_order_relaxed);
    }

    AUValue parameter(AUParameterAddress address) const {
        return address > kPreGain ? 0.0f : parameters[address].load(std::memory_order_relaxed);
    }

    void updateCoefficients() noexcept {
        float now[3];
        for (int i = 0; i < 3; ++i) now[i] = parameters[i].load(std::memory_order_relaxed);
        if (appliedRate == sampleRate && std::equal(now, now + 3, appliedParameters)) return;
        attackCoefficient = std::exp(-1.0 / (static_cast<double>(now[kAttackTime]) * sampleRate));
        decayCoefficient = std::exp(-1.0 / (static_cast<double>(now[kDecayTime]) * sampleRate));
        preGain = std::pow(10.0, static_cast<double>(now[kPreGain]) / 20.0);
        std::copy(now, now + 3, appliedParameters);
        appliedRate = sampleRate;
    }

    void clearDetector() noexcept {
        releaseStage = attackStage = 0.0;
        holdFill = holdIndex = 0;
        holdCurrent = holdEarlier = 0.0;
        lastHeld = lastExcess = 0.0;
        std::fill(std::begin(holdBuckets), std::end(holdBuckets), 0.0);
    }

    void setHoldForRate(double rate) noexcept {
        const double frames = std::ceil(kHoldSeconds * rate / kHoldBuckets);
        holdBucketFrames = frames >= 1.0 ? (frames < 1e9 ? static_cast<int>(frames) : 1000000000) : 1;
    }

    // Frames checked at once for the quiet case.
    static constexpr AUAudioFrameCount kQuietFrames = 64;

    void process(float* left, float* right, AUAudioFrameCount frames) noexcept {
        if (resetRequested.exchange(false, std::memory_order_relaxed)) clearDetector();
        updateCoefficients();
        double release = releaseStage;
        double attack = attackStage;
        for (AUAudioFrameCount done = 0; done < frames;) {
            const AUAudioFrameCount n = std::min(frames - done, kQuietFrames);
            if (!(release == 0.0 && attack == 0.0 && passQuiet(left + done, right + done, n)))
                limit(left + done, right + done, n, release, attack);
            done += n;
        }
        // Long silence would otherwise decay the stages into denormals.
        releaseStage = release < 1e-30 ? 0.0 : release;
        attackStage = attack < 1e-30 ? 0.0 : attack;
    }

    // Pre-gained sample; one that is not finite is silence to the detector and to the output.
    double gained(float x) const noexcept {
        const double v = static_cast<double>(x) * preGain;
        return std::isfinite(v) ? v : 0.0;
    }

    // Takes in the level of a frame that ends a hold bucket.
    void closeBucket() noexcept {
        holdBuckets[holdIndex] = holdCurrent;
        holdIndex = holdIndex + 1 == kHoldBuckets ? 0 : holdIndex + 1;
        holdCurrent = 0.0;
        holdFill = 0;
        holdEarlier = *std::max_element(std::begin(holdBuckets), std::end(holdBuckets));
    }

    // Largest of start and levels[0, n); levels are never negative or NaN, so the order in
    // which the maxima are taken does not matter.
    static double largest(const double* levels, AUAudioFrameCount n, double start) noexcept {
        AUAudioFrameCount i = 0;
#if defined(__SSE2__)
        __m128d a = _mm_set1_pd(start), b = a;
        for (; i + 4 <= n; i += 4) {
            a = _mm_max_pd(a, _mm_loadu_pd(levels + i));
            b = _mm_max_pd(b, _mm_loadu_pd(levels + i + 2));
        }
        a = _mm_max_pd(a, b);
        start = std::max(_mm_cvtsd_f64(a), _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)));
#endif
        for (; i < n; ++i) start = std::max(start, levels[i]);
        return start;
    }

    // With both stages at zero and every held level at or below the ceiling, nothing builds up:
    // each stage stays exactly 0, both gains are exactly 1 and every sample leaves with the
    // pre-gain alone. Renders n frames that way and keeps the hold stage as the full update
    // would; false (nothing changed) when a level in them or the hold is above the ceiling.
    bool passQuiet(float* left, float* right, AUAudioFrameCount n) noexcept {
        if (!(holdCurrent <= kCeiling && holdEarlier <= kCeiling)) return false;
        alignas(16) double levels[kQuietFrames];
        alignas(16) float outLeft[kQuietFrames];
        alignas(16) float outRight[kQuietFrames];
        bool over = false;
        AUAudioFrameCount i = 0;
#if defined(__SSE2__)
        const __m128d gain = _mm_set1_pd(preGain);
        const __m128d zero = _mm_setzero_pd();
        const __m128d ceiling = _mm_set1_pd(kCeiling);
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        __m128d above = zero;
        // The same steps as gained() and the level of the full update, two frames a step.
        const auto gainedPair = [&](__m128 x) {
            __m128d v = _mm_mul_pd(_mm_cvtps_pd(x), gain);
            // v - v is 0 exactly when v is finite.
            return _mm_and_pd(v, _mm_cmpeq_pd(_mm_sub_pd(v, v), zero));
        };
        for (; i + 4 <= n; i += 4) {
            const __m128 xl = _mm_loadu_ps(left + i);
            const __m128 xr = _mm_loadu_ps(right + i);
            const __m128d l0 = gainedPair(xl), l1 = gainedPair(_mm_movehl_ps(xl, xl));
            const __m128d r0 = gainedPair(xr), r1 = gainedPair(_mm_movehl_ps(xr, xr));
            const __m128d level0 = _mm_max_pd(_mm_and_pd(l0, magnitude), _mm_and_pd(r0, magnitude));
            const __m128d level1 = _mm_max_pd(_mm_and_pd(l1, magnitude), _mm_and_pd(r1, magnitude));
            above = _mm_or_pd(above, _mm_or_pd(_mm_cmpgt_pd(level0, ceiling), _mm_cmpgt_pd(level1, ceiling)));
            _mm_store_pd(levels + i, level0);
            _mm_store_pd(levels + i + 2, level1);
            _mm_store_ps(outLeft + i, _mm_movelh_ps(_mm_cvtpd_ps(l0), _mm_cvtpd_ps(l1)));
            _mm_store_ps(outRight + i, _mm_movelh_ps(_mm_cvtpd_ps(r0), _mm_cvtpd_ps(r1)));
        }
        over = _mm_movemask_pd(above) != 0;
#endif
        for (; i < n; ++i) {
            const double l = gained(left[i]);
            const double r = gained(right[i]);
            const double level = std::max(std::fabs(l), std::fabs(r));
            levels[i] = level;
            over |= level > kCeiling;
            outLeft[i] = static_cast<float>(l);
            outRight[i] = static_cast<float>(r);
        }
        if (over) return false;
        std::copy(outLeft, outLeft + n, left);
        std::copy(outRight, outRight + n, right);
        double held = lastHeld;
        for (i = 0; i < n;) {
            const AUAudioFrameCount m = std::min(n - i, static_cast<AUAudioFrameCount>(holdBucketFrames - holdFill));
            holdCurrent = largest(levels + i, m, holdCurrent);
            held = std::max(holdCurrent, holdEarlier);
            holdFill += static_cast<int>(m);
            if (holdFill == holdBucketFrames) closeBucket();
            i += m;
        }
        lastHeld = held;
        lastExcess = 0.0;
        return true;
    }

    // The full update of every frame.
    void limit(float* left, float* right, AUAudioFrameCount frames, double& releaseState, double& attackState) noexcept {
        const double decay = decayCoefficient;
        const double decayRest = 1.0 - decayCoefficient;
        const double attackCoef = attackCoefficient;
        const double attackRest = 1.0 - attackCoefficient;
        double release = releaseState;
        double attack = attackState;
        for (AUAudioFrameCount i = 0; i < frames; ++i) {
            const double l = gained(left[i]);
            const double r = gained(right[i]);
            const double level = std::max(std::fabs(l), std::fabs(r));
            const double detected = std::min(level, kLevelLimit);
            holdCurrent = std::max(holdCurrent, detected);
            const double held = std::max(holdCurrent, holdEarlier);
            if (++holdFill == holdBucketFrames) closeBucket();
            if (held != lastHeld) {
                lastHeld = held;
                lastExcess = held > kCeiling ? 20.0 * std::log10(held / kCeiling) : 0.0;
            }
            release = std::max(lastExcess, decay * release + decayRest * lastExcess);
            attack = attackCoef * attack + attackRest * release;
            // Reductions below a billionth of a decibel count as none, so unity gain comes back exactly.
            const double smoothed = attack > 1e-9 ? std::exp2(attack * kDecibelsToLog2) : 1.0;
            const double instantaneous = level > kCeiling ? kCeiling / level : 1.0;
            const double gain = std::min(smoothed, instantaneous);
            left[i] = static_cast<float>(l * gain);
            right[i] = static_cast<float>(r * gain);
        }
        releaseState = release;
        attackState = attack;
    }

    // [render thread]
    OSStatus render(AUAudioFrameCount frames, NSInteger bus, AudioBufferList* output, const AudioTimeStamp* timestamp,
                    const AURenderPullInputBlock* pullInput) noexcept {
        if (!allocated.load(std::memory_order_acquire)) return kAudioUnitErr_Uninitialized;
        if (frames > frameLimit) return kAudioUnitErr_TooManyFramesToProcess;
        if (bus != 0) return kAudioUnitErr_InvalidElement;
        if (!output || output->mNumberBuffers != 2) return kAudio_ParamError;
        const uint32_t bytes = frames * static_cast<uint32_t>(sizeof(float));
        AudioBuffer* buffers = output->mBuffers;
        if (!buffers[0].mData || !buffers[1].mData) {
            if (!pullInput || !*pullInput) return kAudioUnitErr_NoConnection;
            AudioBufferList* input = pullList();
            input->mNumberBuffers = 2;
            for (uint32_t c = 0; c < 2; ++c) input->mBuffers[c] = {1, bytes, pullSamples.data() + c * frameLimit};
            AudioUnitRenderActionFlags pullFlags = 0;
            const OSStatus status = (*pullInput)(&pullFlags, timestamp, frames, 0, input);
            if (status != noErr) return status;
            for (uint32_t c = 0; c < 2; ++c) {
                if (!input->mBuffers[c].mData || input->mBuffers[c].mDataByteSize < bytes) return kAudio_ParamError;
                buffers[c].mData = input->mBuffers[c].mData;
                buffers[c].mDataByteSize = bytes;
            }
        }
        for (uint32_t c = 0; c < 2; ++c)
            if (buffers[c].mNumberChannels > 1 || buffers[c].mDataByteSize < bytes) return kAudio_ParamError;
        process(static_cast<float*>(buffers[0].mData), static_cast<float*>(buffers[1].mData), frames);
        return noErr;
    }
};

void SystemPeakLimiterUnit::registerComponent(AudioComponentRegistry& registry) {
    registry.registerComponent(kComponentDescription, "System: Peak Limiter", 0x00010000u, &SystemPeakLimiterUnit::make);
}

std::expected<std::shared_ptr<AUAudioUnit>, Error> SystemPeakLimiterUnit::make(const AudioComponentDescription& description,
                                                                               AudioComponentInstantiationOptions options) {
    std::shared_ptr<SystemPeakLimiterUnit> unit(new SystemPeakLimiterUnit());
    if (auto initialised = unit->initWithComponentDescription(description, options); !initialised)
        return std::unexpected(initialised.error());
    return unit;
}

SystemPeakLimiterUnit::SystemPeakLimiterUnit() : kernel_(std::make_shared<Kernel>()) {
    auto makeBus = [] {
        auto bus = std::make_shared<AUAudioUnitBus>(AVAudioFormat::standardFormat(44100.0, 2));
        bus->setMaximumChannelCount(2);
        return bus;
    };
    setBusArrays(std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::Input,
                                                       std::vector<std::shared_ptr<AUAudioUnitBus>>{makeBus()}),
                 std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::Output,
                                                       std::vector<std::shared_ptr<AUAudioUnitBus>>{makeBus()}));

    const auto flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    const auto& ranges = Kernel::kRanges;
    auto tree = AUParameterTree::createTree({
        AUParameterTree::createParameter("attackTime", "Attack Time", kAttackTime, ranges[0].min, ranges[0].max,
                                         kAudioUnitParameterUnit_Seconds, std::nullopt, flags, std::nullopt, std::nullopt),
        AUParameterTree::createParameter("decayTime", "Decay Time", kDecayTime, ranges[1].min, ranges[1].max,
                                         kAudioUnitParameterUnit_Seconds, std::nullopt, flags, std::nullopt, std::nullopt),
        AUParameterTree::createParameter("preGain", "Pre-Gain", kPreGain, ranges[2].min, ranges[2].max,
                                         kAudioUnitParameterUnit_Decibels, std::nullopt, flags, std::nullopt, std::nullopt),
    });
    tree->setImplementorValueObserver(
        [kernel = kernel_](const AUParameter& parameter, AUValue value) { kernel->setParameter(parameter.address(), value); });
    tree->setImplementorValueProvider(
        [kernel = kernel_](const AUParameter& parameter) { return kernel->parameter(parameter.address()); });
    setParameterTree(std::move(tree));
}

SystemPeakLimiterUnit::~SystemPeakLimiterUnit() = default;

bool SystemPeakLimiterUnit::shouldChangeToFormat(const AVAudioFormat& format, const AUAudioUnitBus&, std::string* reason) {
    if (format.channelCount() != 2) {
        if (reason) *reason = "The peak limiter takes 2 channels, not " + std::to_string(format.channelCount()) + ".";
        return false;
    }
    if (!(format.sampleRate() > 0.0) || !std::isfinite(format.sampleRate())) {
        if (reason) *reason = "The peak limiter needs a positive sample rate.";
        return false;
    }
    return true;
}

std::expected<void, Error> SystemPeakLimiterUnit::allocateRenderResources() {
    const auto input = (*inputBusses())[0]->format();
    const auto output = (*outputBusses())[0]->format();
    if (input->sampleRate() != output->sampleRate())
        return std::unexpected(Error::osStatus(kAudioUnitErr_FormatNotSupported,
                                               "The peak limiter needs the same sample rate on its input and output."));
    const AUAudioFrameCount frames = maximumFramesToRender();
    if (frames > kMaximumFramesLimit)
        return std::unexpected(Error::osStatus(kAudioUnitErr_TooManyFramesToProcess,
                                               "The peak limiter renders at most " + std::to_string(kMaximumFramesLimit) +
                                                   " frames at a time, not " + std::to_string(frames) + "."));
    Kernel& kernel = *kernel_;
    kernel.allocated.store(false, std::memory_order_relaxed);
    kernel.pullSamples.assign(static_cast<size_t>(frames) * 2, 0.0f);
    kernel.frameLimit = frames;
    kernel.sampleRate = output->sampleRate();
    kernel.setHoldForRate(kernel.sampleRate);
    kernel.clearDetector();
    kernel.resetRequested.store(false, std::memory_order_relaxed);
    kernel.allocated.store(true, std::memory_order_release);
    return AUAudioUnit::allocateRenderResources();
}

void SystemPeakLimiterUnit::deallocateRenderResources() {
    Kernel& kernel = *kernel_;
    kernel.allocated.store(false, std::memory_order_relaxed);
    kernel.frameLimit = 0;
    std::vector<float>().swap(kernel.pullSamples);
    AUAudioUnit::deallocateRenderResources();
}

void SystemPeakLimiterUnit::reset() { kernel_->resetRequested.store(true, std::memory_order_relaxed); }

AUInternalRenderBlock SystemPeakLimiterUnit::internalRenderBlock() {
    return [kernel = kernel_](AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp, AUAudioFrameCount frames,
                              NSInteger bus, AudioBufferList* output, const AURenderEvent*,
                              const AURenderPullInputBlock* pullInput) {
        return kernel->render(frames, bus, output, timestamp, pullInput);
    };
}
