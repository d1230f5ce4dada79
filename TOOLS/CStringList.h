// Support library: an ordered list of owned, zero-terminated texts (filled by CString::Split).
#pragma once

#include <vector>

namespace SDO {

class CStringList {
public:
    CStringList() = default;
    CStringList(const CStringList&) = delete;
    CStringList& operator=(const CStringList&) = delete;
    virtual ~CStringList();

    // Releases every text.
    virtual void Clear();
    // Takes ownership of a text allocated with CData::CAlloc; a null text is ignored.
    virtual void Add(char* text);
    virtual int Count();

    // The text at index i, or null.
    const char* At(int i) const;

private:
    std::vector<char*> texts;
};

}  // namespace SDO
