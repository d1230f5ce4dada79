// The render-event recorder: start offsets, ghost notes, keeping every event, saving.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/RunLoop.h"
#include "Foundation/URL.h"
#include "MIDISequences/AUMIDIRecorder.h"
#include "support/MidiFiles.h"
#include "support/Python.h"
#include "support/SequenceListener.h"

using ::testing::HasSubstr;
using kivo::test::lines;
using kivo::test::printed;

namespace {

AUMIDIEventEx midi(std::vector<std::uint8_t> bytes, std::int64_t time) {
    // A first byte of 0xF0 selects the SysEx render-event type and anything else the plain MIDI
    // type. The vector's size becomes the length, so messages of 2, 3 or 6 bytes are built the
    // same way.
    const auto type = bytes.at(0) == 0xF0 ? AURenderEventMIDISysEx : AURenderEventMIDI;
    return AUMIDIEventEx(type, bytes, static_cast<std::uint32_t>(bytes.size()), time);
}

std::vector<std::int64_t> times(const AUMIDIMonitor::EventList& events) {
    // Reads each record's sample time in list order; the recorder stores times relative to its
    // start, so these are offsets such as 500 rather than host times.
    std::vector<std::int64_t> out;
    for (const auto& e : events) out.push_back(e->pEvent()->eventSampleTime);
    return out;
}

// The lines of the midicsv listing that hold events (not the track frame).
std::string csvEvents(const std::filesystem::path& file) {
    // Runs the external midicsv tool; when it fails, a fixed marker string comes back instead,
    // which no expected listing matches.
    const auto csv = kivo::test::runProgram({"midicsv", file.string()});
    if (!csv) return "midicsv failed";
    std::string out;
    std::istringstream in(*csv);
    // Keeps only the event rows, dropping the header, track frame and end-of-file lines, so the
    // expectations need not know track lengths.
    for (std::string line; std::getline(in, line);)
        if (line.find("Start_track") == std::string::npos && line.find("End_track") == std::string::npos &&
            line.find("Header") == std::string::npos && line.find("End_of_file") == std::string::npos)
            out += line + "\n";
    return out;
}

class AUMIDIRecorderTest : public ::testing::Test {
protected:
    // Draining the main queue after making the recorder, and again after releasing it in TearDown,
    // lets work they queued run inside this test and not the next one.
    void SetUp() override {
        recorder = AUMIDIRecorder::make();
        kivo::test::drainMainQueue();
    }
    void TearDown() override {
        recorder.reset();
        kivo::test::drainMainQueue();
    }
    std::shared_ptr<AUMIDIRecorder> recorder;
    kivo::test::TempDir dir;
};

TEST_F(AUMIDIRecorderTest, NewRecorderIsStoppedAndKeepsEverything) {
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->getCount(), 0);
    EXPECT_EQ(recorder->getStartTime(), 0);
    EXPECT_EQ(recorder->getPosition(), 0);
    EXPECT_FALSE(recorder->autoClear());
    ASSERT_NE(recorder->recorder(), nullptr);
    EXPECT_EQ(recorder->recorder()->tempo(), 120.0);

    // While the recorder is stopped, record() keeps nothing.
    recorder->record(midi({0x90, 60, 100}, 10));
    EXPECT_EQ(recorder->getCount(), 0);

    // More than the monitor's 512 events are all kept; stop() keeps them, start() empties.
    recorder->start(0);
    for (int i = 0; i < 600; ++i) recorder->record(midi({0xB0, 7, 1}, i));
    kivo::test::drainMainQueue();
    EXPECT_EQ(recorder->getCount(), 600);
    // stop(), pause() and a new sample rate all leave the 600 events in place; start() is what
    // empties them.
    recorder->stop();
    recorder->pause();
    recorder->setSamplerate(44100.0f);
    EXPECT_EQ(recorder->getCount(), 600);
    EXPECT_FALSE(recorder->isRecording());
    recorder->start(5);
    EXPECT_EQ(recorder->getCount(), 0);
    // reset() stops recording and sets the start time back to 0.
    recorder->reset();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->getStartTime(), 0);
}

