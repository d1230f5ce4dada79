// MIDI files as other programs write them, through every reader and player: the sequence's load
// and save, the pattern song, the render-time player, the audio sequencer and the music player.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioPCMBuffer.h"
#include "AVFoundation/AVAudioUnit.h"
#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/AUAudioUnitBusArray.h"
#include "AudioToolbox/AudioComponent.h"
#include "AudioToolbox/GeneralMIDIPlayback.h"
#include "AudioToolbox/MusicPlayer.h"
#include "Dispatch/Clock.h"
#include "Dispatch/RenderThread.h"
#include "Foundation/URL.h"
#include "MIDISequences/AUMIDISequencer.h"
#include "MIDISequences/ChannelEvents.h"
#include "MIDISequences/MIDIPatternSequence.h"
#include "MIDISequences/MIDISequence16.h"
#include "MIDISequences/MIDISequencer.h"
#include "support/MusicSequenceHelpers.h"
#include "support/Python.h"
#include "support/RecordingUnit.h"
#include "support/SequenceListener.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using kivo::test::TempDir;
using kivo::test::RecordingUnit;

namespace {

// Every file holds these notes on channel 0 at 120 beats per minute (480 ticks a beat), after a
// change to a square lead: keys 60, 64 and 67 from beats 1, 2 and 3, each half a beat long.
struct FileNote {
    int key;
    double beat;
};
constexpr std::array<FileNote, 3> kFileNotes{{{60, 1.0}, {64, 2.0}, {67, 3.0}}};
constexpr double kNoteBeats = 0.5;
constexpr double kSecondsPerBeat = 0.5;

const char* const kMidoPrelude = R"(
import sys, mido
def music(t):
    t.append(mido.Message('program_change', program=80))
    for i, key in enumerate((60, 64, 67)):
        t.append(mido.Message('note_on', note=key, velocity=100, time=480 if i == 0 else 240))
        t.append(mido.Message('note_off', note=key, velocity=64, time=240))
)";

struct FileRow {
    const char* name;
    const char* script;  // writes the file to sys.argv[1]
};

const std::vector<FileRow> kFileRows = {
    // mido's default: format 1, and a single track holds tempo, metas and notes.
    {"one-track format 1", R"(
f = mido.MidiFile()
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('track_name', name='Organ'))
t.append(mido.MetaMessage('set_tempo', tempo=500000))
t.append(mido.MetaMessage('time_signature', numerator=4, denominator=4))
music(t)
f.save(sys.argv[1])
)"},
    {"format 0", R"(
f = mido.MidiFile(type=0)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=500000))
t.append(mido.MetaMessage('key_signature', key='C'))
music(t)
f.save(sys.argv[1])
)"},
    // As abc2midi writes a tune of two voices: a first track of metas only, then the music.
    {"meta-only first track", R"(
f = mido.MidiFile(type=1)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('text', text='note track'))
t.append(mido.MetaMessage('set_tempo', tempo=500000))
t.append(mido.MetaMessage('key_signature', key='C'))
t.append(mido.MetaMessage('time_signature', numerator=4, denominator=4, clocks_per_click=48))
t.append(mido.MetaMessage('track_name', name='Test tune'))
t.append(mido.MetaMessage('end_of_track', time=1920))
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('text', text='note track'))
t.append(mido.MetaMessage('track_name', name='Test tune'))
music(t)
f.save(sys.argv[1])
)"},
};

// A note as midicsv lists it: its channel, key, velocity and on and off ticks.
struct ListedNote {
    int channel, key, velocity;
    long on, off;
    friend bool operator==(const ListedNote&, const ListedNote&) = default;
};

void PrintTo(const ListedNote& n, std::ostream* os) {
    *os << "{ch " << n.channel << " key " << n.key << " vel " << n.velocity << " " << n.on << ".." << n.off << "}";
}

