// Loading the platform library or the plug-in module leaves a host's process-wide settings alone:
// its SIGXFSZ disposition and the buffering of its standard output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/TestHelpers.h"

TEST(ProcessSettings, LoadingTheLibrariesKeepsTheHostsSettings) {
    kivo::test::TempDir dir;
    const std::string out = dir.str() + "/out.txt";
    for (const std::string library : {KIVO_PLATFORM_LIBRARY, KIVO_PLUGIN_MODULE}) {
        const int status = std::system((std::string(KIVO_LOAD_PROBE) + " '" + library + "' > " + out).c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << library;
        EXPECT_EQ(kivo::test::readText(out), "SIGXFSZ: default -> default\nstdout: full -> full\n") << library;
    }
}
