// Display names of the 128 MIDI notes ("C-2" ... "C3" ... "G8") and lookups on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class NoteNames {
public:
    NoteNames();
    virtual ~NoteNames() = default;

    virtual const std::vector<std::string>& values() const;
    virtual void setValues(const std::vector<std::string>& values);
    // The first index whose name equals key exactly, or -1.
    virtual std::int64_t getKeyNumber(const std::string& key) const;
    // Whether the name at index key holds "#"; false for an index outside the list.
    virtual bool isBlackKey(std::int64_t key) const;

private:
    std::vector<std::string> values_;
};

// The process-wide table, created on first use and never released.
NoteNames& noteNames();
