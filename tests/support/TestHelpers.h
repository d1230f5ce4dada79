// Shared test helpers: standard-output capture around the main run loop, temporary folders,
// environment overrides; the allocation counter comes from support/AllocationCounter.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/AllocationCounter.h"

namespace kivo::test {

// Runs the main run loop until idle and returns what was written to standard output meanwhile.
std::string drainMainQueue();
// Runs the main run loop until `done` holds, sleeping briefly between rounds; false when
// `seconds` pass first. Work that other threads hand to the main queue arrives this way. The
// default leaves room for a loaded machine, where a page check or a fetch may take many seconds.
bool pumpMainQueueUntil(const std::function<bool()>& done, double seconds = 60.0);

// Captures standard output from construction until take().
// The processes this one started that run `program` (its name as the kernel shows it) and have not
// ended, zombies left out.
std::vector<int> runningChildren(const std::string& program);

// True while a StdoutCapture holds standard output, where GoogleTest's failure lines go too.
bool stdoutCaptured();

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string take();
    // What was written since construction or the last call, capturing on.
    std::string takeSoFar();

private:
    bool active_ = true;
};

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> previous_;
};


// The whole content of a file as bytes in a string ("" when it cannot be read).
std::string readText(const std::filesystem::path& path);
// Replaces the file's content with `text`.
void writeText(const std::filesystem::path& path, const std::string& text);

// Runs this test program again in a child process, its output silenced, on the tests `filter`
// selects, with `variables` set in its environment; the child's wait status (-1: no child).
int rerunQuietly(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& variables);

}  // namespace kivo::test