// The notes of a midicsv listing in the order they begin (an on of velocity 0 is an off).
std::vector<ListedNote> listedNotes(const std::string& csv) {
    std::vector<ListedNote> notes;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream fieldStream(line);
        for (std::string field; std::getline(fieldStream, field, ',');) {
            const auto begin = field.find_first_not_of(' ');
            fields.push_back(begin == std::string::npos ? "" : field.substr(begin));
        }
        if (fields.size() < 6 || (fields[2] != "Note_on_c" && fields[2] != "Note_off_c")) continue;
        const long tick = std::stol(fields[1]);
        const int channel = std::stoi(fields[3]), key = std::stoi(fields[4]), velocity = std::stoi(fields[5]);
        if (fields[2] == "Note_on_c" && velocity > 0) {
            notes.push_back({channel, key, velocity, tick, -1});
            continue;
        }
        for (auto& note : notes)
            if (note.off < 0 && note.channel == channel && note.key == key) {
                note.off = tick;
                break;
            }
    }
    return notes;
}

std::vector<ListedNote> expectedListing() {
    std::vector<ListedNote> out;
    for (const auto& n : kFileNotes)
        out.push_back({0, n.key, 100, std::lround(n.beat * 480), std::lround((n.beat + kNoteBeats) * 480)});
    return out;
}

std::string midicsvOf(const std::filesystem::path& file) {
    const auto csv = kivo::test::runProgram({"midicsv", file.string()});
    EXPECT_TRUE(csv.has_value()) << file;
    return csv.value_or("");
}

// A note-on (velocity above 0) or note-off handed to a player's output, at a sample time.
struct Sent {
    int64_t time;
    bool on;
    int key;
    friend bool operator==(const Sent&, const Sent&) = default;
};

void PrintTo(const Sent& s, std::ostream* os) { *os << "{" << s.time << (s.on ? " on " : " off ") << s.key << "}"; }

// Note-ons and note-offs of channel 0 at 48000 frames a second, from `start` on.
std::vector<Sent> expectedSent(int64_t start) {
    std::vector<Sent> out;
    for (const auto& n : kFileNotes) {
        out.push_back({start + std::llround(n.beat * kSecondsPerBeat * 48000), true, n.key});
        out.push_back({start + std::llround((n.beat + kNoteBeats) * kSecondsPerBeat * 48000), false, n.key});
    }
    return out;
}

bool noteMessage(uint8_t status, uint8_t velocity, Sent& out) {
    if (status == 0x90 && velocity > 0) out.on = true;
    else if (status == 0x80 || status == 0x90) out.on = false;
    else return false;
    return true;
}

// The note-ons and note-offs a recording unit received.
std::vector<Sent> notesOf(const RecordingUnit& unit) {
    std::vector<Sent> out;
    for (const auto& r : unit.received) {
        Sent sent{r.time, false, r.data[1]};
        if (noteMessage(r.data[0], r.data[2], sent)) out.push_back(sent);
    }
    return out;
}

// The level of interleaved stereo float audio at 48000 Hz, every 1 ms over the 10 ms before.
std::vector<double> levels(const std::vector<float>& samples) {
    constexpr std::size_t kStep = 48, kWindow = 480;
    std::vector<double> level;
    const std::size_t frames = samples.size() / 2;
    for (std::size_t end = kStep; end <= frames; end += kStep) {
        double sum = 0.0;
        for (std::size_t i = end >= kWindow ? end - kWindow : 0; i < end; ++i)
            sum += samples[2 * i] * samples[2 * i] + samples[2 * i + 1] * samples[2 * i + 1];
        level.push_back(std::sqrt(sum / (2 * kWindow)));
    }
    return level;
}

// The fundamental of the left and right mix between two times, by autocorrelation: the first
// lag between 80 and 1200 Hz whose correlation comes within a tenth of the best one.
double fundamental(const std::vector<float>& samples, double from, double to) {
    std::vector<double> mono;
    for (auto i = static_cast<std::size_t>(from * 48000); i < static_cast<std::size_t>(to * 48000) && 2 * i + 1 < samples.size(); ++i)
        mono.push_back(samples[2 * i] + samples[2 * i + 1]);
    const std::size_t low = 48000 / 1200, high = 48000 / 80;
    if (mono.size() < 2 * high) return 0.0;
    std::vector<double> r(high + 2, 0.0);
    const std::size_t n = mono.size() - high - 1;
    for (std::size_t lag = low - 1; lag <= high + 1; ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            xy += mono[i] * mono[i + lag];
            xx += mono[i] * mono[i];
            yy += mono[i + lag] * mono[i + lag];
        }
        r[lag] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    }
    double best = 0.0;
    for (std::size_t lag = low; lag <= high; ++lag) best = std::max(best, r[lag]);
    for (std::size_t lag = low; lag <= high; ++lag) {
        if (r[lag] < 0.9 * best || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
        // A parabola through the peak and its neighbours.
        const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
        const double shift = a - 2 * b + c != 0.0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
        return 48000.0 / (static_cast<double>(lag) + shift);
    }
    return 0.0;
}

