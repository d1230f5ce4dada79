// The render-time MIDI player: state, loading, realtime messages, the render cycle and transport.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "AudioToolbox/MusicSequence.h"
#include "Common/MIDIConstants.h"
#include "Dispatch/RenderThread.h"
#include "Foundation/URL.h"
#include "MIDISequences/AUMIDISequencer.h"
#include "support/MusicSequenceHelpers.h"
#include "support/Python.h"
#include "support/SequenceListener.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using kivo::test::printed;

namespace {

// Three message bytes without a time, compared member by member through the defaulted ==.
struct Triple {
    uint8_t b0, b1, b2;
    friend bool operator==(const Triple&, const Triple&) = default;
};
// One emitted record, holding its sample time and first three bytes; the stream operator lets
// gtest print mismatches readably.
struct Emitted {
    int64_t time;
    uint8_t b0, b1, b2;
    friend bool operator==(const Emitted&, const Emitted&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Emitted& o) {
        return os << "{" << o.time << ", " << int(o.b0) << ", " << int(o.b1) << ", " << int(o.b2) << "}";
    }
};

// Walks the list that process() returns through MIDI.next, copying the time and the first three
// data bytes; a null head gives an empty vector.
std::vector<Emitted> chain(const AURenderEvent* head) {
    std::vector<Emitted> out;
    for (auto* e = head; e; e = e->MIDI.next)
        out.push_back({e->MIDI.eventSampleTime, e->MIDI.data[0], e->MIDI.data[1], e->MIDI.data[2]});
    return out;
}

// Logs each callback as a string in call order, such as "loop 2", so tests can compare the whole
// run of notifications.
class Delegate : public AUMIDISequencerDelegate {
public:
    void onSequencerFinished() override { calls.push_back("finished"); }
    void onSequencerLoop(int64_t count) override { calls.push_back("loop " + std::to_string(count)); }
    void onSequencerLoaded() override { calls.push_back("loaded"); }
    std::vector<std::string> calls;
};

// A song of channel messages at whole beats; at a sample rate of 2 a beat is one sample.
struct Event {
    double beat;
    uint8_t status, data1, data2;
    // Used only for note ons with nonzero velocity, which load() turns into note events; 100 beats
    // keeps their note offs past the other events.
    float beats = 100.0f;  // the length of a note
};

class AUMIDISequencerTest : public kivo::test::SequenceFixture {
protected:
    // The base fixture is set up first; draining the main queue after setDelegate() lets anything
    // the new player posted run before the test.
    void SetUp() override {
        SequenceFixture::SetUp();
        player = AUMIDISequencer::make();
        delegate = std::make_shared<Delegate>();
        player->setDelegate(delegate);
        drainMainQueue();
    }
    void TearDown() override {
        player.reset();
        SequenceFixture::TearDown();
    }

    // Loads the events through a music sequence of the test's own.
    void load(const std::vector<Event>& events, double samplerate = 2.0) {
        // Each sequence is kept in sequences, so it lives as long as the fixture and not just this
        // call.
        auto& seq = sequences.emplace_back(std::make_unique<kivo::test::OwnedSequence>());
        MusicTrack track = seq->newTrack();
        for (const auto& e : events) {
            // A note on above velocity 0 becomes a note event with a length, and the sequence
            // supplies its note off. Everything else, including velocity-0 note ons and note offs,
            // goes in as a raw channel message.
            if ((e.status & 0xF0) == STATUS_NOTEON && e.data2 > 0) {
                MIDINoteMessage note{static_cast<uint8_t>(e.status & 0x0F), e.data1, e.data2, 0, e.beats};
                MusicTrackNewMIDINoteEvent(track, e.beat, &note);
            } else {
                MIDIChannelMessage message{e.status, e.data1, e.data2, 0};
                MusicTrackNewMIDIChannelEvent(track, e.beat, &message);
            }
        }
        // The rate is set before loading; at the default 2 and 120 beats a minute, one beat is 2 ×
        // 0.5 = 1 sample.
        player->setSamplerate(samplerate);
        printed([&] { player->loadSequence(*seq); });
        // The load's "loaded" call is cleared, so tests see only what happens after it.
        delegate->calls.clear();
    }

    std::vector<Emitted> run(int64_t time, int64_t frames) {
        // Opens a RenderThreadScope around a single process() call and flattens the chain it
        // returns.
        kivo::RenderThreadScope scope;
        return chain(player->process(time, frames));
    }

    // The first call after start(): the 80 messages of its stop come before the file events.
    std::vector<Emitted> afterStart(int64_t time, int64_t frames) {
        auto out = run(time, frames);
        // min() keeps the erase in range when fewer than 80 came, so that only the size check
        // fails.
        EXPECT_GE(out.size(), 80u);
        out.erase(out.begin(), out.begin() + std::min<std::ptrdiff_t>(80, std::ssize(out)));
        return out;
    }

    // The queued messages: a stopped player with nothing else hands them on in its next call.
    std::vector<Triple> queued() {
        std::vector<Triple> out;
        // A zero-frame cycle at time 0 plays no song, so only queued messages come out; their
        // times are dropped.
        for (const auto& o : run(0, 0)) out.push_back({o.b0, o.b1, o.b2});
        return out;
    }

    // Writes the CSV text, converts it with the external csvmidi tool and returns the .mid path. A
    // failed conversion fails the check, but the path is still returned.
    std::string midiFile(const std::string& csv, const std::string& name) {
        const auto in = dir.path() / (name + ".csv");
        const auto out = dir.path() / (name + ".mid");
        kivo::test::writeText(in, csv);
        EXPECT_TRUE(kivo::test::runProgram({"csvmidi", "-z", in.string(), out.string()}).has_value());
        return out.string();
    }

    std::shared_ptr<AUMIDISequencer> player;
    std::shared_ptr<Delegate> delegate;
    std::vector<std::unique_ptr<kivo::test::OwnedSequence>> sequences;
    kivo::test::TempDir dir;
};

// The 80 messages a stop queues, in order: controller 123 on all 16 channels, then controller 120
// on all of them, then controllers 121 and 64 paired per channel, then program 0 per channel. That
// makes 16 + 16 + 32 + 16 = 80.
std::vector<Triple> stopMessages() {
    std::vector<Triple> out;
    for (uint8_t c = 0; c < 16; ++c) out.push_back({uint8_t(0xB0 + c), 123, 0});
    for (uint8_t c = 0; c < 16; ++c) out.push_back({uint8_t(0xB0 + c), 120, 0});
    for (uint8_t c = 0; c < 16; ++c) {
        out.push_back({uint8_t(0xB0 + c), 121, 0});
        out.push_back({uint8_t(0xB0 + c), 64, 0});
    }
    for (uint8_t c = 0; c < 16; ++c) out.push_back({uint8_t(0xC0 + c), 0, 0});
    return out;
}

}  // namespace

// MARK: - State

