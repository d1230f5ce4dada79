// The audio engine rendering a looping file through the effect: player -> effect -> main mixer
// -> output, in manual rendering, in frames per second.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioFile.h"
#include "AVFoundation/AVAudioPlayerNode.h"
#include "AVFoundation/AVAudioUnitEffect.h"
#include "BenchSupport.h"
#include "Dispatch/RunLoop.h"
#include "unit/KivoZellChorusExtension.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

// Four seconds of stereo noise as a float WAV file in the temporary folder.
std::shared_ptr<AVAudioFile> noiseFile() {
    // The file gets a fixed name in the temporary folder, is opened for reading, and is removed
    // right after the open.
    const auto path = std::filesystem::temp_directory_path() / "kivo-engine-bench.wav";
    const auto left = kivo::bench::noise(192000, 1), right = kivo::bench::noise(192000, 2);
    std::vector<float> interleaved(2 * left.size());
    // libsndfile expects interleaved frames, so left sample i goes to index 2i and right sample i
    // goes to 2i+1.
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // sf_open returns null on failure, and the null result makes BM_EngineRender skip with an
    // error.
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!out) return nullptr;
    // sf_writef_float counts frames, not samples, so it is given left.size() (192000) rather than
    // interleaved.size().
    sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(left.size()));
    sf_close(out);
    auto file = AVAudioFile::forReading(URL::fileURLWithPath(path.string()));
    std::filesystem::remove(path);
    return file ? *file : nullptr;
}

void BM_EngineRender(benchmark::State& state) {
    const auto frames = static_cast<AUAudioFrameCount>(state.range(0));
    kivo::registerKivoZellChorusExtension();
    auto file = noiseFile();
    if (!file) {
        state.SkipWithError("the input file could not be written");
        return;
    }
    auto engine = std::make_unique<AVAudioEngine>();
    auto player = std::make_shared<AVAudioPlayerNode>();
    auto effect = std::make_shared<AVAudioUnitEffect>(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription);
    engine->attach(player);
    engine->attach(effect);
    const auto format = file->processingFormat();
    // Player to effect and effect to mixer use the file's processing format; the mixer-to-output
    // link is made without a format.
    engine->connect(player, effect, format);
    engine->connect(effect, engine->mainMixerNode(), format);
    engine->connect(engine->mainMixerNode(), engine->outputNode());
    // Manual rendering is switched on before start, with `frames` as the largest render call.
    engine->enableManualRenderingMode(frames);
    engine->start();
    // Each pass schedules the next from its completion, so the file loops.
    std::atomic<bool> looping{true};
    std::function<void()> again;
    // `again` captures itself by reference, so each completed pass schedules the next; clearing
    // `looping` at teardown stops the chain.
    again = [&] {
        if (looping.load()) player->scheduleFile(file, again);
    };
    player->scheduleFile(file, again);
    player->play();
    AVAudioPCMBuffer buffer(AVAudioFormat::standardFormat(48000, 2), frames);
    // The main queue is drained once before timing, so work posted during setup does not fall into
    // the first iterations.
    kivo::RunLoop::main().runUntilIdle();
    for (auto _ : state) {
        engine->renderOffline(frames, buffer);
        benchmark::DoNotOptimize(buffer.floatChannelData()[0][0]);
        // The effect's lines go to the main queue; keep it short.
        if ((state.iterations() & 255) == 0) kivo::RunLoop::main().runUntilIdle();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
    // Teardown runs in this order: stop the looping, stop the player, stop and destroy the engine,
    // then drain whatever the teardown posted to the main queue.
    looping = false;
    player->stop();
    engine->stop();
    engine.reset();
    kivo::RunLoop::main().runUntilIdle();
}
BENCHMARK(BM_EngineRender)->Arg(512);

}  // namespace
