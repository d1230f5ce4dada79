/*
 * Tests FileEnumerator::downloadFile and URLSession download tasks through DownloadFixture, which
 * runs the main run loop on a virtual clock, points the app-group root at a temporary folder and
 * serves fixed bodies from a loopback server. The fixture's download() checks that no request is
 * made before the delay has passed and returns the output printed after it. The tests cover
 * storing and replacing the destination, failures that keep an earlier file, a folder blocking the
 * copy and a missing container. They also cover the session's body length limit and the refusal of
 * local addresses that are no regular file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Common/Files/DownloadFixture.h"

namespace fs = std::filesystem;
using kivo::test::readText;
using kivo::test::writeText;

namespace {

// Only the fixed start is returned; the temporary file name that follows changes per run, so
// callers match with starts_with.
std::string statusLine(const std::string& address) {
    return "Die Datei (" + address + ") wurde als 'file://";  // the temporary location follows
}

}  // namespace

TEST_F(DownloadFixture, StoresTheBodyAndReplacesAnEarlierFile) {
    const std::string address = server.url("/ok");
    const std::string stored = "Temporäre Download Datei kopiert nach: 'file://" + destination() + "'.\n" +
                               "Download nach '" + destination() + "' war erfolgreich.\n" + "Asynchroner Download...\n";
    std::string out = download(address);
    // One download makes exactly one request, made only after the delay.
    EXPECT_EQ(server.requests(), 1);
    EXPECT_TRUE(out.starts_with(statusLine(address))) << out;
    EXPECT_NE(out.find("' heruntergeladen mit Status Code: 200\n"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("200\n" + stored)) << out;
    // The body holds a zero byte, so the expected string is built with an explicit length of 10
    // rather than from a C string.
    EXPECT_EQ(readText(destination()), std::string("PK\x03\x04\0body\xff", 10));

    // The notice comes between the status line and the copy line; the new body replaces the old.
    out = download(server.url("/other"));
    // The destination now exists, so the removal notice comes between the status line and the copy
    // line before the new body is stored.
    EXPECT_TRUE(out.ends_with("200\nEine Datei mit diesem Namen existiert bereits, die Datei wird entfernt...\n" + stored)) << out;
    EXPECT_EQ(readText(destination()), "second body");
    // Only the destination and no temporary file is left in the container.
    EXPECT_EQ(std::distance(fs::directory_iterator(groups.path() / "group.com.velmaro.audio"), fs::directory_iterator()), 1);
}

TEST_F(DownloadFixture, FailuresKeepTheEarlierFile) {
    // An old file is placed first so that each failure can be shown to leave it untouched.
    fs::create_directories(fs::path(destination()).parent_path());
    writeText(destination(), "old");

    const std::string missing = server.url("/missing");
    std::string out = download(missing);
    EXPECT_TRUE(out.starts_with(statusLine(missing))) << out;
    // A 404 prints the status line and then an error naming the status, with no copy line.
    EXPECT_TRUE(out.ends_with("' heruntergeladen mit Status Code: 404\nFEHLER: Während des Downloads der Datei (" + missing +
                              ") ist folgender Fehler aufgetreten: HTTP-Status 404\nAsynchroner Download...\n"))
        << out;
    EXPECT_EQ(readText(destination()), "old");

    const std::string refused = "http://127.0.0.1:" + std::to_string(kivo::test::LoopbackServer::closedPort()) + "/x";
    out = download(refused);
    // No response arrives here, so there is no status line. The transport's error text varies, so
    // the tests only check that some text sits between the prefix and the closing line.
    const std::string failure = "FEHLER: Während des Downloads der Datei (" + refused + ") ist folgender Fehler aufgetreten: ";
    EXPECT_TRUE(out.starts_with(failure)) << out;
    EXPECT_GT(out.size(), failure.size() + std::string("\nAsynchroner Download...\n").size()) << "no error text";
    EXPECT_TRUE(out.ends_with("\nAsynchroner Download...\n")) << out;
    EXPECT_EQ(readText(destination()), "old");

    // A file address is answered without a status: nothing is stored.
    const fs::path local = groups.path() / "local.bin";
    writeText(local, "local");
    EXPECT_EQ(download("file://" + local.string()), "Asynchroner Download...\n");
    EXPECT_EQ(readText(destination()), "old");
}

TEST_F(DownloadFixture, AFolderInTheWayMakesTheCopyFail) {
    // A non-empty folder at the destination: the removal notice is printed, but the folder and its
    // file survive and the copy fails.
    fs::create_directories(destination());
    writeText(fs::path(destination()) / "inside", "kept");
    const std::string out = download(server.url("/ok"));
    EXPECT_NE(out.find("200\nEine Datei mit diesem Namen existiert bereits, die Datei wird entfernt...\n"
                       "FEHLER: Die Datei konnte nicht in das Zielverzeichnis 'file://" +
                       destination() + "' kopiert werden. Error Domain=NSPOSIXErrorDomain Code="),
              std::string::npos)
        << out;
    EXPECT_TRUE(out.ends_with("\nAsynchroner Download...\n")) << out;
    EXPECT_TRUE(fs::is_directory(destination()));
    EXPECT_EQ(readText(fs::path(destination()) / "inside"), "kept");
}

TEST_F(DownloadFixture, NoContainerSchedulesNothing) {
    kivo::test::ScopedEnv noGroups("KIVO_APP_GROUPS", std::nullopt);
    kivo::test::ScopedEnv noData("XDG_DATA_HOME", std::nullopt);
    kivo::test::ScopedEnv noHome("HOME", std::nullopt);
    kivo::test::StdoutCapture capture;
    FileEnumerator::shared().downloadFile(*URL::fromString(server.url("/ok")));
    clock->advance(2.0);
    kivo::RunLoop::main().runUntilIdle();
    // With the app-group, data and home variables unset no container is found. The error is
    // printed right after the start line, and no request is made even after two seconds.
    EXPECT_EQ(capture.take(), "Download von '" + server.url("/ok") +
                                  "' wurde gestartet.\nFEHLER: Kein Container für die App-Gruppe 'group.com.velmaro.audio'.\n");
    EXPECT_EQ(server.requests(), 0);
}

// A body over the session's limit fails the transfer while it arrives, announced or not: the
// temporary file never holds more than the limit and one received piece.
TEST_F(DownloadFixture, BodyOverTheLimitIsRefusedWhileItArrives) {
    // The limit is 1 MiB and the large body 8 MiB; "/fits" is exactly the limit and is stored, so
    // a body equal to the limit is accepted.
    constexpr std::uint64_t limit = 1 << 20;
    constexpr std::uint64_t onePiece = 16 << 10;  // the largest piece libcurl hands over at once
    const std::string body(8 << 20, 'x');
    kivo::test::LoopbackServer large{{{"/announced", {200, body}}, {"/unannounced", {200, body, {}, false}},
                                      {"/fits", {200, std::string(limit, 'y'), {}, false}}}};
    kivo::test::TempDir temporary;
    // TMPDIR points at a folder of this test, so the session's temporary files can be measured in
    // the completion and checked empty afterwards.
    kivo::test::ScopedEnv tmp{"TMPDIR", temporary.str()};
    URLSessionConfiguration configuration;
    configuration.maximumBodyLength = limit;
    auto session = URLSession::make(configuration);

    const struct {
        const char* path;
        bool stored;
    } cases[] = {{"/announced", false}, {"/unannounced", false}, {"/fits", true}};
    for (const auto& c : cases) {
        // Starting at -1 lets EXPECT_GE(largest, 0) prove a temporary file existed while the
        // completion ran.
        std::atomic<std::int64_t> largest{-1};
        std::atomic<bool> located{false};
        std::atomic<std::int64_t> code{0};
        auto task = session->downloadTask(
            URLRequest(*URL::fromString(large.url(c.path))),
            [&](const std::optional<URL>& location, const std::shared_ptr<URLResponse>&, const std::optional<Error>& error) {
                // The temporary file is still there while the completion runs.
                for (const auto& entry : fs::directory_iterator(temporary.path()))
                    largest = std::max<std::int64_t>(largest, static_cast<std::int64_t>(entry.file_size()));
                located = location.has_value();
                code = error ? error->code() : 0;
            });
        task->resume();
        ASSERT_TRUE(URLSession::waitForAllTasks(30.0)) << c.path;
        EXPECT_EQ(located, c.stored) << c.path;
        EXPECT_EQ(code, c.stored ? 0 : -1103) << c.path;
        EXPECT_GE(largest, 0) << c.path;
        // The bound is 1048576 + 16384 = 1064960 bytes, which shows the transfer stopped within
        // one piece after passing the limit.
        EXPECT_LE(largest, static_cast<std::int64_t>(limit + onePiece)) << c.path;
        // The temporary file is gone after each completion, whether the body was stored or
        // refused.
        EXPECT_TRUE(fs::is_empty(temporary.path())) << c.path;
    }
}

// A file address that names no regular file fails at once and keeps the earlier file.
TEST_F(DownloadFixture, LocalAddressOfAFifoOrDeviceIsRefused) {
    fs::create_directories(fs::path(destination()).parent_path());
    writeText(destination(), "old");
    const fs::path fifo = groups.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero is a character device and the FIFO a named pipe; both must be refused, not read.
    for (const std::string& address : {std::string("file:///dev/zero"), "file://" + fifo.string()}) {
        const std::string out = download(address);
        // Give a reader stuck on the FIFO a writer, so that the test can end.
        while (!URLSession::waitForAllTasks(0.01))
            if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
        // Both addresses get the same not-found message with no status line, and nothing is
        // copied.
        EXPECT_EQ(out, "FEHLER: Während des Downloads der Datei (" + address +
                           ") ist folgender Fehler aufgetreten: The requested URL was not found on this server.\n"
                           "Asynchroner Download...\n");
        EXPECT_EQ(readText(destination()), "old");
    }
}