TEST_F(AUMIDISequencerTest, ANewPlayerAndAResetPlayerAreStoppedWithoutASong) {
    // The state that a new player and a reset player share: no song, index 0, all 16 channels let
    // through, factor 1, multi-channel, stopped, and cable 1.
    auto check = [&] {
        EXPECT_TRUE(player->isEmpty());
        EXPECT_TRUE(player->getEventList().empty());
        EXPECT_EQ(player->getCurrentEvent(), nullptr);
        EXPECT_EQ(player->getCurrentEventIndex(), 0);
        EXPECT_EQ(player->channelFilter(), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
        EXPECT_EQ(player->getTempoFactor(), 1.0);
        EXPECT_TRUE(player->isMultiChannel());
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(player->cable(), 1);
    };
    check();
    // With nothing loaded, the dump prints only its header line.
    EXPECT_EQ(printed([&] { player->dumpout(); }),
              "AUMIDISequencer: The following MIDI data is loaded and scheduled for playing: \n");
    EXPECT_TRUE(player->statusFilter().empty());
    // Defaults outside check(): 48000 samples a second, 512 frames, rate 1 and an empty status
    // filter.
    EXPECT_EQ(player->samplerate(), 48000.0);
    EXPECT_EQ(player->currentFrames(), 512);
    EXPECT_EQ(player->getRate(), 1.0);

    const auto path = midiFile("0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 100\n"
                               "1, 480, Note_off_c, 0, 60, 0\n1, 480, End_track\n0, 0, End_of_file\n",
                               "one");
    printed([&] { player->loadMIDIFile(URL::fileURLWithPath(path), true); });
    ASSERT_FALSE(player->getEventList().empty());
    const auto oldSequence = player->sequence();
    player->setSamplerate(96000.0);
    player->setRate(2.0);
    player->setTempoFactor(3.0);
    player->setIsMultiChannel(false);
    player->mute(3);
    // reset() returns the song, filters, factor and multi-channel flag to their defaults, but
    // keeps the sample rate, the rate and the sequence object.
    printed([&] { player->reset(); });
    check();
    EXPECT_EQ(player->samplerate(), 96000.0);
    EXPECT_EQ(player->getRate(), 2.0);
    EXPECT_EQ(player->sequence(), oldSequence);
    // The queued mute message is gone with the reset.
    EXPECT_TRUE(queued().empty());
}

// MARK: - Realtime and channel messages

TEST_F(AUMIDISequencerTest, ChannelMessagesQueueTheirRecordsInOrder) {
    struct Row {
        const char* name;
        std::function<void()> call;
        std::vector<Triple> expected;
    };
    std::vector<Triple> allNotes;
    for (uint8_t c = 0; c < 16; ++c) allNotes.push_back({uint8_t(0xB0 + c), 123, 0});
    std::vector<Triple> soloFour;
    for (uint8_t c = 0; c < 16; ++c)
        if (c != 4) soloFour.push_back({uint8_t(0xB0 + c), 123, 0});
    // queued() takes each row's output before the next row runs, so a row sees only its own
    // messages; the channel filter, though, carries over from row to row.
    const std::vector<Row> rows = {
        {"allNotesOff", [&] { player->allNotesOff(); }, allNotes},
        {"allSoundsOff(2)", [&] { player->allSoundsOff(2); }, {{0xB2, 120, 0}}},
        {"resetControllers(3)", [&] { player->resetControllers(3); }, {{0xB3, 121, 0}, {0xB3, 64, 0}}},
        {"resetProgram(9)", [&] { player->resetProgram(9); }, {{0xC9, 0, 0}}},
        {"channel 16 and a bad status queue nothing",
         [&] {
             // Channel 16 is past the last channel. Statuses below 0x80, 0xF0, and a status whose
             // channel nibble is already set are refused, so nothing is queued.
             player->allNotesOff(16);
             player->sendEvent(0, 0x70, 1, 2);
             player->sendEvent(0, 0xF0, 1, 2);
             player->sendEvent(0, 0x91, 1, 2);
         },
         {}},
        {"three in order",
         [&] {
             // The channel is added to the status, so channel 1 with 0x90 gives 0x91; the vector
             // form passes its system byte through unchanged.
             player->sendEvent(1, 0x90, 60, 1);
             player->sendEvent(std::vector<uint8_t>{0xF8});
             player->sendEvent(2, 0xE0, 0, 64);
         },
         {{0x91, 60, 1}, {0xF8, 0, 0}, {0xE2, 0, 64}}},
        {"mute(3)", [&] { player->mute(3); }, {{0xB3, 123, 0}}},
        {"muteAll", [&] { player->muteAll(); }, allNotes},
        {"unmuteAll", [&] { player->unmuteAll(); }, {}},
        {"solo(4)", [&] { player->solo(4); }, soloFour},
        {"stop", [&] { printed([&] { player->stop(); }); }, stopMessages()},
    };
    for (const auto& row : rows) {
        row.call();
        EXPECT_EQ(queued(), row.expected) << row.name;
    }
    // After solo(4), channel 4 is the only channel let through; stop() did not change that.
    EXPECT_EQ(player->channelFilter(), (std::vector<uint8_t>{4}));
    // unmute() appends a channel once, so a second unmute(3) and the out-of-range 16 change
    // nothing.
    player->unmute(3);
    player->unmute(3);
    player->unmute(16);
    EXPECT_EQ(player->channelFilter(), (std::vector<uint8_t>{4, 3}));
}

TEST_F(AUMIDISequencerTest, QueuedRecordsKeepTheirTypeLengthAndCableAndComeAtTheCycleStart) {
    // A channel message, a one-byte clock and an empty message all go onto the queue.
    player->sendEvent(5, 0xC0, 7, 0);
    player->sendEvent(std::vector<uint8_t>{0xF8});
    player->sendEvent(std::vector<uint8_t>{});
    EXPECT_FALSE(player->seeking());  // a queued message ends no sounding note
    // A four-byte message is refused with a printed error.
    EXPECT_EQ(printed([&] { player->sendEvent(std::vector<uint8_t>{0xF0, 1, 2, 0xF7}); }),
              "AUMIDISequencer::ERROR: The message is longer than three bytes.\n");
    kivo::RenderThreadScope scope;
    // All three come out at the cycle's first frame, 1000. The channel message comes as type 8
    // with length 3 on the player's cable 1; the vector messages come as type 9 with their own
    // lengths, 1 and 0, on cable 0.
    const AURenderEvent* head = player->process(1000, 64);
    std::vector<std::tuple<int64_t, int, int, int>> got;
    for (auto* e = head; e; e = e->MIDI.next)
        got.emplace_back(e->MIDI.eventSampleTime, e->MIDI.eventType, e->MIDI.length, e->MIDI.cable);
    EXPECT_EQ(got, (std::vector<std::tuple<int64_t, int, int, int>>{{1000, 8, 3, 1}, {1000, 9, 1, 0}, {1000, 9, 0, 0}}));
    EXPECT_EQ(player->lastResult(), head);
    // One call hands on the whole queue, so with no song the next cycle returns null.
    EXPECT_EQ(player->process(1064, 64), nullptr);
}

// MARK: - Loading

TEST_F(AUMIDISequencerTest, LoadingAFileForcedPendingMissingAndRefused) {
    const auto first = midiFile("0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 2, 60, 100\n"
                                "1, 480, Note_off_c, 2, 60, 0\n1, 480, End_track\n0, 0, End_of_file\n",
                                "first");
    const auto second = midiFile("0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Program_c, 4, 9\n"
                                 "1, 240, Control_c, 4, 7, 99\n1, 240, End_track\n0, 0, End_of_file\n",
                                 "second");
    const auto out = printed([&] { player->loadMIDIFile(URL::fileURLWithPath(first), true); });
    EXPECT_NE(out.find("AUMIDISequencer: The following MIDI file will be loaded and parsed: " + first), std::string::npos);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"loaded"}));
    const auto firstEvents = player->getEventList();
    ASSERT_GE(firstEvents.size(), 2u);
    EXPECT_EQ(firstEvents.back()->pEvent()->eventSampleTime, 24000);  // one beat at 48000
    // Status 146 is 0x92, a note on for channel 2.
    EXPECT_NE(printed([&] { player->dumpout(); }).find("\n - 0 : (146, 60, 100)\n"), std::string::npos);
    EXPECT_FALSE(player->isEmpty());
    EXPECT_FALSE(player->isLoadPending());

    // A missing file: the message, no file, the song stays.
    const auto missing = (dir.path() / "none.mid").string();
    EXPECT_NE(printed([&] { player->loadMIDIFile(URL::fileURLWithPath(missing), true); })
                  .find("AUMIDISequencer::ERROR: The given MIDI file (" + missing + " does not exist.\n"),
              std::string::npos);
    // After the missing file, isEmpty() reports true, although the event list still holds the
    // first song.
    EXPECT_TRUE(player->isEmpty());
    EXPECT_EQ(player->getEventList(), firstEvents);

    // Without force the song waits; a refused file keeps it waiting and keeps the file.
    printed([&] { player->loadMIDIFile(URL::fileURLWithPath(first), true); });
    const auto reloaded = player->getEventList();
    // Without force, the second file waits as a pending load instead of replacing the song.
    printed([&] { player->loadMIDIFile(URL::fileURLWithPath(second), false); });
    EXPECT_TRUE(player->isLoadPending());
    const auto garbage = dir.path() / "garbage.mid";
    kivo::test::writeText(garbage, "not a MIDI file");
    delegate->calls.clear();
    // Even when forced, the garbage file is refused: no "loaded" call comes, the pending load and
    // its file name remain, and channel 4 still has patch 0.
    printed([&] { player->loadMIDIFile(URL::fileURLWithPath(garbage.string()), true); });
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_TRUE(player->isLoadPending());
    EXPECT_EQ(player->currentFile()->path(), second);
    EXPECT_EQ(player->getEventList(), reloaded);
    EXPECT_EQ(player->getPatchForChannel(4), 0);

    // Looping, the first song plays to its end; at the loop point the loop comes first, then
    // the waiting song, which plays from its start.
    player->setIsLooping(true);
    printed([&] { player->start(0); });
    std::vector<Emitted> played;
    // Plays one second in 4096-frame blocks; the first song lasts about one beat, so the loop
    // point falls well inside this span.
    printed([&] {
        for (int64_t t = 0; t < 48000; t += 4096)
            for (const auto& o : run(t, 4096)) played.push_back(o);
    });
    ASSERT_GE(delegate->calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(delegate->calls.begin(), delegate->calls.begin() + 2),
              (std::vector<std::string>{"loop 1", "loaded"}));
    EXPECT_FALSE(player->isLoadPending());
    // Channel 4's patch now follows the second song's program change, 9.
    EXPECT_EQ(player->getPatchForChannel(4), 9);
    const auto has = [&](Triple b) {
        return std::any_of(played.begin(), played.end(),
                           [&](const Emitted& o) { return o.b0 == b.b0 && o.b1 == b.b1 && o.b2 == b.b2; });
    };
    EXPECT_TRUE(has({0x92, 60, 100}));
    EXPECT_TRUE(has({0xC4, 9, 0}));
    EXPECT_TRUE(has({0xB4, 7, 99}));
}

