// The process-wide settings a program makes at the start of its own main. No library makes them
// when it loads, so a host that loads the plug-in keeps its own signal handling and buffering.
// Header-only: programs that link none of the platform libraries use it too.
#pragma once

#include <csignal>
#include <cstdio>

namespace kivo {

inline void startProgram() {
    // A write past the file-size limit fails with EFBIG instead of ending the process, so the
    // writer's error path runs and removes its temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
    // Every line reaches a pipe or a file as it is written, in order with standard error's.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

}  // namespace kivo
