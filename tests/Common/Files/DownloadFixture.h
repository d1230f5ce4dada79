// The main run loop on a virtual clock, an app-group folder of its own and a loopback server,
// for the tests of FileEnumerator::downloadFile.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/Files/FileEnumerator.h"
#include "Dispatch/Clock.h"
#include "Dispatch/RunLoop.h"
#include "support/VirtualClockTest.h"
#include "Foundation/URLSession.h"
#include "support/LoopbackServer.h"
#include "support/TestHelpers.h"

class DownloadFixture : public kivo::test::VirtualClockTest {
protected:

    std::string destination() const { return groups.str() + "/group.com.velmaro.audio/download.zip"; }

    // Starts a download, checks that nothing but the start line comes before one second has
    // passed, then lets the transfer run; the lines written after the start line.
    std::string download(const std::string& address) {
        const int before = server.requests();
        {
            kivo::test::StdoutCapture start;
            FileEnumerator::shared().downloadFile(*URL::fromString(address));
            kivo::RunLoop::main().runUntilIdle();
            clock->advance(0.5);
            kivo::RunLoop::main().runUntilIdle();
            EXPECT_EQ(start.take(), "Download von '" + address + "' wurde gestartet.\n");
        }
        EXPECT_EQ(server.requests(), before);
        kivo::test::StdoutCapture rest;
        clock->advance(0.5);
        kivo::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(URLSession::waitForAllTasks(30.0));
        return rest.take();
    }

    kivo::test::TempDir groups;
    kivo::test::ScopedEnv env{"KIVO_APP_GROUPS", groups.str()};
    kivo::test::LoopbackServer server{{{"/ok", {200, std::string("PK\x03\x04\0body\xff", 10)}},
                                       {"/other", {200, "second body"}},
                                       {"/missing", {404, "<html>not here</html>"}}}};
};
