/*
 * Orders keys so runs of digits compare by numeric value and other characters by byte value, and
 * lists a dictionary's entries in that order without copying them.
 */
#include "Presets/PresetKeyOrder.h"

#include <algorithm>

namespace kivo {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool naturalKeyLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            // A longer run is the larger number: "2" sorts before "10".
            if (ei - si != ej - sj) return ei - si < ej - sj;
            if (const int c = a.compare(si, ei - si, b, sj, ej - sj); c != 0) return c < 0;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    // "a07" and "a7" tie above, and plain comparison puts "a07" first.
    return a < b;  // equal up to leading zeros: any fixed order
}

std::vector<const PropertyListValue::Dictionary::value_type*> entriesInNaturalOrder(
    const PropertyListValue::Dictionary& dict) {
    std::vector<const PropertyListValue::Dictionary::value_type*> entries;
    entries.reserve(dict.size());
    // Pointers into dict, valid only while dict lives unchanged.
    for (const auto& entry : dict) entries.push_back(&entry);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* x, const auto* y) { return naturalKeyLess(x->first, y->first); });
    return entries;
}

}  // namespace kivo