// A format-0 file of `count` program changes at time 0, all but the first in running status.
std::string programChangeFile(const std::filesystem::path& path, std::size_t count) {
    // The first event is delta 0 and a full program change to 5. Each later one is delta 0 plus a
    // program byte, kept below 0x80 by i % 128, so with running status every further event costs
    // two bytes.
    std::string track = std::string("\x00\xC0\x05", 3);
    for (std::size_t i = 1; i < count; ++i) track += {'\0', static_cast<char>(i % 128)};
    // The end-of-track meta event closes the track.
    track += std::string("\x00\xFF\x2F\x00", 4);
    // Writes a length as four big-endian bytes, as chunk lengths require.
    const auto be32 = [](std::size_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The fixed header chunk is followed by the track chunk and its length.
    kivo::test::writeText(path, std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14) + "MTrk" + be32(track.size()) + track);
    return path.string();
}

// A load that runs out of memory, or a song above the player's record cap, is refused with the
// reader's line; the song, the file and the pending load stay, and the process goes on.
TEST_F(AUMIDISequencerTest, LoadsRefusedForMemoryOrSizeKeepTheSong) {
    // 900000 program changes make a song large enough to exhaust the limited address space;
    // kMaxSongRecords + 1 is one record past the cap.
    const auto big = programChangeFile(dir.path() / "big.mid", 900'000);
    const auto over = programChangeFile(dir.path() / "over.mid", AUMIDISequencer::kMaxSongRecords + 1);
    const auto small = midiFile("0, 0, Header, 0, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 2, 60, 100\n"
                                "1, 480, Note_off_c, 2, 60, 0\n1, 480, End_track\n0, 0, End_of_file\n",
                                "small");
    struct Row {
        const char* name;
        std::string file;
        bool asSequence;  // through loadSequence() of a music sequence read before the limit
        long headroomMiB;  // address space granted beyond what the process holds; 0: no limit
        AUMIDISequencer::LoadRefusal refusal;
    };
    using R = AUMIDISequencer::LoadRefusal;
    const std::vector<Row> rows = {
        {"file under a limit", big, false, 250, R::outOfMemory},
        {"sequence under a limit", big, true, 160, R::outOfMemory},
        {"file above the record cap", over, false, 0, R::tooLarge},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (row.headroomMiB > 0) continue;  // the sanitizers reserve address space of their own
#endif
        // The small song is loaded in the parent before fork(), so the child starts with it and
        // can check that it survives.
        printed([&] { player->loadMIDIFile(URL::fileURLWithPath(small), true); });
        // Flushing stdout before fork() keeps buffered output from being written by both
        // processes.
        fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failed = 0;
            const auto before = player->getEventList();
            kivo::test::OwnedSequence held;
            // For the sequence row, the big file is read before the limit is set, so only
            // loadSequence() meets the limit; exit 10 if that read fails.
            if (row.asSequence &&
                MusicSequenceFileLoad(held, URL::fileURLWithPath(row.file), kMusicSequenceFile_MIDIType, 0) != noErr)
                _exit(10);
            if (row.headroomMiB > 0) {
                // Reads the current virtual size in KiB and sets the limit to that plus the
                // headroom, in bytes. For example, 250 MiB adds 250 × 1024 = 256000 KiB before the
                // final × 1024. Exit 11 if the size cannot be read or the limit cannot be set.
                std::ifstream status("/proc/self/status");
                long vmKiB = 0;
                for (std::string line; std::getline(status, line);)
                    if (line.rfind("VmSize:", 0) == 0) vmKiB = std::stol(line.substr(7));
                const rlim_t limit = static_cast<rlim_t>(vmKiB + row.headroomMiB * 1024) * 1024;
                const rlimit rl{limit, limit};
                if (vmKiB == 0 || setrlimit(RLIMIT_AS, &rl) != 0) _exit(11);
            }
            std::string out;
            try {
                out = printed([&] {
                    if (row.asSequence)
                        player->loadSequence(held);
                    else
                        player->loadMIDIFile(URL::fileURLWithPath(row.file), true);
                });
            } catch (...) {
                _exit(12);  // never back into the test runner from the child
            }
            // Each failed check sets its own bit in the exit code, so the parent's message can
            // name several failures at once.
            if (out.find("MIDISequence::Fehler: 1685348671. \nDie MIDI Datei konnte nicht geladen werden.") ==
                std::string::npos)
                failed |= 1;
            if (player->getEventList() != before) failed |= 2;
            if (!player->currentFile() || player->currentFile()->path() != small) failed |= 4;
            if (player->isLoadPending()) failed |= 8;
            if (player->lastLoadRefusal() != row.refusal) failed |= 16;
            _exit(failed);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: no refusal line, 2: song lost, 4: file lost, 8: load left pending, 12: the load threw, "
               "16: another reason";
    }
}

TEST_F(AUMIDISequencerTest, SetChannelMovesChannelMessagesOnly) {
    load({{0, 0x90, 60, 100}, {1, 0xB3, 7, 1}, {2, 0xE0, 0, 64}});
    // Channel 16 is refused with a printed error.
    EXPECT_EQ(printed([&] { player->setChannel(16); }), "AUMIDISequencer::ERROR: The channel is invalid.\n");
    // Moves every channel message of the loaded song to channel 5; statuses from 0xF0 up keep
    // their byte.
    player->setChannel(5);
    EXPECT_EQ(player->currentChannel(), 5);
    std::vector<uint8_t> firsts;
    for (const auto& e : player->getEventList()) firsts.push_back(e->pEvent()->data[0]);
    for (auto b : firsts) EXPECT_TRUE(b >= 0xF0 || (b & 0x0F) == 5) << int(b);

    // A single-channel player moves every load onto its channel, and the render side plays it.
    player->setIsMultiChannel(false);
    // Both controllers, loaded on channels 1 and 2, come out on channel 5 as 0xB5.
    load({{0, 0xB1, 7, 1}, {1, 0xB2, 7, 2}});
    printed([&] { player->start(10); });
    const auto out = afterStart(10, 4);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].b0, 0xB5);
    EXPECT_EQ(out[1].b0, 0xB5);
}

