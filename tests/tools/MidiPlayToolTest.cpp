// kivo-midi-play: a file played through the render-time player and recorded comes back with the
// same notes on the same channels, at the same beats (factor 1.0) or at half of them (2.0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <tuple>
#include <vector>

#include "MIDISequences/AUMIDISequencer.h"
#include "support/MidiFiles.h"
#include "support/Python.h"
#include "support/TestHelpers.h"

namespace {

struct Note {
    double tick;  // at 480 ticks a beat
    int channel;
    int key;
    bool on;
};

// The notes of a file's CSV form, ticks scaled to 480 a beat, in time order.
std::vector<Note> notesOf(const std::string& csv) {
    std::vector<Note> notes;
    std::istringstream lines(csv);
    std::string line;
    double division = 480;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) f.push_back(field.substr(field.find_first_not_of(' ')));
        if (f.size() >= 6 && f[2] == "Header") division = std::stod(f[5]);
        if (f.size() < 6 || (f[2] != "Note_on_c" && f[2] != "Note_off_c")) continue;
        const bool on = f[2] == "Note_on_c" && std::stoi(f[5]) > 0;
        notes.push_back({std::stod(f[1]) * 480.0 / division, std::stoi(f[3]), std::stoi(f[4]), on});
    }
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return std::tie(a.tick, a.channel, a.key, a.on) < std::tie(b.tick, b.channel, b.key, b.on);
    });
    return notes;
}

// Runs the tool; its exit status and the "N events emitted, M recorded" figures (-1 when absent).
struct ToolRun {
    int status = -1;
    long long emitted = -1;
    long long recorded = -1;
};

ToolRun playTool(const std::string& args) {
    ToolRun run;
    FILE* pipe = popen((std::string(KIVO_MIDI_PLAY_TOOL) + " " + args + " 2>/dev/null").c_str(), "r");
    if (!pipe) return run;
    char line[512];
    while (std::fgets(line, sizeof line, pipe))
        std::sscanf(line, "kivo-midi-play: %lld events emitted, %lld recorded", &run.emitted, &run.recorded);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(MidiPlayToolTest, PlayedAndRecordedNotesMatchTheFile) {
    kivo::test::TempDir dir;
    std::string csv = "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                      "2, 0, Start_track\n";
    // Three channels, notes 40 ticks apart and overlapping.
    std::vector<std::pair<int, std::string>> rows;
    for (int i = 0; i < 24; ++i) {
        const std::string note = std::to_string((i % 3) * 4) + ", " + std::to_string(50 + i);
        rows.emplace_back(40 * i, ", Note_on_c, " + note + ", 100\n");
        rows.emplace_back(40 * i + 100, ", Note_off_c, " + note + ", 0\n");
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [tick, row] : rows) csv += "2, " + std::to_string(tick) + row;
    csv += "2, 1060, End_track\n0, 0, End_of_file\n";
    const auto in = dir.path() / "in.mid";
    kivo::test::writeText(dir.path() / "in.csv", csv);
    ASSERT_TRUE(kivo::test::runProgram({"csvmidi", "-z", (dir.path() / "in.csv").string(), in.string()}).has_value());
    const auto expected = notesOf(*kivo::test::runProgram({"midicsv", in.string()}));
    ASSERT_EQ(expected.size(), 48u);

    for (const double factor : {1.0, 2.0}) {
        const auto out = dir.path() / ("out" + std::to_string(int(factor)) + ".mid");
        const std::string command = std::string(KIVO_MIDI_PLAY_TOOL) + " " + in.string() + " " + out.string() +
                                    " --block 333 --rate 44100 --tempo-factor " + std::to_string(factor) +
                                    " > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto played = kivo::test::runProgram({"midicsv", out.string()});
        ASSERT_TRUE(played.has_value());
        const auto got = notesOf(*played);
        ASSERT_EQ(got.size(), expected.size()) << *played;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].channel, expected[i].channel) << i;
            EXPECT_EQ(got[i].key, expected[i].key) << i;
            EXPECT_EQ(got[i].on, expected[i].on) << i;
            EXPECT_NEAR(got[i].tick, expected[i].tick / factor, 1.0) << i << " at factor " << factor;
        }
    }

    // Arguments the tool refuses.
    for (const std::string& args :
         std::vector<std::string>{"", in.string(), in.string() + " x.mid --block 0", in.string() + " x.mid --rate abc"}) {
        EXPECT_NE(std::system((std::string(KIVO_MIDI_PLAY_TOOL) + " " + args + " > /dev/null 2>&1").c_str()), 0) << args;
    }
}

