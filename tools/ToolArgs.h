// Argument handling shared by the developer programs: --help and -h answered on standard output,
// wrong arguments named in the error, option-like arguments never taken as file names.
#pragma once

#include <cstdio>
#include <string>

#include "../platform/Foundation/ProgramStart.h"

namespace kivo::tools {

// A program's name and its usage lines (continuation lines indented to follow "usage: ").
class Usage {
public:
    Usage(const char* name, const char* lines) : name_(name), lines_(lines) {}

    // True when any argument is --help or -h.
    static bool asked(int argc, char** argv) {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") return true;
        }
        return false;
    }
    // True for an argument that must not be taken as a file name.
    static bool isOption(const std::string& arg) { return !arg.empty() && arg[0] == '-'; }

    // The usage on standard output; the status of a run that did what was asked.
    int help() const {
        std::printf("usage: %s\n", lines_);
        return 0;
    }
    // "NAME: MESSAGE" and the usage on standard error; the status of a wrong call.
    int error(const std::string& message) const {
        std::fprintf(stderr, "%s: %s\nusage: %s\n", name_, message.c_str(), lines_);
        return 2;
    }
    int unknownOption(const std::string& arg) const { return error("unknown option '" + arg + "'"); }
    // An option where a file name or a setting belongs is unknown; anything else is unexpected.
    int unexpected(const std::string& arg) const {
        return isOption(arg) ? unknownOption(arg) : error("unexpected argument '" + arg + "'");
    }
    int missingValue(const std::string& option) const { return error("missing value for " + option); }
    int badValue(const std::string& option, const std::string& value, const std::string& expected) const {
        return error("bad value for " + option + ": " + value + " (" + expected + ")");
    }

private:
    const char* name_;
    const char* lines_;
};

}  // namespace kivo::tools
