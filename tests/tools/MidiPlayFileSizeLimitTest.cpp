// kivo-midi-play under a file-size limit: the failed write ends in the tool's error path, which
// removes its temporary file and keeps the file that was there.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/Python.h"
#include "support/TestHelpers.h"

// Builds a one-note MIDI file, puts "old" in the destination, then runs the tool in a shell whose
// file-size limit is zero, so its first write to any file fails.
TEST(MidiPlayFileSizeLimitTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    kivo::test::TempDir dir;
    const auto csv = dir.path() / "in.csv";
    const auto in = dir.path() / "in.mid";
    const auto out = dir.path() / "out.mid";
    kivo::test::writeText(csv, "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 100\n"
                               "1, 240, Note_off_c, 0, 60, 0\n1, 480, End_track\n0, 0, End_of_file\n");
    ASSERT_TRUE(kivo::test::runProgram({"csvmidi", csv.string(), in.string()}).has_value());
    kivo::test::writeText(out, "old");

    // The shell's output and errors go to /dev/null; a tool killed by a signal shows as a shell
    // exit status of 128 plus the signal number, which the check below rejects.
    const std::string command = "/bin/sh -c 'ulimit -f 0; " + std::string(KIVO_MIDI_PLAY_TOOL) + " " + in.string() + " " +
                                out.string() + "' > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_LT(WEXITSTATUS(status), 128) << "the tool was ended by a signal: " << command;
    EXPECT_EQ(kivo::test::readText(out), "old");
    // Only in.csv, in.mid and out.mid should remain, so any fourth entry is a temporary file the
    // tool left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 3u) << "a temporary file is left";
}