// A note heard in played audio: where it begins and ends, and its pitch in between.
struct HeardNote {
    double start, end, hertz;
};

std::vector<HeardNote> heardNotes(const std::string& raw) {
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    const auto level = levels(samples);
    std::vector<HeardNote> notes;
    const double loudest = level.empty() ? 0.0 : *std::max_element(level.begin(), level.end());
    if (loudest <= 0.0) return notes;
    // A note begins above a tenth and ends below a twentieth of the loudest level.
    bool sounding = false;
    for (std::size_t b = 0; b < level.size(); ++b) {
        const double time = static_cast<double>(b + 1) / 1000.0;
        if (!sounding && level[b] >= 0.1 * loudest) notes.push_back({time, 0.0, 0.0});
        if (sounding && level[b] < 0.05 * loudest) notes.back().end = time;
        sounding = sounding ? level[b] >= 0.05 * loudest : level[b] >= 0.1 * loudest;
    }
    for (auto& note : notes) note.hertz = fundamental(samples, note.start + 0.04, note.start + 0.2);
    return notes;
}

class MIDIFilePlayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        MusicSequenceTestHooks::reset();
        drainMainQueue();
        ASSERT_TRUE(kivo::test::pythonImports({"mido"}));
        for (const auto& row : kFileRows) {
            const auto path = dir.path() / (std::string(row.name) + ".mid");
            ASSERT_TRUE(kivo::test::runPython(std::string(kMidoPrelude) + row.script, {path.string()}).has_value())
                << "python3 with mido is needed to write " << row.name;
            files.push_back(path);
        }
    }
    void TearDown() override {
        MusicSequenceTestHooks::reset();
        drainMainQueue();
    }

    TempDir dir;
    std::vector<std::filesystem::path> files;
};

// Every load flag puts the notes in music tracks, and a save lists them as the file did.
TEST_F(MIDIFilePlayersTest, TheSequenceLoadsTheNotesIntoMusicTracksAndSavesThemNoteForNote) {
    for (std::size_t f = 0; f < files.size(); ++f) {
        ASSERT_EQ(listedNotes(midicsvOf(files[f])), expectedListing()) << kFileRows[f].name;
        for (const MusicSequenceLoadFlags flags : {MusicSequenceLoadFlags{0}, kMusicSequenceLoadSMF_ChannelsToTracks}) {
            SCOPED_TRACE(std::string(kFileRows[f].name) + ", load flags " + std::to_string(flags));
            auto sequence = MIDISequence16::make();
            sequence->setLoadFlag(flags);
            kivo::test::printed([&] { sequence->loadFromFile(URL::fileURLWithPath(files[f].string())); });
            ASSERT_EQ(sequence->lastLoadStatus(), noErr);
            std::vector<int> keys;
            for (int64_t t = 0; t < sequence->getNumberOfTracks(); ++t)
                for (const auto& event : kivo::test::trackEvents(sequence->getTrack(t)))
                    if (event.type == kMusicEventType_MIDINoteMessage) keys.push_back(event.data[1]);
            EXPECT_EQ(keys, (std::vector<int>{60, 64, 67})) << "notes in music tracks";
            for (const auto& event : kivo::test::trackEvents(sequence->getTempoTrack()))
                EXPECT_NE(event.type, kMusicEventType_MIDINoteMessage) << "a note in the tempo track";

            const auto saved = dir.path() / "saved.mid";
            kivo::test::printed([&] { sequence->saveToFile(URL::fileURLWithPath(saved.string())); });
            const std::string csv = midicsvOf(saved);
            EXPECT_EQ(listedNotes(csv), expectedListing()) << csv;
            EXPECT_NE(csv.find(", Tempo, 500000\n"), std::string::npos) << csv;
        }
    }
}

