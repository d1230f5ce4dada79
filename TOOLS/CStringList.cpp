/*
 * Keeps the owned text pointers in a vector. Clear frees each one with std::free and empties the
 * vector, and At returns null for any index outside the list.
 */
#include "TOOLS/CStringList.h"

#include <cstdlib>

namespace SDO {

CStringList::~CStringList() { CStringList::Clear(); }

void CStringList::Clear() {
    for (char* t : texts) std::free(t);
    texts.clear();
}

void CStringList::Add(char* text) {
    if (text) texts.push_back(text);
}

int CStringList::Count() { return static_cast<int>(texts.size()); }

const char* CStringList::At(int i) const {
    if (i < 0 || i >= static_cast<int>(texts.size())) return nullptr;
    return texts[static_cast<size_t>(i)];
}

}  // namespace SDO