// Files and destinations that once gave a wrong exit status or lost events: the tool plays until
// the player has stopped, counts what it emitted and recorded, and fails when it cannot save.
TEST(MidiPlayToolTest, ExitStatusAndCountsForBurstsGapsAndUnwritableDestinations) {
    kivo::test::TempDir dir;
    auto midi = [&](const std::string& name, const std::string& body) {
        const auto csv = dir.path() / (name + ".csv");
        const auto file = dir.path() / (name + ".mid");
        kivo::test::writeText(csv, "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n" + body + "0, 0, End_of_file\n");
        EXPECT_TRUE(kivo::test::runProgram({"csvmidi", "-z", csv.string(), file.string()}).has_value());
        return file.string();
    };
    std::string burst;
    for (int i = 0; i < 100000; ++i) burst += "1, 0, Control_c, 1, 20, " + std::to_string(i % 128) + "\n";
    burst += "1, 0, End_track\n";
    const auto burstFile = midi("burst", burst);
    // Ten minutes of silence between a note's start and end (1200 beats at 120 bpm).
    const auto gapFile = midi("gap", "1, 0, Note_on_c, 0, 60, 100\n1, 576000, Note_off_c, 0, 60, 0\n1, 576000, End_track\n");
    const auto blocker = dir.path() / "plain-file";
    kivo::test::writeText(blocker, "x");
    std::filesystem::create_directory(dir.path() / "taken");

    struct Row {
        std::string name, in, out;
        int status;
        long long fileEvents;  // events of the file among those emitted and recorded
    };
    const std::vector<Row> rows = {
        {"burst", burstFile, (dir.path() / "burst-out.mid").string(), 0, 100000},
        {"gap", gapFile, (dir.path() / "gap-out.mid").string(), 0, 2},
        {"under a file", gapFile, (blocker / "out.mid").string(), 1, 2},
        {"onto a folder", gapFile, (dir.path() / "taken").string(), 1, 2},
    };
    // Besides the file's events: the reset messages of the load, the start and the end, 80 each.
    constexpr long long kResets = 240;
    for (const auto& row : rows) {
        const auto run = playTool(row.in + " " + row.out);
        EXPECT_EQ(run.status, row.status) << row.name;
        EXPECT_EQ(run.emitted, row.fileEvents + kResets) << row.name;
        EXPECT_EQ(run.recorded, run.emitted) << row.name;
    }
    const auto played = kivo::test::runProgram({"midicsv", (dir.path() / "burst-out.mid").string()});
    ASSERT_TRUE(played.has_value());
    EXPECT_GT(std::count(played->begin(), played->end(), '\n'), 100000);
}