// The notes land in the patterns, and load and save cycles give the same bytes.
TEST_F(MIDIFilePlayersTest, ThePatternSongHoldsTheNotesAndSavesStableBytes) {
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(kFileRows[f].name);
        std::vector<std::string> saved;
        std::string from = files[f].string();
        for (int cycle = 0; cycle < 3; ++cycle) {
            auto song = MIDISequence::make<MIDIPatternSequence>();
            kivo::test::printed([&] { song->loadFromFile(URL::fileURLWithPath(from)); });
            std::vector<std::array<double, 3>> notes;  // key, beat, length
            for (const auto& section : song->sections())
                for (const auto& pattern : section->patterns())
                    for (const auto& event : pattern->events())
                        if (const auto note = std::dynamic_pointer_cast<MidiNoteEvent>(event))
                            notes.push_back({double(note->number()), note->position(), note->duration()});
            EXPECT_EQ(notes, (std::vector<std::array<double, 3>>{{60, 1.0, 0.5}, {64, 2.0, 0.5}, {67, 3.0, 0.5}}))
                << "cycle " << cycle;
            const auto path = dir.path() / ("cycle" + std::to_string(cycle) + ".mid");
            kivo::test::printed([&] { song->saveToFile(URL::fileURLWithPath(path.string())); });
            saved.push_back(kivo::test::readText(path));
            EXPECT_EQ(listedNotes(midicsvOf(path)), expectedListing()) << "cycle " << cycle;
            from = path.string();
        }
        for (int cycle = 1; cycle < 3; ++cycle) EXPECT_EQ(saved[cycle], saved[0]) << "cycle " << cycle;
    }
}

TEST_F(MIDIFilePlayersTest, TheRenderTimePlayerSendsEveryNoteAtItsTime) {
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(kFileRows[f].name);
        auto player = AUMIDISequencer::make();
        player->setSamplerate(48000.0);
        kivo::test::printed([&] {
            player->loadMIDIFile(URL::fileURLWithPath(files[f].string()), true);
            player->start(0);
        });
        std::vector<Sent> sent;
        {
            kivo::RenderThreadScope scope;
            for (int64_t time = 0; time < 2 * 48000; time += 512)
                for (auto* e = player->process(time, 512); e; e = e->MIDI.next) {
                    Sent s{e->MIDI.eventSampleTime, false, e->MIDI.data[1]};
                    if (noteMessage(e->MIDI.data[0], e->MIDI.data[2], s)) sent.push_back(s);
                }
        }
        EXPECT_EQ(sent, expectedSent(0));
        player.reset();
        drainMainQueue();
    }
}

// Both ways of loading: the file straight into the audio sequencer, and parsed first.
TEST_F(MIDIFilePlayersTest, TheAudioSequencerDeliversEveryNoteAtItsTime) {
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (const bool parsed : {false, true}) {
            SCOPED_TRACE(std::string(kFileRows[f].name) + (parsed ? ", parsed" : ", direct"));
            auto engine = std::make_shared<AVAudioEngine>();
            auto unit = RecordingUnit::make();
            auto node = std::make_shared<AVAudioUnit>(unit);
            engine->attach(node);
            ASSERT_TRUE(engine->connect(node, engine->mainMixerNode()));
            ASSERT_TRUE(engine->connect(engine->mainMixerNode(), engine->outputNode()));
            ASSERT_TRUE(engine->enableManualRenderingMode(512));
            ASSERT_TRUE(engine->start());
            auto player = std::make_shared<MIDISequencer>(std::make_shared<kivo::VirtualClock>(10.0));
            kivo::test::printed([&] {
                player->connect(engine);
                player->connect(node);
                const URL url = URL::fileURLWithPath(files[f].string());
                parsed ? player->loadMIDIFileAndParse(url) : player->loadMIDIFile(url);
                ASSERT_TRUE(player->start());
            });
            AVAudioPCMBuffer buffer(AVAudioFormat::standardFormat(48000.0, 2), 512);
            for (int64_t time = 0; time < 2 * 48000; time += 512)
                ASSERT_EQ(engine->renderOffline(512, buffer), AVAudioEngineManualRenderingStatus::Success);
            EXPECT_EQ(notesOf(*unit), expectedSent(0));
            engine->stop();
            kivo::test::printed([&] { player.reset(); });
        }
    }
}

