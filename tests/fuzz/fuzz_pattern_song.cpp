// Feeds arbitrary bytes, as a file, to a pattern song: load, then save. A refused file leaves the
// song as it was; an accepted one leaves every section with sixteen patterns, never more than
// the section cap, and a song that saves and loads again.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Dispatch/RunLoop.h"
#include "Foundation/URL.h"
#include "MIDISequences/MIDIPatternSequence.h"

namespace {

std::string input;
std::string output;

void check(bool condition) {
    if (!condition) std::abort();
}

void checkShape(const MIDIPatternSequence& song) {
    check(!song.sections().empty() && song.sections().size() <= MIDIPatternSequence::maxSections);
    for (const auto& section : song.sections()) check(section->patterns().size() == 16);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    char folder[] = "/tmp/fuzz_pattern_song.XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    input = std::string(folder) + "/input.mid";
    output = std::string(folder) + "/output.mid";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(input.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    auto song = MIDISequence::make<MIDIPatternSequence>();
    song->loadFromFile(URL::fileURLWithPath(input));
    checkShape(*song);
    song->saveToFile(URL::fileURLWithPath(output));
    auto again = MIDISequence::make<MIDIPatternSequence>();
    again->loadFromFile(URL::fileURLWithPath(output));
    checkShape(*again);
    song.reset();
    again.reset();
    kivo::RunLoop::main().runUntilIdle();
    return 0;
}
