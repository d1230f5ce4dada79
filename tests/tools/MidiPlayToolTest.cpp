// kivo-midi-play: a file played through the render-time player and recorded comes back with the
// same notes on the same channels, at the same beats (factor 1.0) or at half of them (2.0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <tuple>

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
