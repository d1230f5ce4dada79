/*
 * Wraps the system peak limiter in an effect node. Construction makes the node from the stored
 * component description, then pushes the stored attack time, decay time and pre-gain into the
 * node's audio unit. Each setter clamps the value into its field first and pushes it only when the
 * node has an audio unit, so a value set without one is kept but not applied. run() only builds an
 * engine, attaches the node, prints the diagnostics and detaches the node again.
 */
#include "AudioUnits/AppleUnits/Effects/AUPeakLimiter.h"

#include <cstdio>

namespace {
// The limiter's own messages go straight to standard output on the calling thread.
void printNow(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}  // namespace

// create() must run first, because initialize() pushes through the handle of the node that
// create() makes.
AUPeakLimiter::AUPeakLimiter() {
    create();
    initialize();
}

void AUPeakLimiter::create() { _internalEffect = std::make_shared<AVAudioUnitEffect>(_cd); }

void AUPeakLimiter::initialize() {
    if (!internalAU()) {
        printNow("ERROR: Unit (peak limiter) not initialized.");
        return;
    }
    // Each push sends the field's default until a setter has changed it; a missing handle stops
    // initialize() before any push.
    push(kAttackTime, _attackTime);
    push(kDecayTime, _decayTime);
    push(kPreGain, _preGain);
    printNow("System Peak Limiter AudioUnit created and initialized.");
}

std::shared_ptr<AUAudioUnit> AUPeakLimiter::auAudioUnit() const {
    return _internalEffect ? _internalEffect->auAudioUnit() : nullptr;
}

AudioUnit AUPeakLimiter::internalAU() const { return _internalEffect ? _internalEffect->audioUnit() : nullptr; }

void AUPeakLimiter::push(AudioUnitParameterID parameter, double value) {
    // The status is not looked at: a refused value leaves the effect as it was.
    AudioUnitSetParameter(internalAU(), parameter, kAudioUnitScope_Global, 0, static_cast<AudioUnitParameterValue>(value), 0);
}

// Clamps the low end first, then the high end. For example, setDecayTime(0.5) stores 0.06 and
// setAttackTime(-1) stores 0.001.
void AUPeakLimiter::write(double& property, double value, double lower, double upper, AudioUnitParameterID parameter) {
    property = value;
    if (property < lower) property = lower;
    if (upper < property) property = upper;
    if (internalAU()) push(parameter, property);
}

void AUPeakLimiter::setAttackTime(double seconds) { write(_attackTime, seconds, 0.001, 0.03, kAttackTime); }
void AUPeakLimiter::setDecayTime(double seconds) { write(_decayTime, seconds, 0.001, 0.06, kDecayTime); }
void AUPeakLimiter::setPreGain(double decibels) { write(_preGain, decibels, -40.0, 40.0, kPreGain); }

void AUPeakLimiter::run(const std::shared_ptr<AUAudioUnitBus>&) {
    if (!internalAU()) {
        printNow("ERROR: Unit (peak limiter) not initialized.");
        return;
    }
    printNow("CREATING AVAUDIO ENGINE ..");
    _engine = std::make_unique<AVAudioEngine>();
    if (!_engine) {
        printNow("ERROR: Could not initialize internal audio engine.");
        return;
    }
    printNow("ATTACHING EFFECT ..");
    _engine->attach(_internalEffect);
    nodeDiagnostics();
    printNow("DETACHING EFFECT ..");
    _engine->detach(_internalEffect);
}
