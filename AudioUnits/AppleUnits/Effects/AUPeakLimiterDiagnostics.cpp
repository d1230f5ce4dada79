// The limiter's print-only dumps of its effect node, the node's audio unit and that unit's busses.
#include "AudioUnits/AppleUnits/Effects/AUPeakLimiter.h"
#include "AudioUnits/AudioUnitReports.h"
#include "Common/Logging.h"

void AUPeakLimiter::safeprint(std::string_view text) { ::safeprint(text); }

void AUPeakLimiter::nodeDiagnostics() {
    if (!_internalEffect) return;
    kivo::printNodeReport("AUPeakLimiter", *_internalEffect, [this](AUAudioUnit& unit) { unitDiagnostics(unit); });
}

void AUPeakLimiter::unitDiagnostics(AUAudioUnit& unit) {
    kivo::printUnitReport(unit, [this](const AUAudioUnitBus& bus, NSInteger index) { busDiagnostics(bus, index); });
}

void AUPeakLimiter::busDiagnostics(const AUAudioUnitBus& bus, NSInteger index) { kivo::printBusReport(bus, index); }
