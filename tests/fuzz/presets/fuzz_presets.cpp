// Feeds arbitrary bytes to the preset loader: a file that KivoPreset::load() reads, checks and
// converts; what it accepts is written back, read again and reported, and must come back the same.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Dispatch/RunLoop.h"
#include "Foundation/PropertyList.h"
#include "Presets/KivoPreset.h"

namespace {

// Equal, with NaN equal to NaN.
bool same(const PropertyListValue& a, const PropertyListValue& b) {
    if (a.v.index() != b.v.index()) return false;
    if (auto x = a.get<double>()) {
        const double y = *b.get<double>();
        return *x == y || (*x != *x && y != y);
    }
    if (auto x = a.get<PropertyListValue::Dictionary>()) {
        const auto& y = *b.get<PropertyListValue::Dictionary>();
        if (x->size() != y.size()) return false;
        for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j)
            if (i->first != j->first || !same(i->second, j->second)) return false;
        return true;
    }
    return a == b;
}

struct Sink : KivoPresetDelegate {
    uint64_t sum = 0;
    void onFoundParameter(int64_t group, const std::string& identifier, uint64_t address, float) override {
        sum += static_cast<uint64_t>(group) + identifier.size() + address;
    }
};

// Scratch files in memory where possible: every input is written, and accepted ones are saved.
std::string scratchFile(const char* name) {
    const char* base = std::getenv("TMPDIR");
    std::string folder = base && *base ? base : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    return folder + "/kivo-fuzz-" + std::to_string(::getpid()) + "-" + name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The log lines of the model go to the main queue; they are drained, unread, after each input.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input = scratchFile("input.aupreset");
    static const std::string output = scratchFile("output.aupreset");
    if (!kivo::writeFileAtomically(input, std::span<const uint8_t>(data, size))) std::abort();

    KivoPreset preset;
    const auto before = preset.getDictionary();
    if (!preset.load(URL::fileURLWithPath(input))) {
        // A refused file changes nothing.
        if (preset.getDictionary() != before || preset.componentDescription != AudioComponentDescription{}) std::abort();
    } else {
        Sink sink;
        preset.reportParameters(sink);
        const auto dict = preset.getDictionary();
        // Texts that XML cannot carry are refused by the writer; everything else round-trips.
        if (preset.save(URL::fileURLWithPath(output))) {
            KivoPreset again;
            if (!again.load(URL::fileURLWithPath(output))) std::abort();
            if (!same(PropertyListValue(again.getDictionary()), PropertyListValue(dict))) std::abort();
        }
        KivoPreset fromState;
        if (!fromState.makeFromState(dict)) std::abort();
    }
    kivo::RunLoop::main().runUntilIdle();
    return 0;
}
