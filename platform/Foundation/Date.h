// A moment of the system date, read from a clock that tests can replace.
#pragma once

#include <memory>

#include "Dispatch/Clock.h"

class Date {
public:
    // [any thread] The present moment of the installed clock.
    Date();

    // Seconds since 1 January 1970.
    double timeIntervalSince1970() const { return seconds_; }

    // [any thread] Installs the clock every later Date reads; null restores the system time.
    static void setClock(std::shared_ptr<kivo::Clock> clock);

private:
    double seconds_ = 0.0;
};
