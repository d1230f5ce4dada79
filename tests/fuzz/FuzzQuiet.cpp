/*
 * Sends stdout to /dev/null and mutes Mini-XML's error callback.
 */
#include "FuzzQuiet.h"

#include <cstdio>
#include <mxml.h>

namespace kivo::fuzz {

void silence() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return;
    mxmlSetErrorCallback([](const char*) {});
}

}  // namespace kivo::fuzz