TEST_F(AUMIDIRecorderTest, TimesCountFromTheStartAndGhostNotesAreDropped) {
    // From a start at 1000, each stored time is the stamp minus the start: 1500 gives 500 and 900
    // gives -100. getPosition() reports the last stored time, even when it is negative.
    recorder->start(1000);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->getStartTime(), 1000);
    // The printed line shows the event already shifted to 500.
    EXPECT_EQ(printed([&] { recorder->record(midi({0x90, 60, 100}, 1500)); }),
              lines({"AUMIDIRecorder::record() : Recorded MIDI event: AUMIDIEvent(next: nil, eventSampleTime: 500, "
                     "eventType: 8, reserved: 0, length: 3, cable: 0, data: (144, 60, 100))"}));
    EXPECT_EQ(recorder->getPosition(), 500);
    recorder->record(midi({0x80, 60, 0}, 900));
    EXPECT_EQ(recorder->getPosition(), -100);
    kivo::test::drainMainQueue();
    // Key 0 at any velocity is a ghost note; velocity 0 of another key is kept.
    EXPECT_EQ(printed([&] {
                  // A note on for key 0 at velocity 100 and a note off for key 0 on channel 3 both
                  // pass silently and are not kept.
                  recorder->record(midi({0x90, 0, 100}, 1600));
                  recorder->record(midi({0x83, 0, 0}, 1600));
              }),
              "");
    // Velocity 0 on key 60 is kept, at 1700 - 1000 = 700, and the list stays in arrival order:
    // 500, -100, 700.
    recorder->record(midi({0x90, 60, 0}, 1700));
    kivo::test::drainMainQueue();
    EXPECT_EQ(times(recorder->getEvents()), (std::vector<std::int64_t>{500, -100, 700}));
}

