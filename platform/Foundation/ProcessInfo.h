// Information about the running process.
#pragma once

#include <cstdint>
#include <string>

class ProcessInfo {
public:
    static ProcessInfo& processInfo();
    // [any thread] A text that no other call, here or in another process, returns: a random
    // UUID, the process id and a running count.
    std::string globallyUniqueString();
    // The running executable's file name.
    std::string processName() const;
    int32_t processIdentifier() const;

private:
    ProcessInfo() = default;
};
