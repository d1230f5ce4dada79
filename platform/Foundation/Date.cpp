/*
 * Each Date reads the present seconds from one process-wide clock, kept in an atomic shared
 * pointer so that setClock can swap it while other threads build Dates.
 */
#include "Foundation/Date.h"

#include <atomic>
#include <chrono>

namespace {

class SystemTimeClock final : public kivo::Clock {
public:
    double now() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
};

std::atomic<std::shared_ptr<kivo::Clock>>& installed() {
    static std::atomic<std::shared_ptr<kivo::Clock>> clock{std::make_shared<SystemTimeClock>()};
    return clock;
}

}  // namespace

// The loaded pointer keeps the clock alive for this call even if setClock replaces it meanwhile.
Date::Date() : seconds_(installed().load()->now()) {}

void Date::setClock(std::shared_ptr<kivo::Clock> clock) {
    installed().store(clock ? std::move(clock) : std::make_shared<SystemTimeClock>());
}