// MARK: - The render cycle

TEST_F(AUMIDISequencerTest, TheWindowFollowsTheTempoFactor) {
    // Each call plays [time, time + frames): an event due at the window's end waits for the next
    // call's first frame, and the fraction of frames × factor carries over.
    struct Row {
        double factor;
        int64_t frames;
        int calls;
        std::vector<Event> events;
        std::vector<Emitted> expected;
        int64_t index;
        int64_t position;
    };
    // Row one: from 1000, 512 frames play [1000, 1512), so the event at 512 plays at 1512 in the
    // second call and 513 at 1513, while 2000 lies past position 1024. Row two: factor 2 moves the
    // song 1024 samples per call, so 600 plays at 1000 + 600 / 2 = 1300. Row three: factor 0.5
    // with 3 frames moves 1.5 samples per call, so 1 and 2 play at 1002 and 1004.
    const std::vector<Row> rows = {
        {1.0, 512, 2, {{0, 0xB0, 1, 1}, {512, 0xB0, 1, 2}, {513, 0xB0, 1, 3}, {2000, 0xB0, 1, 4}},
         {{1000, 0xB0, 1, 1}, {1512, 0xB0, 1, 2}, {1513, 0xB0, 1, 3}}, 3, 1024},
        {2.0, 512, 1, {{600, 0xB0, 1, 1}, {2000, 0xB0, 1, 2}}, {{1300, 0xB0, 1, 1}}, 1, 1024},
        {0.5, 3, 2, {{1, 0xB0, 1, 1}, {2, 0xB0, 1, 2}, {5, 0xB0, 1, 3}}, {{1002, 0xB0, 1, 1}, {1004, 0xB0, 1, 2}}, 2, 3},
        {1.0, 0, 1, {{0, 0xB0, 1, 1}, {1, 0xB0, 1, 2}}, {}, 0, 0},
    };
    for (const auto& row : rows) {
        load(row.events);
        player->setTempoFactor(row.factor);
        printed([&] { player->start(1000); });
        auto got = afterStart(1000, row.frames);
        // The first call also carried the start's 80 reset messages, which afterStart() removed;
        // each further call continues where the last one ended.
        for (int call = 1; call < row.calls; ++call) {
            const auto more = run(1000 + call * row.frames, row.frames);
            got.insert(got.end(), more.begin(), more.end());
        }
        EXPECT_EQ(got, row.expected) << row.factor << " " << row.frames;
        EXPECT_EQ(player->getCurrentEventIndex(), row.index) << row.factor;
        EXPECT_EQ(player->getCurrentPositionInSamples(), row.position) << row.factor;
    }
}

TEST_F(AUMIDISequencerTest, TheReducedWalkTimesEventsFromTheStartWithoutTheFactor) {
    load({{550, 0xB0, 7, 1}, {600, 0xB1, 7, 2}, {601, 0xB2, 7, 3}});
    player->setTempoFactor(2.0);
    // The host's records are its own: changing one does not change what plays.
    player->getEventList().front()->pEvent()->data[2] = 99;
    printed([&] { player->start(1000); });
    std::vector<Emitted> got;
    // From a start at 1000, processInternal(1500, 100) returns the events at song times 550 and
    // 600, stamped 1550 and 1600 with no division by the factor 2. The event at 601 is left, so
    // the index stops at 2.
    for (const auto& e : player->processInternal(1500, 100)) got.push_back({e.eventSampleTime, e.data[0], e.data[1], e.data[2]});
    EXPECT_EQ(got, (std::vector<Emitted>{{1550, 0xB0, 7, 1}, {1600, 0xB1, 7, 2}}));
    EXPECT_EQ(player->getCurrentEventIndex(), 2);
}

TEST_F(AUMIDISequencerTest, LateEventsAreLoggedAndNotesAmongThemDropped) {
    load({{0, 0x93, 60, 100}, {0, 0xB0, 7, 100}, {10, 0xB0, 7, 50}});
    printed([&] { player->start(100); });
    // Both time-0 events play at 100, the controller ahead of the note.
    EXPECT_EQ(afterStart(100, 4), (std::vector<Emitted>{{100, 0xB0, 7, 100}, {100, 0x93, 60, 100}}));
    // Rewinding the index without moving the position puts both time-0 events in the past for the
    // call at 104.
    player->setCurrentEventIndex(0);
    std::vector<Emitted> got;
    // Each late event prints the warning block. The controller goes out stamped
    // AUEventSampleTimeImmediate and the note on is dropped, so one record comes back against two
    // warnings.
    const auto out = printed([&] { got = run(104, 4); });
    EXPECT_EQ(got, (std::vector<Emitted>{{AUEventSampleTimeImmediate, 0xB0, 7, 100}}));
    const std::string late = kivo::test::lines({"sequencer position: 4",
                                                "AUMIDISequencer::WARNING: A MIDI events is out of the timeframe (in "
                                                "the past) and will be scheduled now.",
                                                "expected frame time: 104", "allowed frame min: 104", "current: 100 (-8)",
                                                "tempo factor: 1.0 (120.0) bpm"});
    EXPECT_EQ(out, late + late);

    // The note that stayed sounding is released by a seek, keeping its channel and key.
    printed([&] { player->seekToPosition(0.5); });
    got = run(108, 4);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), (Emitted{108, 0x93, 60, 0}));
    EXPECT_EQ(player->getCurrentEventIndex(), 3);
}

