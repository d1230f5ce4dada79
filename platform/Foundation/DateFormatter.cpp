/*
 * Formats a property-list date as medium en_US date and time text in the local time zone. It
 * floors the seconds, converts them with localtime_r, fills each wanted part with snprintf and
 * joins the two parts with " at ".
 */
#include "Foundation/DateFormatter.h"

#include <cmath>
#include <cstdio>
#include <ctime>

std::string DateFormatter::string(const PropertyListDate& date) const {
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (dateStyle_ == Style::none && timeStyle_ == Style::none) return {};
    // Fractions of a second are cut off, towards the past.
    const double seconds = std::floor(date.secondsSince1970());
    // The negated test also rejects NaN, and infinities and values outside this range fail before
    // the cast to time_t.
    if (!(seconds > -6.7e16 && seconds < 6.7e16)) return {};
    const auto t = static_cast<std::time_t>(seconds);
    // Re-read TZ: localtime_r alone need not notice a changed time zone.
    ::tzset();
    std::tm tm{};
    // The month is checked again because it indexes kMonths directly.
    if (!::localtime_r(&t, &tm) || tm.tm_mon < 0 || tm.tm_mon > 11) return {};

    char dateText[64] = "";
    char timeText[32] = "";
    if (dateStyle_ == Style::medium)
        std::snprintf(dateText, sizeof dateText, "%s %d, %lld", kMonths[tm.tm_mon], tm.tm_mday,
                      static_cast<long long>(tm.tm_year) + 1900);
    if (timeStyle_ == Style::medium) {
        // Hour 0 shows as 12 AM and hour 13 as 1 PM, so 15:07:09 becomes "3:07:09 PM".
        const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
        std::snprintf(timeText, sizeof timeText, "%d:%02d:%02d %s", hour12, tm.tm_min, tm.tm_sec,
                      tm.tm_hour < 12 ? "AM" : "PM");
    }
    if (dateStyle_ == Style::none) return timeText;
    if (timeStyle_ == Style::none) return dateText;
    return std::string(dateText) + " at " + timeText;
}