std::atomic<int> soundCardCallbacks{0};

// Played through SDL's disk driver with the General MIDI sound font: each note sounds at its
// time, at its pitch, and ends with its note-off; the song plays in every callback of the stream
// from its first, and the stream plays from its opening, even when the machine pauses for half a
// second right after it opens the sound card.
TEST_F(MIDIFilePlayersTest, TheMusicPlayerSoundsEveryNoteAtItsTimePitchAndLength) {
    kivo::GeneralMIDIPlayback::setOpenObserver([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
    kivo::GeneralMIDIPlayback::setCallbackObserver([](bool entering) {
        if (entering) soundCardCallbacks.fetch_add(1, std::memory_order_relaxed);
    });
    struct NoObserver {
        ~NoObserver() {
            kivo::GeneralMIDIPlayback::setOpenObserver(nullptr);
            kivo::GeneralMIDIPlayback::setCallbackObserver(nullptr);
        }
    } noObserver;
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(kFileRows[f].name);
        const auto raw = dir.path() / (std::to_string(f) + ".raw");
        {
            kivo::test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
            kivo::test::ScopedEnv output("SDL_DISKAUDIOFILE", raw.string());
            auto song = MIDISequence16::make();
            soundCardCallbacks = 0;
            kivo::test::printed([&] {
                song->loadFromFile(URL::fileURLWithPath(files[f].string()));
                song->play();
            });
            const auto players = MusicPlayerTestHooks::players();
            ASSERT_EQ(players.size(), 1u);
            MusicTimeStamp time = 0.0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (time < 4.5 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ASSERT_EQ(MusicPlayerGetTime(players[0].player, &time), noErr);
            }
            // With no callback coming, the song's time is what the stream's callbacks, of 512
            // frames each, have played: all of them, the first one included.
            kivo::GeneralMIDIPlayback::holdSoundCard(true);
            ASSERT_EQ(MusicPlayerGetTime(players[0].player, &time), noErr);
            const int callbacks = soundCardCallbacks.load();
            song.reset();
            kivo::GeneralMIDIPlayback::holdSoundCard(false);
            EXPECT_NEAR(time * kSecondsPerBeat * 48000.0, callbacks * 512.0, 0.5);
        }
        const auto heard = heardNotes(kivo::test::readText(raw));
        std::string summary;
        for (const auto& h : heard)
            summary += std::to_string(h.start) + ".." + std::to_string(h.end) + " s " + std::to_string(h.hertz) + " Hz\n";
        ASSERT_EQ(heard.size(), kFileNotes.size()) << summary;
        // The disk driver writes silence until the stream is unpaused, for as many blocks as the
        // machine takes to start it: the file leads the song by that much, the same for every note.
        // The pause after the opening is not part of it.
        const double lead = heard[0].start - kFileNotes[0].beat * kSecondsPerBeat;
        EXPECT_GE(lead, -0.010) << summary;
        EXPECT_LE(lead, 0.250) << summary;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            const double start = kFileNotes[i].beat * kSecondsPerBeat;
            const double end = start + kNoteBeats * kSecondsPerBeat;
            const double hertz = 440.0 * std::pow(2.0, (kFileNotes[i].key - 69) / 12.0);
            EXPECT_NEAR(heard[i].start - lead, start, 0.010) << "note " << i << "\n" << summary;
            EXPECT_GE(heard[i].end - lead, end - 0.010) << "note " << i << "\n" << summary;
            EXPECT_LE(heard[i].end - lead, end + 0.15) << "note " << i << "\n" << summary;
            EXPECT_NEAR(heard[i].hertz / hertz, 1.0, 0.02) << "note " << i << "\n" << summary;
        }
    }
}

}  // namespace