TEST_F(AUMIDISequencerTest, OneCallReleasesThenHandsOnMessagesThenPlaysTheFile) {
    // Channel 4's note starts first; channel 3's ends at 20.
    load({{0, 0x94, 60, 90}, {1, 0x93, 60, 100, 19.0f}, {10, 0xB0, 7, 50}});
    printed([&] { player->start(100); });
    afterStart(100, 4);
    // A seek releases the sounding notes first.
    printed([&] { player->seekToPosition(0.0); });
    player->sendEvent(1, 0xC0, 1, 0);
    // Order within the call at 104: first the releases of both sounding notes from the seek, then
    // the queued program change, then the song again from 0, with channel 4's note at 104 and
    // channel 3's at 105.
    EXPECT_EQ(run(104, 8),
              (std::vector<Emitted>{{104, 0x94, 60, 0}, {104, 0x93, 60, 0}, {104, 0xC1, 1, 0}, {104, 0x94, 60, 90},
                                    {105, 0x93, 60, 100}}));

    // The note-off of channel 3 ends channel 3's note only, though channel 4's came first.

    // A stop: the notes still sounding, then the 80 reset messages.
    printed([&] { player->start(100); });
    afterStart(100, 4);
    // A 17-frame call from 104 reaches song time 21: the controller at beat 10 plays at 110, and
    // channel 3's note off, beat 1 plus a length of 19, plays at 120.
    EXPECT_EQ(run(104, 17), (std::vector<Emitted>{{110, 0xB0, 7, 50}, {120, 0x83, 60, 0}}));
    printed([&] { player->stop(); });
    // The stop's output is one release for channel 4's note, then the 80 reset messages, all at
    // 121.
    const auto stopped = run(121, 4);
    ASSERT_EQ(stopped.size(), 81u);
    EXPECT_EQ(stopped.front(), (Emitted{121, 0x94, 60, 0}));  // channel 3's ended with its note-off
    for (std::size_t i = 1; i < stopped.size(); ++i) {
        EXPECT_EQ(stopped[i].time, 121);
        EXPECT_EQ((Triple{stopped[i].b0, stopped[i].b1, stopped[i].b2}), stopMessages()[i - 1]) << i;
    }
}

// The reset that start() queues goes out at the cycle's first frame, ahead of the song: a program
// change or note at the first beat is neither undone nor cut by it.
TEST_F(AUMIDISequencerTest, TheResetOfAStartPrecedesTheFirstBeat) {
    load({{0, 0xC0, 5, 0}, {1, 0x90, 60, 100, 8.0f}});
    printed([&] { player->start(100); });
    const auto out = run(100, 4);
    // 82 records: the 80 reset messages at frame 100, then the program change at beat 0 and the
    // note at beat 1, which is 101.
    ASSERT_EQ(out.size(), 82u);
    for (std::size_t i = 0; i < 80; ++i) ASSERT_EQ(out[i].time, 100) << i;
    EXPECT_EQ(out[80], (Emitted{100, 0xC0, 5, 0}));
    EXPECT_EQ(out[81], (Emitted{101, 0x90, 60, 100}));
}

TEST_F(AUMIDISequencerTest, FiltersMetaCarriersAndSysExAreNotPlayed) {
    load({{0, 0xB1, 7, 1}, {1, 0xB2, 7, 2}, {2, 0xC2, 5, 0}, {3, 0xB3, 7, 3}});
    // mute(1) drops channel 1's controller and the status filter drops channel 2's program change,
    // leaving channel 2's controller at 101 and channel 3's at 103.
    player->mute(1);
    player->setStatusFilter({0xC0});
    // queued() takes the mute's message off the queue, so it does not show up after the start.
    queued();
    printed([&] { player->start(100); });
    printed([&] { EXPECT_EQ(afterStart(100, 8), (std::vector<Emitted>{{101, 0xB2, 7, 2}, {103, 0xB3, 7, 3}})); });
    delegate->calls.clear();
    player->setStatusFilter({});

    // A song whose last event is filtered still ends.
    player->solo(2);
    queued();
    printed([&] { player->start(100); });
    std::vector<Emitted> got;
    printed([&] { got = afterStart(100, 8); });
    EXPECT_EQ(got, (std::vector<Emitted>{{101, 0xB2, 7, 2}, {102, 0xC2, 5, 0}}));
    drainMainQueue();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"finished"}));
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(AUMIDISequencerTest, TempoCarriersGoToTheSpecialEventsWithTheirRenderTime) {
    const auto path = midiFile("0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                               "1, 0, Control_c, 0, 7, 1\n1, 480, Control_c, 0, 7, 2\n1, 480, End_track\n"
                               "0, 0, End_of_file\n",
                               "tempo");
    printed([&] { player->loadMIDIFile(URL::fileURLWithPath(path), true); });
    const auto events = player->getEventList();
    ASSERT_FALSE(events.empty());
    // The tempo meta event is stored in the song as a record with status STATUS_META, here the
    // first record.
    ASSERT_EQ(events.front()->pEvent()->data[0], STATUS_META);
    printed([&] { player->start(100); });
    std::vector<Emitted> got;
    printed([&] {
        // Two calls cover the whole song, and no meta record appears in what they return.
        got = run(100, 512);
        got = run(612, 24000);
    });
    for (const auto& o : got) EXPECT_NE(o.b0, STATUS_META);
    const auto special = player->specialEvents();
    ASSERT_EQ(special.size(), 1u);
    // The carrier comes out through specialEvents() instead, with the same bytes, stamped with its
    // render time: the start 100 plus song time 0.
    EXPECT_EQ(special[0]->pEvent()->eventSampleTime, 100);
    EXPECT_EQ(special[0]->array(), events.front()->array());
    // The song's own record keeps its file time.
    EXPECT_EQ(player->getEventList().front()->pEvent()->eventSampleTime, 0);
}

// The host keeps the latest carriers, oldest first, however many the song plays.
TEST_F(AUMIDISequencerTest, SpecialEventsKeepTheLatestCarriersInOrder) {
    std::string csv = "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n";
    // 3000 tempo events, one per tick, each with its own value.
    for (int i = 0; i < 3000; ++i) csv += "1, " + std::to_string(i) + ", Tempo, " + std::to_string(400000 + i) + "\n";
    csv += "1, 3000, End_track\n0, 0, End_of_file\n";
    printed([&] { player->loadMIDIFile(URL::fileURLWithPath(midiFile(csv, "tempi")), true); });
    printed([&] { player->start(0); });
    printed([&] {
        // 3100 × 50 samples in 512-frame blocks go past the last tick, and specialEvents() is read
        // on every cycle while the song plays.
        for (int64_t t = 0; t < 3100 * 50; t += 512) {
            run(t, 512);
            player->specialEvents();
        }
    });
    const auto kept = player->specialEvents();
    ASSERT_EQ(kept.size(), AUMIDISequencer::kSpecialCapacity);
    for (std::size_t i = 1; i < kept.size(); ++i)
        ASSERT_LT(kept[i - 1]->pEvent()->eventSampleTime, kept[i]->pEvent()->eventSampleTime) << i;
    // With the start at 0 and factor 1, render time equals song time, so the newest carrier kept
    // matches the song's last record.
    EXPECT_EQ(kept.back()->pEvent()->eventSampleTime, player->getEventList().back()->pEvent()->eventSampleTime);
}