// A song longer than a day of song time is refused before it plays; a day exactly plays.
TEST(MidiPlayToolTest, SongsLongerThanADayAreRefusedUpFront) {
    kivo::test::TempDir dir;
    struct Row {
        const char* name;
        long long offTick;  // at one tick a beat: 172800 beats are a day at 120 bpm
        const char* rate;
        int status;
    };
    const std::vector<Row> rows = {
        {"a day", 172800, "48000", 0},
        {"a day and a beat", 172801, "48000", 1},
        {"a day and a beat at 44100", 172801, "44100", 1},
        {"a note-off 0x0FFFFFFF beats on", 0x0FFFFFFF, "48000", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto csv = dir.path() / "long.csv";
        const auto in = dir.path() / "long.mid";
        const auto out = dir.path() / "long-out.mid";
        const auto err = dir.path() / "err.txt";
        std::filesystem::remove(out);
        kivo::test::writeText(csv, "0, 0, Header, 0, 1, 1\n1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 100\n1, " +
                                       std::to_string(row.offTick) + ", Note_off_c, 0, 60, 0\n1, " +
                                       std::to_string(row.offTick) + ", End_track\n0, 0, End_of_file\n");
        ASSERT_TRUE(kivo::test::runProgram({"csvmidi", csv.string(), in.string()}).has_value());
        const std::string command = std::string(KIVO_MIDI_PLAY_TOOL) + " " + in.string() + " " + out.string() +
                                    " --block 1048576 --rate " + row.rate + " > /dev/null 2> " + err.string();
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), row.status);
        const std::string said = kivo::test::readText(err);
        if (row.status == 0) {
            EXPECT_TRUE(std::filesystem::exists(out));
        } else {
            EXPECT_NE(said.find("lasts longer than 24 hours of song time"), std::string::npos) << said;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

// Under an address-space limit a file either plays or is refused with its reason and exit 1,
// never an abort, and the output file stays as it was. The player's cap counts SysEx bytes as
// well as records, so that every file it takes plays in 1 GiB.
TEST(MidiPlayToolTest, UnderAnAddressSpaceLimitAFilePlaysOrIsRefusedWithItsReason) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
    kivo::test::TempDir dir;
    using P = AUMIDISequencer;
    // SysEx events of 63 bytes, as many as the player's cap takes, and 1024-byte ones one past it.
    const std::size_t atCap = P::kMaxSongCost / P::songCost(1, 63);
    const std::size_t pastCap = P::kMaxSongCost / P::songCost(1, 1024) + 1;
    const auto sysExAtCap = kivo::test::writeSysExFile(dir.path() / "sysex-cap.mid", atCap, 63);
    const auto sysExPastCap = kivo::test::writeSysExFile(dir.path() / "sysex-over.mid", pastCap, 1024);
    const auto notes = kivo::test::writeNoteFile(dir.path() / "notes.mid", 500'000);
    const auto programs = kivo::test::writeProgramChangeFile(dir.path() / "pc-max.mid", 1'999'990);
    const auto programsInCap = kivo::test::writeProgramChangeFile(dir.path() / "pc.mid", 900'000);
    // 65,535 tracks of one note each.
    std::string tracks = std::string("MThd\0\0\0\x06\0\x01\xFF\xFF\0\x60", 14);
    for (int i = 0; i < 65535; ++i) tracks += std::string("MTrk\0\0\0\x0C\0\x90\x3C\x40\x01\x80\x3C\0\0\xFF\x2F\0", 20);
    kivo::test::writeText(dir.path() / "tracks.mid", tracks);
    const auto manyTracks = (dir.path() / "tracks.mid").string();
    const std::string needs = "needs about", memory = "memory ran out", tooLarge = "is too large for the player";
    struct Row {
        const char* name;
        std::string file;
        long limitKiB;  // 0: none
        int status;
        std::vector<std::string> reasons;  // one of them is said when refused
    };
    const std::vector<Row> rows = {
        {"SysEx at the player's cap, in 1 GiB", sysExAtCap, 1'048'576, 0, {}},
        {"SysEx at the player's cap, in 1 GB", sysExAtCap, 1'000'000, 1, {needs}},
        {"SysEx at the player's cap, in 400 MB", sysExAtCap, 400'000, 1, {needs, memory}},
        {"SysEx past the player's cap", sysExPastCap, 0, 1, {tooLarge}},
        {"500,000 notes, in 400 MB", notes, 400'000, 1, {needs, memory}},
        {"65,535 tracks, in 150 MB", manyTracks, 150'000, 1, {needs, memory}},
        {"at the file reader's event cap, in 1 GB", programs, 1'000'000, 1, {tooLarge, memory}},
        {"within the player's cap, in 300 MB", programsInCap, 300'000, 1, {needs, memory}},
    };
    const auto out = dir.path() / "out.mid";
    const auto err = dir.path() / "err.txt";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        kivo::test::writeText(out, "the previous take");
        const std::string limit = row.limitKiB > 0 ? "ulimit -v " + std::to_string(row.limitKiB) + "; " : "";
        const std::string command = "/bin/sh -c '" + limit + "exec " + KIVO_MIDI_PLAY_TOOL + " " + row.file + " " +
                                    out.string() + " --block 1048576' > /dev/null 2> " + err.string();
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        const std::string said = kivo::test::readText(err);
        EXPECT_EQ(WEXITSTATUS(status), row.status) << "ended by a signal when above 128: " << command << "\n" << said;
        if (row.status == 0) continue;
        EXPECT_TRUE(std::any_of(row.reasons.begin(), row.reasons.end(),
                                [&](const std::string& reason) { return said.find(reason) != std::string::npos; }))
            << said;
        EXPECT_EQ(said.find("holds no MIDI events"), std::string::npos) << said;
        EXPECT_TRUE(kivo::test::readText(out) == "the previous take") << "the output file was replaced";
    }
}
