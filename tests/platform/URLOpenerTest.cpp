// Opening URLs in the desktop's browser: only http, https and file, always as one argument of
// xdg-open, or appended to the log file that $KIVO_URL_OPEN_LOG names.
#include <gtest/gtest.h>

#include "UIKit/URLOpener.h"
#include "support/TestHelpers.h"

using namespace kivo::test;

namespace {

// Stands in for the process starter: it records each argument vector it is handed and returns
// `result`. A test can therefore see exactly what would have run, and can simulate a failed start
// by setting a nonzero value.
struct FakeSpawn {
    std::vector<std::vector<std::string>> calls;
    int result = 0;
    kivo::SpawnFunction function() {
        // The lambda captures `this`, so the FakeSpawn must outlive every call made through the
        // returned function; each test keeps it alive for the whole call.
        return [this](const std::vector<std::string>& arguments) {
            calls.push_back(arguments);
            return result;
        };
    }
};

}  // namespace

TEST(URLOpener, OpensOnlyWebAndFileSchemesAsOneArgument) {
    // The log variable gets no value here, so accepted URLs must reach the spawn function rather
    // than a file.
    ScopedEnv log("KIVO_URL_OPEN_LOG", std::nullopt);
    const struct {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://velmaro.example/", true},
        {"HTTP://velmaro.example/a b\"c';d$(x)`y`", true},
        {"file:///tmp/a page.pdf", true},
        {"javascript:alert(1)", false},
        {"ftp://velmaro.example/", false},
        {"-e /bin/sh", false},
        {"", false},
    };
    // The upper-case scheme with spaces, quotes and shell characters must still reach xdg-open
    // unchanged as a single argument. A text without one of the three schemes, including an empty
    // one or one starting with a dash, is refused before anything is spawned.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        FakeSpawn spawn;
        StdoutCapture capture;
        EXPECT_EQ(kivo::openURLExternally(c.url, spawn.function()), c.opened);
        const std::string out = capture.take();
        if (c.opened) {
            ASSERT_EQ(spawn.calls.size(), 1u);
            EXPECT_EQ(spawn.calls[0], (std::vector<std::string>{"xdg-open", c.url}));
            EXPECT_EQ(out, "");
        } else {
            EXPECT_TRUE(spawn.calls.empty());
            // A refusal is reported as exactly one line on stdout, while an accepted URL prints
            // nothing.
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        }
    }
}

TEST(URLOpener, AFailedSpawnPrintsOneLine) {
    ScopedEnv log("KIVO_URL_OPEN_LOG", std::nullopt);
    FakeSpawn spawn;
    // Any nonzero spawn result, ENOENT here, turns into a false return plus one printed line that
    // contains the URL.
    spawn.result = ENOENT;
    StdoutCapture capture;
    EXPECT_FALSE(kivo::openURLExternally("https://velmaro.example/", spawn.function()));
    const std::string out = capture.take();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_NE(out.find("https://velmaro.example/"), std::string::npos);
}

// With the variable set, each accepted URL is appended to the file followed by a newline, in call
// order, and nothing is spawned. A refused scheme returns false and adds nothing to the file.
TEST(URLOpener, TheLogFileReceivesTheURLInsteadOfTheBrowser) {
    TempDir dir;
    ScopedEnv log("KIVO_URL_OPEN_LOG", (dir.path() / "urls.txt").string());
    FakeSpawn spawn;
    EXPECT_TRUE(kivo::openURLExternally("https://velmaro.example/", spawn.function()));
    EXPECT_TRUE(kivo::openURLExternally("file:///tmp/x;y", spawn.function()));
    EXPECT_FALSE(kivo::openURLExternally("mailto:x@velmaro.example", spawn.function()));
    EXPECT_TRUE(spawn.calls.empty());
    EXPECT_EQ(readText(dir.path() / "urls.txt"), "https://velmaro.example/\nfile:///tmp/x;y\n");
}

TEST(URLOpener, TheRealSpawnStartsAndReapsTheProgram) {
    // Zero means the program was started; a path that cannot be executed yields a nonzero value.
    EXPECT_EQ(kivo::spawnDetached({"true"}), 0);
    EXPECT_NE(kivo::spawnDetached({"/nonexistent/kivo-no-such-program"}), 0);
}