TEST_F(AUMIDISequencerTest, LoopsCountUpAndTheEndStops) {
    // Events at samples 0 and 4 make a song 4 samples long.
    load({{0, 0xB0, 7, 1}, {4, 0xB0, 7, 2}});
    player->setIsLooping(true);
    printed([&] { player->start(100); });
    std::vector<Emitted> got;
    printed([&] {
        // Four 4-frame calls from 100 cover three loop points, at 104, 108 and 112.
        for (int64_t t = 100; t < 116; t += 4) {
            const auto out = run(t, 4);
            got.insert(got.end(), out.begin(), out.end());
        }
    });
    drainMainQueue();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"loop 1", "loop 2", "loop 3"}));
    EXPECT_EQ(player->loopCount(), 3);
    // The stop messages, then a pass every 4 samples: the song's end and the next start share a frame.
    ASSERT_EQ(got.size(), 87u);
    EXPECT_EQ(std::vector<Emitted>(got.begin() + 80, got.end()),
              (std::vector<Emitted>{{100, 0xB0, 7, 1}, {104, 0xB0, 7, 2}, {104, 0xB0, 7, 1}, {108, 0xB0, 7, 2},
                                    {108, 0xB0, 7, 1}, {112, 0xB0, 7, 2}, {112, 0xB0, 7, 1}}));

    delegate->calls.clear();
    player->setIsLooping(false);
    // With looping off, the call at 116 plays the last event and the song finishes.
    printed([&] { got = run(116, 8); });
    EXPECT_EQ(got, (std::vector<Emitted>{{116, 0xB0, 7, 2}}));
    drainMainQueue();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"finished"}));
    // The call after the finish emits 80 messages, the count of a stop, and the call after that
    // emits nothing.
    EXPECT_EQ(run(124, 4).size(), 80u);
    EXPECT_TRUE(run(128, 4).empty());
}

TEST_F(AUMIDISequencerTest, TransportPositionsAndClamps) {
    // At 48000, beats 2 and 4 lie at 48000 and 96000.
    load({{0, 0xB0, 7, 1}, {2, 0xB0, 7, 2}, {4, 0xB0, 7, 3}}, 48000.0);
    EXPECT_EQ(player->getDurationInSamples(), 96000);
    EXPECT_EQ(player->getDurationInSeconds(), 2.0);
    EXPECT_EQ(player->getDurationInBeats(), 4.0);
    struct Row {
        double value;
        int64_t position;
        int64_t index;
        const char* line;
    };
    // The seek value is a fraction of the song: 0.5 lands at 48000, half of 96000, while 2.0
    // clamps to the end and -1.0 to the start. The index then points at the first event at or
    // after the position.
    for (const Row& row : {Row{0.5, 48000, 1, "AUMIDISequencer::seek(0.5)\n"}, Row{2.0, 96000, 2, "AUMIDISequencer::seek(2.0)\n"},
                           Row{-1.0, 0, 0, "AUMIDISequencer::seek(-1.0)\n"}}) {
        EXPECT_EQ(printed([&] { player->seekToPosition(row.value); }), row.line);
        EXPECT_EQ(player->getCurrentPositionInSamples(), row.position) << row.value;
        EXPECT_EQ(player->getCurrentEventIndex(), row.index) << row.value;
    }
    // Not-a-number goes to the start.
    EXPECT_EQ(printed([&] { player->seekToPosition(std::nan("")); }), "AUMIDISequencer::seek(nan)\n");
    EXPECT_EQ(player->getCurrentPositionInSamples(), 0);
    // seekToEvent(1) moves to that event's time; 3 is past the last index, so that call leaves the
    // index at 1.
    player->seekToEvent(1);
    EXPECT_EQ(player->getCurrentPositionInSamples(), 48000);
    EXPECT_EQ(player->getProgress(), 0.5);
    EXPECT_EQ(player->getCurrentPositionInBeats(), 2.0);
    player->seekToEvent(3);
    EXPECT_EQ(player->getCurrentEventIndex(), 1);
    // The render side agrees with the host's view once it has run.
    run(0, 0);
    EXPECT_EQ(player->getCurrentPositionInSamples(), 48000);
    EXPECT_EQ(player->getCurrentEventIndex(), 1);

    // Both setters clamp to the range 0.1 to 10: 0.01 is kept as 0.1 and 20 as 10.
    for (auto [value, kept] : std::vector<std::pair<double, double>>{{0.01, 0.1}, {20.0, 10.0}, {2.0, 2.0}}) {
        player->setTempoFactor(value);
        player->setRate(value);
        EXPECT_EQ(player->getTempoFactor(), kept);
        EXPECT_EQ(player->getRate(), kept);
    }
    // Factors written directly are held to 0.01..100 by the render cycle; not-a-number is 1.0.
    for (auto [field, step] : std::vector<std::pair<double, int64_t>>{{1e9, 400}, {std::nan(""), 4}, {1e-9, 0}}) {
        // A field of 1e9 is held to 100, so 4 frames move the song 400 samples. Not-a-number
        // counts as 1.0, moving it 4. 1e-9 is held to 0.01, moving it 0.04, which leaves the
        // position at 0.
        player->setTempoFactorField(field);
        player->setTempoRateField(1.0);
        printed([&] { player->start(10); });
        // The zero-frame call starts the song at 10, and the 4-frame call from the same time then
        // moves it.
        run(10, 0);
        printed([&] { run(10, 4); });
        EXPECT_EQ(player->getCurrentPositionInSamples(), step) << field;
    }

    printed([&] { player->start(1000); });
    run(5000, 0);
    printed([&] { player->pause(); });
    // The zero-frame call at 5000 brought the render side to 5000, which pause() records.
    EXPECT_EQ(player->pausedSampletime(), 5000);
    run(9000, 0);
    printed([&] { player->_continue(); });
    run(9000, 0);
    // After _continue() and a cycle at 9000, the start time reads 5000, playing resumes, and the
    // suspend time is back to the lowest int64_t.
    EXPECT_EQ(player->sequencerStartTime(), 5000);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->suspendTime(), std::numeric_limits<int64_t>::min());
}

TEST_F(AUMIDISequencerTest, StartWithoutASongPrintsItsLinesAndStaysStopped) {
    // start() first stops and seeks to 0, then finds no song, prints its error and stays stopped,
    // with the stop's 80 messages queued anyway.
    const auto out = printed([&] { player->start(1000); });
    EXPECT_EQ(out, kivo::test::lines({"AUMIDISequencer::stop()", "AUMIDISequencer::seek(0.0)",
                                      "AUMIDISequencer::start() at 1000",
                                      "AUMIDISequencer::ERROR: There is no MIDI data available for playing."}));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(queued(), stopMessages());
}

TEST_F(AUMIDISequencerTest, AFullPoolHoldsTheRestForTheNextCall) {
    // 10000 controllers at beat 0 all fall due in the first call.
    std::vector<Event> events(10000, Event{0, 0xB0, 7, 1});
    load(events);
    printed([&] { player->start(1); });
    // The first call fills the pool with kPoolSize records, 80 of them stop messages.
    EXPECT_EQ(run(1, 16).size(), AUMIDISequencer::kPoolSize);  // the 80 stop messages among them
    EXPECT_EQ(player->poolExhaustedCount(), 1u);
    std::vector<Emitted> rest;
    const auto out = printed([&] { rest = run(17, 16); });
    EXPECT_EQ(out.find("WARNING"), std::string::npos);
    // The rest, 10000 - (kPoolSize - 80), come out in the next call at its first frame, 17,
    // without a late warning.
    ASSERT_EQ(rest.size(), 10000 - (AUMIDISequencer::kPoolSize - 80));
    for (const auto& o : rest) EXPECT_EQ(o.time, 17);
}