// An event due at once (the player's late events) is kept where the take has got to.
TEST_F(AUMIDIRecorderTest, ImmediateEventsAreKeptAtTheLastRecordedPosition) {
    // A stamp of AUEventSampleTimeImmediate is not shifted by the start; the event takes the last
    // recorded position instead, or 0 when it is the first event of a take.
    constexpr std::int64_t now = AUEventSampleTimeImmediate;
    struct Row {
        const char* name;
        std::vector<std::int64_t> stamps;  // from a start at 1000
        std::vector<std::int64_t> kept;
    };
    // The first row traced: 1500 gives 500, 25000 gives 24000, the immediate event repeats 24000,
    // and 49000 gives 48000. In the third row the immediate event copies the early -100.
    const std::vector<Row> rows = {
        {"in the middle of a take", {1500, 25000, now, 49000}, {500, 24000, 24000, 48000}},
        {"first of a take", {now, 2000}, {0, 1000}},
        {"after an early event", {900, now}, {-100, -100}},
        {"several in a row", {13000, now, now, 13001}, {12000, 12000, 12000, 12001}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts again at 1000, which also empties the events of the row before.
        recorder->start(1000);
        for (std::size_t i = 0; i < row.stamps.size(); ++i)
            recorder->record(midi({0xB0, 7, static_cast<std::uint8_t>(i)}, row.stamps[i]));
        kivo::test::drainMainQueue();
        EXPECT_EQ(times(recorder->getEvents()), row.kept);
        EXPECT_EQ(recorder->getPosition(), row.kept.back());
        recorder->stop();
    }
    // Saved: the note that began in the middle of the take starts on its beat, not at the start.
    recorder->start(1000);
    // At the default 48000 samples a second and 120 beats a minute, 24000 samples is one beat,
    // which the file writes as tick 480; 48000 samples is two beats, tick 960.
    recorder->record(midi({0x90, 60, 100}, 1000 + 24000));
    // The immediate note on takes the 24000 of the note before it, so both note ons save at tick
    // 480.
    recorder->record(midi({0x90, 64, 100}, now));
    recorder->record(midi({0x80, 60, 64}, 1000 + 48000));
    recorder->record(midi({0x80, 64, 64}, 1000 + 48000));
    const auto path = dir.path() / "late.mid";
    printed([&] { recorder->save(URL::fileURLWithPath(path.string())); });
    EXPECT_EQ(csvEvents(path), "1, 0, Tempo, 500000\n"
                               "2, 480, Note_on_c, 0, 60, 100\n"
                               "2, 480, Note_on_c, 0, 64, 100\n"
                               "2, 960, Note_off_c, 0, 60, 64\n"
                               "2, 960, Note_off_c, 0, 64, 64\n");
}

TEST_F(AUMIDIRecorderTest, SaveWithoutEventsWritesNothing) {
    const auto before = recorder->recorder();
    const auto path = dir.path() / "empty.mid";
    // With nothing recorded, save() prints an error, creates no file and keeps the same inner
    // recorder object.
    EXPECT_EQ(printed([&] { recorder->save(URL::fileURLWithPath(path.string())); }),
              lines({"AUMIDIRecorder::save() : ERROR: The recorder list is empty."}));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(recorder->recorder(), before);
}

TEST_F(AUMIDIRecorderTest, SavedRecordingReadsBackInMidicsv) {
    recorder->start(1000);
    // The events go in out of time order, and among them is a six-byte SysEx message.
    recorder->record(midi({0x80, 60, 64}, 49000));
    recorder->record(midi({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 13000));
    recorder->record(midi({0x90, 60, 100}, 25000));
    recorder->record(midi({0xB1, 7, 90}, 25000));
    const auto before = recorder->recorder();
    const auto path = dir.path() / "take.mid";
    printed([&] { recorder->save(URL::fileURLWithPath(path.string())); });

    // Sorted, all kept, still recording from the same start.
    EXPECT_EQ(times(recorder->getEvents()), (std::vector<std::int64_t>{12000, 24000, 24000, 48000}));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->getStartTime(), 1000);
    // The position stays at the last event recorded, 25000 - 1000 = 24000, not at the largest time
    // after sorting.
    EXPECT_EQ(recorder->getPosition(), 24000);
    // Saving has replaced the inner recorder object.
    EXPECT_NE(recorder->recorder(), before);

    // The tempo sits in track 1. Channel 0's events and the SysEx go to track 2, and channel 1's
    // controller goes to track 3 of its own. 12000 samples is half a beat, tick 240.
    EXPECT_EQ(csvEvents(path), "1, 0, Tempo, 500000\n"
                               "2, 240, System_exclusive, 5, 126, 127, 9, 1, 247\n"
                               "2, 480, Note_on_c, 0, 60, 100\n"
                               "2, 960, Note_off_c, 0, 60, 64\n"
                               "3, 480, Control_c, 1, 7, 90\n");
}

// At each rate two events fall before the start at 10000: a program change 1000 samples early and
// a controller a whole second (rate samples) early. Both save at tick 0, the controller first
// since it is earlier, and their stored times stay negative.
TEST_F(AUMIDIRecorderTest, EventsBeforeTheStartAreSavedAtTimeZero) {
    for (const float rate : {48000.0f, 44100.0f}) {
        SCOPED_TRACE(rate);
        recorder->setSamplerate(rate);
        recorder->start(10000);
        recorder->record(midi({0xC0, 5}, 9000));
        recorder->record(midi({0xB0, 7, 90}, 10000 - static_cast<std::int64_t>(rate)));
        // Half a second after the start is one beat at 120 beats a minute, tick 480, and a full
        // second is tick 960, at either rate.
        recorder->record(midi({0x90, 60, 100}, 10000 + static_cast<std::int64_t>(rate) / 2));
        recorder->record(midi({0x80, 60, 64}, 10000 + static_cast<std::int64_t>(rate)));
        const auto path = dir.path() / "early.mid";
        printed([&] { recorder->save(URL::fileURLWithPath(path.string())); });
        EXPECT_EQ(csvEvents(path), "1, 0, Tempo, 500000\n"
                                   "2, 0, Control_c, 0, 7, 90\n"
                                   "2, 0, Program_c, 0, 5\n"
                                   "2, 480, Note_on_c, 0, 60, 100\n"
                                   "2, 960, Note_off_c, 0, 60, 64\n");
        EXPECT_EQ(times(recorder->getEvents()).front(), -static_cast<std::int64_t>(rate));
    }
}

TEST_F(AUMIDIRecorderTest, RecordingAt44100KeepsItsBeats) {
    std::vector<std::string> listings;
    // A beat is 24000 samples at 48000 and 22050 at 44100. Both runs save ticks 480, 960 and 1440,
    // so the two listings must be equal.
    for (const auto& [rate, beat] : std::vector<std::pair<float, std::int64_t>>{{48000.0f, 24000}, {44100.0f, 22050}}) {
        recorder->setSamplerate(rate);
        recorder->start(0);
        recorder->record(midi({0x90, 60, 100}, beat));
        recorder->record(midi({0x80, 60, 64}, 2 * beat));
        recorder->record(midi({0xB0, 1, 2}, 3 * beat));
        const auto path = dir.path() / ("take" + std::to_string(beat) + ".mid");
        printed([&] { recorder->save(URL::fileURLWithPath(path.string())); });
        listings.push_back(csvEvents(path));
        // The kept events keep their own times.
        EXPECT_EQ(times(recorder->getEvents()), (std::vector<std::int64_t>{beat, 2 * beat, 3 * beat}));
    }
    EXPECT_THAT(listings[0], HasSubstr("2, 480, Note_on_c, 0, 60, 100\n2, 960, Note_off_c, 0, 60, 64\n"));
    EXPECT_EQ(listings[0], listings[1]);
}

TEST_F(AUMIDIRecorderTest, ConcurrencyRecordWhileCountingAndSaving) {
    // Two threads record 300 controllers each, at interleaved times i × 10 + t, while a third
    // thread counts and saves in a loop. Each save sorts the list, yet the count must only grow
    // and never pass 600.
    recorder->start(0);
    constexpr int kEach = 300;
    std::atomic<bool> done{false};
    std::vector<std::thread> players;
    for (int t = 0; t < 2; ++t)
        players.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) recorder->record(midi({0xB0, static_cast<std::uint8_t>(t), 1}, i * 10 + t));
        });
    std::thread saver([&] {
        int round = 0;
        std::int64_t seen = 0;
        while (!done.load()) {
            // Counted while the players record: never fewer than before, never more than sent.
            const std::int64_t count = recorder->getCount();
            EXPECT_GE(count, seen);
            EXPECT_LE(count, 2 * kEach);
            seen = count;
            // Alternates between two file names; this save's printing is not captured.
            recorder->save(URL::fileURLWithPath((dir.path() / ("c" + std::to_string(round++ % 2) + ".mid")).string()));
        }
    });
    for (auto& p : players) p.join();
    done = true;
    saver.join();
    kivo::test::drainMainQueue();
    EXPECT_EQ(recorder->getCount(), 2 * kEach);
    // A last save sorts all 600 events, which the order check below relies on.
    printed([&] { recorder->save(URL::fileURLWithPath((dir.path() / "all.mid").string())); });
    const auto all = times(recorder->getEvents());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(all.size(), 2u * kEach);
}

}  // namespace

