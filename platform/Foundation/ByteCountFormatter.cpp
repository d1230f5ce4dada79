/*
 * Formats a signed byte count in decimal units. It tries each unit from KB up and keeps the first
 * whose value, rounded to that unit's decimals, stays under 1000.
 */
#include "Foundation/ByteCountFormatter.h"

#include <cstddef>
#include <iterator>

std::string ByteCountFormatter::string(std::int64_t byteCount, CountStyle) {
    struct Unit {
        const char* name;
        // 128 bits keep magnitude times scale from overflowing for counts near the int64 limit.
        unsigned __int128 size;
        unsigned decimals;
    };
    static constexpr Unit kUnits[] = {{"KB", 1000ULL, 0},
                                      {"MB", 1000000ULL, 1},
                                      {"GB", 1000000000ULL, 2},
                                      {"TB", 1000000000000ULL, 2},
                                      {"PB", 1000000000000000ULL, 2},
                                      {"EB", 1000000000000000000ULL, 2}};
    if (byteCount == 0) return "Zero KB";
    const std::string sign = byteCount < 0 ? "-" : "";
    // The magnitude as unsigned, so that the most negative count does not overflow.
    const std::uint64_t magnitude =
        byteCount < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(byteCount) : static_cast<std::uint64_t>(byteCount);
    if (magnitude < 1000) return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");

    // The unit is chosen after rounding: 999999 bytes round to 1000 KB and so read "1 MB".
    for (std::size_t i = 0; i < std::size(kUnits); ++i) {
        const Unit& unit = kUnits[i];
        unsigned __int128 scale = 1;
        for (unsigned d = 0; d < unit.decimals; ++d) scale *= 10;
        // Rounds half up; for example, 1,550,000 bytes in MB with scale 10 give (15,500,000 +
        // 500,000) / 1,000,000 = 16, which reads "1.6 MB".
        const unsigned __int128 rounded = (magnitude * scale + unit.size / 2) / unit.size;
        if (rounded >= 1000 * scale && i + 1 < std::size(kUnits)) continue;
        const auto whole = static_cast<std::uint64_t>(rounded / scale);
        auto fraction = static_cast<std::uint64_t>(rounded % scale);
        std::string text = sign + std::to_string(whole);
        if (fraction != 0) {
            std::string digits = std::to_string(fraction);
            // Pads the fraction to the unit's decimals, so 5 in GB becomes "05" and reads "1.05";
            // a fraction of 50 is trimmed to "5".
            digits.insert(0, unit.decimals - digits.size(), '0');
            while (digits.back() == '0') digits.pop_back();
            text += "." + digits;
        }
        return text + " " + unit.name;
    }
    return {};
}