// Every event lands within one frame of start + file time / factor, whatever the block size,
// factor and rate, and the song plays to its end.
TEST_F(AUMIDISequencerTest, PositionKeepsTimeAtEveryBlockFactorAndRate) {
    double worst = 0.0;  // reported in the test's XML output
    for (const double rate : {44100.0, 96000.0}) {
        std::vector<Event> events;
        // Uneven beat times make events land at fractions of a block; data byte 2 holds the index,
        // which ties each time to its event.
        for (int i = 0; i < 24; ++i) events.push_back({i * 0.0173 + (i % 3) * 0.0041, 0xB1, 20, uint8_t(i)});
        load(events, rate);
        std::vector<int64_t> fileTimes;
        for (const auto& e : player->getEventList()) fileTimes.push_back(e->pEvent()->eventSampleTime);
        ASSERT_EQ(fileTimes.size(), events.size());
        for (const int64_t frames : {1, 3, 64, 512, 4096}) {
            for (const double factor : {0.3, 0.5, 0.9, 1.5, 2.0}) {
                player->setTempoFactor(factor);
                printed([&] { player->start(7); });
                std::vector<int64_t> got(events.size(), -1);
                int64_t t = 7;
                {
                    kivo::RenderThreadScope scope;
                    // Runs until the song ends, with 200000 cycles as the cap.
                    for (int64_t cycle = 0; player->isPlaying() && cycle < 200000; ++cycle, t += frames)
                        for (auto* e = player->process(t, frames); e; e = e->MIDI.next)
                            if (e->MIDI.data[0] == 0xB1 && e->MIDI.data[1] == 20) got[e->MIDI.data[2]] = e->MIDI.eventSampleTime;
                }
                ASSERT_FALSE(player->isPlaying()) << rate << " " << frames << " " << factor;
                for (std::size_t i = 0; i < got.size(); ++i) {
                    ASSERT_GE(got[i], 0) << "missing event " << i << " at " << rate << " " << frames << " " << factor;
                    // The exact time is start + file time / factor; for example, a file time of
                    // 1000 at factor 0.5 is expected at 7 + 2000 = 2007.
                    const double exact = 7.0 + static_cast<double>(fileTimes[i]) / factor;
                    EXPECT_NEAR(static_cast<double>(got[i]), exact, 1.0) << i << " at " << rate << " " << frames << " " << factor;
                    worst = std::max(worst, std::fabs(static_cast<double>(got[i]) - exact));
                }
            }
        }
    }
    RecordProperty("worst_frames", std::to_string(worst));
}

// A looping song starts again at its End of Track time, whatever the block size; the rest of
// the window goes on into the next pass.
TEST_F(AUMIDISequencerTest, LoopsRepeatAtTheSongLengthAtEveryBlockSize) {
    // Four beats at 480 ticks a beat; the last event lies mid-block.
    const auto path = midiFile("0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Control_c, 1, 20, 1\n"
                               "1, 1584, Control_c, 1, 20, 2\n1, 1920, End_track\n0, 0, End_of_file\n",
                               "loop");
    // At 44100 a beat is 22050 samples, so the End of Track at tick 1920, four beats, is 88200
    // samples.
    player->setSamplerate(44100.0);
    printed([&] { player->loadMIDIFile(URL::fileURLWithPath(path), true); });
    player->setIsLooping(true);
    for (const int64_t frames : {64, 512, 4096}) {
        for (const double factor : {1.0, 0.9}) {
            player->setTempoFactor(factor);
            printed([&] { player->start(0); });
            std::vector<int64_t> starts;
            {
                kivo::RenderThreadScope scope;
                // Collects the render times of the opening controller in the first four passes.
                for (int64_t t = 0; starts.size() < 4; t += frames)
                    for (auto* e = player->process(t, frames); e; e = e->MIDI.next)
                        if (e->MIDI.data[0] == 0xB1 && e->MIDI.data[1] == 20 && e->MIDI.data[2] == 1)
                            starts.push_back(e->MIDI.eventSampleTime);
            }
            // The period is the song's length divided by the factor: 88200 at 1.0 and 98000 at
            // 0.9.
            const double period = 4 * 22050.0 / factor;
            for (std::size_t i = 0; i < starts.size(); ++i)
                EXPECT_NEAR(static_cast<double>(starts[i]), i * period, 1.0) << frames << " " << factor << " pass " << i;
        }
    }
    printed([&] { player->stop(); });
    drainMainQueue();
}

TEST_F(AUMIDISequencerTest, AStartAtSampleZeroPlaysInTheFirstCall) {
    load({{0, 0xB1, 20, 1}, {3, 0xB1, 20, 2}});
    printed([&] { player->start(0); });
    // At a rate of 2, the event at beat 3 is sample 3, inside the first 4 frames from 0.
    EXPECT_EQ(afterStart(0, 4), (std::vector<Emitted>{{0, 0xB1, 20, 1}, {3, 0xB1, 20, 2}}));
}

// Only what silences a channel ends its sounding notes; other messages leave them sounding.
TEST_F(AUMIDISequencerTest, MessagesEndOnlyTheNotesOfTheChannelsTheySilence) {
    struct Row {
        const char* name;
        std::function<void(AUMIDISequencer&)> action;
        std::vector<uint8_t> released;  // note-on statuses released, in order
    };
    const std::vector<Row> rows = {
        {"controller", [](AUMIDISequencer& p) { p.sendEvent(0, 0xB0, 7, 90); }, {}},
        {"program", [](AUMIDISequencer& p) { p.sendEvent(1, 0xC0, 5, 0); }, {}},
        {"short message", [](AUMIDISequencer& p) { p.sendEvent(std::vector<uint8_t>{0xF8}); }, {}},
        {"mute", [](AUMIDISequencer& p) { p.mute(1); }, {0x91}},
        {"solo", [](AUMIDISequencer& p) { p.solo(2); }, {0x90, 0x91}},
        {"mute all", [](AUMIDISequencer& p) { p.muteAll(); }, {0x90, 0x91, 0x92}},
        {"seek", [](AUMIDISequencer& p) { p.seekToPosition(0.0); }, {0x90, 0x91, 0x92}},
        {"pause", [](AUMIDISequencer& p) { p.pause(); }, {0x90, 0x91, 0x92}},
    };
    for (const auto& row : rows) {
        // Three notes at samples 0, 1 and 2 on channels 0 to 2 and a controller at 50, so all
        // three notes are sounding after the first 4 frames.
        load({{0, 0x90, 60, 100}, {1, 0x91, 61, 100}, {2, 0x92, 62, 100}, {50, 0xB0, 7, 1}});
        // unmuteAll() undoes the mute or solo of the row before.
        player->unmuteAll();
        printed([&] { player->start(0); });
        afterStart(0, 4);
        printed([&] { row.action(*player); });
        std::vector<uint8_t> released;
        // Releases come as velocity-0 note ons, so only those are collected.
        for (const auto& e : run(4, 4))
            if ((e.b0 & 0xF0) == 0x90 && e.b2 == 0) released.push_back(e.b0);
        EXPECT_EQ(released, row.released) << row.name;
    }
    printed([&] { player->stop(); });
}

