#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Common/Files/DownloadFixture.h"

// The transfer runs on the global queue and the completion on the session's own queue, while
// the main thread goes on; the stored file is complete once the completion has run.
TEST_F(DownloadFixture, DownloadConcurrencyCompletionOnTheSessionQueue) {
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    std::atomic<bool> onSessionQueue{false}, onMainThread{true}, called{false};
    auto task = session->downloadTask(URLRequest(*URL::fromString(server.url("/other"))),
                                      [&](const std::optional<URL>& location, const std::shared_ptr<URLResponse>&, const std::optional<Error>&) {
                                          onSessionQueue = session->delegateQueue().isCurrent();
                                          onMainThread = kivo::isMainThread();
                                          EXPECT_TRUE(location && kivo::test::readText(location->path()) == "second body");
                                          called = true;
                                      });
    task->resume();
    ASSERT_TRUE(URLSession::waitForAllTasks(30.0));
    EXPECT_TRUE(called);
    EXPECT_TRUE(onSessionQueue);
    EXPECT_FALSE(onMainThread);

    const std::string out = download(server.url("/other"));
    EXPECT_TRUE(out.ends_with("war erfolgreich.\nAsynchroner Download...\n")) << out;
    EXPECT_EQ(kivo::test::readText(destination()), "second body");
}
