// Date texts in the medium styles of the "en_US" locale ("Jan 5, 2024 at 3:07:09 PM"), in the
// local time zone. Month names come from a table of our own, never from the process locale.
#pragma once

#include <string>

#include "Foundation/PropertyList.h"

class DateFormatter {
public:
    enum class Style { none, medium };

    void setDateStyle(Style style) { dateStyle_ = style; }
    void setTimeStyle(Style style) { timeStyle_ = style; }
    // Only "en_US" forms exist; the identifier is kept for what callers read back.
    void setLocale(std::string identifier) { locale_ = std::move(identifier); }
    const std::string& locale() const { return locale_; }

    // [any thread] Empty when both styles are none or the date lies beyond what the
    // calendar functions can convert.
    std::string string(const PropertyListDate& date) const;

private:
    Style dateStyle_ = Style::none;
    Style timeStyle_ = Style::none;
    std::string locale_ = "en_US";
};