// A packet longer than a record's three bytes stays in the song and is never played.
TEST_F(AUMIDISequencerTest, RecordsLongerThanThreeBytesAreNotPlayed) {
    std::string packet = "1, 0, System_exclusive_packet, 200";
    // The packet's first byte is 0x90, so its first three bytes look like a note on.
    for (int i = 0; i < 200; ++i) packet += ", " + std::to_string(i == 0 ? 0x90 : i % 100);
    const auto path = midiFile("0, 0, Header, 1, 1, 480\n1, 0, Start_track\n" + packet +
                                   "\n1, 10, Control_c, 1, 20, 1\n1, 20, End_track\n0, 0, End_of_file\n",
                               "packet");
    printed([&] { player->loadMIDIFile(URL::fileURLWithPath(path), true); });
    const auto events = player->getEventList();
    ASSERT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& e) { return e->pEvent()->length > 3; }));
    printed([&] { player->start(0); });
    std::vector<Emitted> got;
    kivo::RenderThreadScope scope;
    for (int64_t t = 0; t < 48000; t += 512)
        for (auto* e = player->process(t, 512); e; e = e->MIDI.next) {
            // Each emitted record holds at most three bytes.
            EXPECT_LE(e->MIDI.length, 3) << int(e->MIDI.data[0]);
            got.push_back({e->MIDI.eventSampleTime, e->MIDI.data[0], e->MIDI.data[1], e->MIDI.data[2]});
        }
    // Beside the reset messages of the start and of the song's end, only the controller plays:
    // nothing of the packet, not even its first three bytes.
    std::vector<Emitted> played;
    for (const auto& e : got) {
        // The reset messages are controllers 64 and 120 and up with value 0, and program 0.
        const bool reset = ((e.b0 & 0xF0) == 0xB0 && (e.b1 == 64 || e.b1 >= 120) && e.b2 == 0) ||
                           ((e.b0 & 0xF0) == 0xC0 && e.b1 == 0 && e.b2 == 0);
        if (!reset) played.push_back(e);
    }
    // The controller at tick 10, with 480 ticks a beat, is 10 / 480 × 24000 = 500 samples.
    EXPECT_EQ(played, (std::vector<Emitted>{{500, 0xB1, 20, 1}}));
}

// MARK: - The render thread

TEST_F(AUMIDISequencerTest, ProcessDoesNotAllocateOverAWholeRun) {
    const auto first = midiFile("0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                                "1, 0, Note_on_c, 0, 60, 100\n1, 0, Control_c, 0, 64, 127\n1, 240, Note_on_c, 1, 62, 90\n"
                                "1, 480, Note_off_c, 0, 60, 0\n1, 480, Control_c, 0, 64, 0\n1, 960, Note_off_c, 1, 62, 0\n"
                                "1, 960, End_track\n0, 0, End_of_file\n",
                                "first");
    const auto second = midiFile("0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 3, 64, 100\n"
                                 "1, 480, Note_off_c, 3, 64, 0\n1, 480, End_track\n0, 0, End_of_file\n",
                                 "second");
    printed([&] { player->loadMIDIFile(URL::fileURLWithPath(first), true); });
    player->setIsLooping(true);
    printed([&] { player->start(0); });
    std::size_t allocations = 0;
    int64_t t = 0;
    std::size_t events = 0;
    // Only allocations made inside process() are counted, between the counter's creation and its
    // read.
    auto cycle = [&](int64_t frames) {
        kivo::RenderThreadScope scope;
        kivo::test::AllocationCounter counter;
        const AURenderEvent* head = player->process(t, frames);
        allocations += counter.count();
        for (auto* e = head; e; e = e->MIDI.next) ++events;
        t += frames;
    };
    // The run covers loop passes, a pending load taken at the loop point, a restart, a seek, a
    // mute, a queued note, an index rewind and the final finish.
    printed([&] {
        for (int i = 0; i < 20; ++i) cycle(4096);
        player->loadMIDIFile(URL::fileURLWithPath(second), false);
        player->setIsLooping(true);
        player->start(t);
        for (int i = 0; i < 40; ++i) cycle(4096);
        player->seekToPosition(0.5);
        player->mute(3);
        player->sendEvent(0, 0x90, 1, 2);
        player->setCurrentEventIndex(0);
        for (int i = 0; i < 10; ++i) cycle(4096);
        player->setIsLooping(false);
        for (int i = 0; i < 40; ++i) cycle(4096);
    });
    drainMainQueue();
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(events, 100u);
    EXPECT_NE(std::find(delegate->calls.begin(), delegate->calls.end(), "loaded"), delegate->calls.end());
    EXPECT_EQ(delegate->calls.back(), "finished");
}

TEST_F(AUMIDISequencerTest, ConcurrencyRenderingWhileTheHostLoadsSeeksMutesAndSends) {
    std::vector<Event> events;
    // 200 notes a beat apart, spread over channels 0 to 7.
    for (int i = 0; i < 200; ++i) events.push_back({double(i), uint8_t(0x90 | (i % 8)), uint8_t(40 + i % 40), 100});
    load(events);
    player->setIsLooping(true);
    printed([&] { player->start(0); });

    constexpr int kMessages = 3000;
    std::atomic<bool> done{false};
    std::atomic<int> received{0};
    std::vector<int> seen(kMessages, 0);
    std::thread render([&] {
        kivo::RenderThreadScope scope;
        int64_t t = 0;
        int after = 0;
        // Renders until the host is done and every message has arrived; 100000 further cycles is
        // the cap, so a lost message cannot hang the test.
        while ((!done.load() || received.load() < kMessages) && after < 100000) {
            if (done.load()) ++after;
            for (auto* e = player->process(t, 64); e; e = e->MIDI.next) {
                // Pitch bend on channel 15 carries the message number in two 7-bit halves, data1 =
                // i & 0x7F and data2 = i >> 7, so message 300 arrives as 44 and 2.
                if (e->MIDI.data[0] == 0xEF) {
                    ++seen[e->MIDI.data[1] | (e->MIDI.data[2] << 7)];
                    received.fetch_add(1);
                }
            }
            t += 64;
        }
    });
    auto& seq = sequences.emplace_back(std::make_unique<kivo::test::OwnedSequence>());
    MusicTrack track = seq->newTrack();
    MIDIChannelMessage message{0xB0, 7, 1, 0};
    MusicTrackNewMIDIChannelEvent(track, 1.0, &message);
    printed([&] {
        for (int i = 0; i < kMessages; ++i) {
            while (i - received.load() > 256) std::this_thread::yield();
            player->sendEvent(15, 0xE0, uint8_t(i & 0x7F), uint8_t(i >> 7));
            // Every 500 messages the host also seeks, mutes, unmutes, pauses, continues, doubles
            // the tempo, loads two songs and solos channel 1.
            switch (i % 500) {
                case 50: player->seekToPosition(0.3); break;
                case 100: player->mute(2); break;
                case 150: player->unmute(2); break;
                case 200: player->pause(); break;
                case 250: player->_continue(); break;
                case 300: player->setTempoFactor(2.0); break;
                case 350: player->loadSequence(*seq); break;
                case 400: player->loadSequence(*sequences.front()); break;
                case 450: player->solo(1); break;
                default: break;
            }
        }
        done.store(true);
        render.join();
    });
    EXPECT_EQ(player->droppedRealtimeCount(), 0u);
    // Each message must arrive exactly once, and none may be dropped.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kMessages);
}
