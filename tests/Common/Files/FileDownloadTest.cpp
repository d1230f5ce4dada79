#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Common/Files/DownloadFixture.h"

namespace fs = std::filesystem;
using kivo::test::readText;
using kivo::test::writeText;

namespace {

std::string statusLine(const std::string& address) {
    return "Die Datei (" + address + ") wurde als 'file://";  // the temporary location follows
}

}  // namespace

TEST_F(DownloadFixture, StoresTheBodyAndReplacesAnEarlierFile) {
    const std::string address = server.url("/ok");
    const std::string stored = "Temporäre Download Datei kopiert nach: 'file://" + destination() + "'.\n" +
                               "Download nach '" + destination() + "' war erfolgreich.\n" + "Asynchroner Download...\n";
    std::string out = download(address);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_TRUE(out.starts_with(statusLine(address))) << out;
    EXPECT_NE(out.find("' heruntergeladen mit Status Code: 200\n"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("200\n" + stored)) << out;
    EXPECT_EQ(readText(destination()), std::string("PK\x03\x04\0body\xff", 10));

    // The notice comes between the status line and the copy line; the new body replaces the old.
    out = download(server.url("/other"));
    EXPECT_TRUE(out.ends_with("200\nEine Datei mit diesem Namen existiert bereits, die Datei wird entfernt...\n" + stored)) << out;
    EXPECT_EQ(readText(destination()), "second body");
    // Only the destination and no temporary file is left in the container.
    EXPECT_EQ(std::distance(fs::directory_iterator(groups.path() / "group.com.velmaro.audio"), fs::directory_iterator()), 1);
}

TEST_F(DownloadFixture, FailuresKeepTheEarlierFile) {
    fs::create_directories(fs::path(destination()).parent_path());
    writeText(destination(), "old");

    const std::string missing = server.url("/missing");
    std::string out = download(missing);
    EXPECT_TRUE(out.starts_with(statusLine(missing))) << out;
    EXPECT_TRUE(out.ends_with("' heruntergeladen mit Status Code: 404\nFEHLER: Während des Downloads der Datei (" + missing +
                              ") ist folgender Fehler aufgetreten: HTTP-Status 404\nAsynchroner Download...\n"))
        << out;
    EXPECT_EQ(readText(destination()), "old");

    const std::string refused = "http://127.0.0.1:" + std::to_string(kivo::test::LoopbackServer::closedPort()) + "/x";
    out = download(refused);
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
    EXPECT_EQ(capture.take(), "Download von '" + server.url("/ok") +
                                  "' wurde gestartet.\nFEHLER: Kein Container für die App-Gruppe 'group.com.velmaro.audio'.\n");
    EXPECT_EQ(server.requests(), 0);
}
