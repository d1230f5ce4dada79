// The order in which the entries of a patch or group dictionary are read: numbers inside keys
// compare by value ("group 2" before "group 10"), so what was written as "group 0" .. "group N"
// or "param 0" .. "param N" is read back in the order it was written.
#pragma once

#include <string>
#include <vector>

#include "Foundation/PropertyList.h"

namespace kivo {

bool naturalKeyLess(const std::string& a, const std::string& b);

std::vector<const PropertyListValue::Dictionary::value_type*> entriesInNaturalOrder(
    const PropertyListValue::Dictionary& dict);

}  // namespace kivo
