// The song tree of a sequence turned into the sequencer's render records: the cost a load pays
// before a song can play. Notes spread over sixteen tracks; items_per_second counts notes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "Dispatch/RunLoop.h"
#include "MIDISequences/MIDISequence16.h"

namespace {

void BM_NodesToRenderEvents(benchmark::State& state) {
    auto sequence = MIDISequence16::make();
    const auto tree = sequence->sequenceNode();
    const std::int64_t notes = state.range(0);
    for (std::int64_t i = 0; i < notes; ++i) {
        const auto channel = static_cast<std::uint8_t>(i % 16);
        tree->getTrack(channel)->addEvent(std::make_shared<MidiNoteEvent>(
            static_cast<double>(i / 16) * 0.25, 0.25f, channel, static_cast<std::uint8_t>(36 + i % 48), 100, 0));
    }
    for (auto _ : state) {
        auto records = sequence->nodesToAUMIDIEvent(48000.0);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * notes);
    kivo::RunLoop::main().runUntilIdle();
}
BENCHMARK(BM_NodesToRenderEvents)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
