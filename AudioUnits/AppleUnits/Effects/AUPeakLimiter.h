// The system's peak limiter effect ('aufx' 'lmtr' 'appl') as an effect node, with its attack
// time, decay time and pre-gain held here, clamped and pushed into the effect on every write.
// The diagnostics describe the node, its audio unit and that unit's busses.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioUnitEffect.h"
#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/AUComponent.h"

class AUPeakLimiter {
public:
    // Parameter ids of the system effect.
    enum : AudioUnitParameterID { kAttackTime = 0, kDecayTime = 1, kPreGain = 2 };

    // [main thread] Creates the effect and pushes the three initial values.
    AUPeakLimiter();
    AUPeakLimiter(const AUPeakLimiter&) = delete;
    AUPeakLimiter& operator=(const AUPeakLimiter&) = delete;

    // The effect's audio unit: busses, formats, frame limit, allocation and render block.
    std::shared_ptr<AUAudioUnit> auAudioUnit() const;

    double attackTime() const { return _attackTime; }
    double decayTime() const { return _decayTime; }
    double preGain() const { return _preGain; }
    // Each write clamps (0.001..0.03 s, 0.001..0.06 s, -40..40 dB) and pushes the value.
    void setAttackTime(double seconds);
    void setDecayTime(double seconds);
    void setPreGain(double decibels);

    const std::shared_ptr<AVAudioUnitEffect>& internalEffect() const { return _internalEffect; }
    void setInternalEffect(std::shared_ptr<AVAudioUnitEffect> effect) { _internalEffect = std::move(effect); }

    // [main thread] Attaches the effect to a fresh engine, prints the diagnostics and detaches
    // it again. The bus is not used.
    void run(const std::shared_ptr<AUAudioUnitBus>& bus);

    // Diagnostics: every line goes to the main queue.
    void nodeDiagnostics();
    void unitDiagnostics(AUAudioUnit& unit);
    void busDiagnostics(const AUAudioUnitBus& bus, NSInteger index);
    void safeprint(std::string_view text);

private:
    AudioUnit internalAU() const;
    void create();
    void initialize();
    // Stores the clamped value and pushes it when the effect has a handle.
    void write(double& property, double value, double lower, double upper, AudioUnitParameterID parameter);
    void push(AudioUnitParameterID parameter, double value);

    const AudioComponentDescription _cd{fourCC("aufx"), fourCC("lmtr"), fourCC("appl"), 0, 0};
    std::unique_ptr<AVAudioEngine> _engine;
    std::shared_ptr<AVAudioUnitEffect> _internalEffect;
    double _attackTime = 0.012;
    double _decayTime = 0.024;
    double _preGain = 0.0;
};
