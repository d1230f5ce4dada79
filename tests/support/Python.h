// Runs python3 for cross-checks against an independent property-list implementation.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kivo::test {

// True when a python3 with plistlib can be run.
bool havePython();

// Runs `python3 -c script args...`; the standard output, or nothing when it exits non-zero.
std::optional<std::string> runPython(const std::string& script, const std::vector<std::string>& args = {});

}  // namespace kivo::test
