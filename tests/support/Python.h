// Runs python3 and other independent programs for cross-checks.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kivo::test {

// Runs a program (looked up in PATH) with its arguments, no shell; its standard output, or
// nothing when it cannot be started or exits non-zero.
std::optional<std::string> runProgram(const std::vector<std::string>& argv);

// The python3 the tests run.
const std::string& pythonProgram();

// True when a python3 with plistlib can be run.
bool havePython();

// Success when the python3 the tests run imports every module named; otherwise a failure that
// names what is missing. Tests assert it rather than skip: scripts/install-deps.sh installs them.
::testing::AssertionResult pythonImports(const std::vector<std::string>& modules);

// Runs `python3 -c script args...`; the standard output, or nothing when it exits non-zero.
std::optional<std::string> runPython(const std::string& script, const std::vector<std::string>& args = {});

}  // namespace kivo::test
