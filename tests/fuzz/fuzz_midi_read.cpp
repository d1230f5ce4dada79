// Feeds arbitrary bytes, as a file, to MIDISequence::loadFromFile and the reading pass. A refused
// file leaves a fresh 16-track sequence whose pass files nothing; an accepted one is read into the
// 16-track song tree with every node on a track and a finite song length. Both render conversions
// then give lists in sample-time order, the owned records with ids counting from 0.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "AudioToolbox/MusicSequence.h"
#include "Dispatch/RunLoop.h"
#include "Foundation/URL.h"
#include "MIDISequences/MIDISequence.h"

namespace {

std::string path;

void check(bool condition) {
    if (!condition) std::abort();
}

std::size_t nodeCount(const SequenceNode& tree) {
    std::size_t n = tree.getTempoTrack()->events().size();
    for (const auto& track : tree.tracks()) {
        for (const auto& event : track->events()) check(event->track() == track);
        n += track->events().size();
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    char folder[] = "/tmp/fuzz_midi_read.XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    path = std::string(folder) + "/input.mid";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    auto sequence = MIDISequence::make();
    sequence->create(16);
    sequence->setLoadFlag(size > 0 && (data[0] & 1) ? 1 : 0);
    sequence->loadFromFile(URL::fileURLWithPath(path));
    const OSStatus status = sequence->lastLoadStatus();
    sequence->musicSequenceToSequenceNode();
    const auto tree = sequence->getSequenceNode();
    check(tree && tree->getTrackCount() == 16);
    const std::size_t nodes = nodeCount(*tree);
    if (status != noErr) {
        check(sequence->getNumberOfTracks() == 16 && nodes == 0);
    }
    check(std::isfinite(sequence->getLength()) && sequence->getLength() >= 0.0);
    for (int c = 0; c < 256; ++c) check(sequence->getChannelAssignment(c) < 16 && sequence->getPatchForChannel(c) < 128);
    const double rate = size > 1 && (data[1] & 1) ? 44100.0 : 48000.0;
    const auto records = sequence->nodesToAUMIDIEvent(rate, 3);
    for (std::size_t i = 0; i < records.size(); ++i) {
        check(records[i] && records[i]->id == static_cast<std::int64_t>(i));
        if (i > 0) check(records[i - 1]->pEvent()->eventSampleTime <= records[i]->pEvent()->eventSampleTime);
    }
    const auto plain = sequence->nodesToPlainAUMIDIEvent(rate);
    for (std::size_t i = 1; i < plain.size(); ++i) check(plain[i - 1].eventSampleTime <= plain[i].eventSampleTime);
    sequence.reset();
    kivo::RunLoop::main().runUntilIdle();
    return 0;
}