// Memory running out on the monitor's queue, where each recorded event is stored, is caught
// there: the process goes on, the recorder says so, and its save writes nothing.
TEST(AUMIDIRecorderMemoryTest, RunningOutOfMemoryOnTheQueueIsMarkedAndNothingIsSaved) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
    // Run in a fresh copy of this program, whose threads hold no heaps of earlier tests.
    if (const char* take = std::getenv("KIVO_TEST_OOM_TAKE")) {
        const std::filesystem::path path = take;
        // One heap for every thread, so that the queue's thread meets the limit at once.
        mallopt(M_ARENA_MAX, 1);
        auto recorder = AUMIDIRecorder::make();
        recorder->start(0);
        // One controller event is recorded over and over; each copy the queue keeps takes memory
        // until an allocation fails.
        const AUMIDIEventEx event(AURenderEventMIDI, {0xB0, 7, 100}, 3, 10);
        const auto url = URL::fileURLWithPath(path.string());
        // The address space is limited only after the recorder and URL exist, so that the loop's
        // growth is what meets the limit; exit 11 when the limit cannot be set.
        if (!kivo::test::limitAddressSpace(16)) _exit(11);
        // The lines of each record are printed (to /dev/null) and freed at once: what stays is
        // what the queue keeps.
        for (int i = 0; i < 20'000'000 && !recorder->allocationFailed(); ++i) {
            try {
                recorder->record(event);
                kivo::RunLoop::main().runUntilIdle();
            } catch (const std::bad_alloc&) {
                // this thread's own allocations may fail first; the queue's must fail in time
            }
        }
        if (!recorder->allocationFailed()) _exit(1);
        try {
            recorder->save(url);
        } catch (...) {
            _exit(4);  // never back into the test runner from the child
        }
        // After the failed allocation, save() must report kAudio_MemFullError and leave the file
        // with its earlier text.
        if (recorder->lastSaveStatus() != kAudio_MemFullError) _exit(2);
        recorder.reset();  // room to read the file back
        if (kivo::test::readText(path) != "the previous take") _exit(3);
        _exit(0);
    }
    kivo::test::TempDir dir;
    const auto path = dir.path() / "take.mid";
    // The file is written beforehand so the child can check that the failed save left it alone.
    kivo::test::writeText(path, "the previous take");
    // rerunQuietly starts this same test in a new process with the variable set and hands back the
    // wait status, which the two checks below read.
    const int status = kivo::test::rerunQuietly(
        "AUMIDIRecorderMemoryTest.RunningOutOfMemoryOnTheQueueIsMarkedAndNothingIsSaved", {{"KIVO_TEST_OOM_TAKE", path.string()}});
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not marked, 2: save status, 3: file replaced, 4: the save threw, 11: no limit, 13: no run";
}
