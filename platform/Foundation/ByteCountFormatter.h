// Byte counts as text in the file style: decimal units, whole KB, one decimal for MB, two for GB
// and above, trailing zeros dropped ("Zero KB", "1 byte", "999 bytes", "2 KB", "1.5 MB", "1.23 GB").
#pragma once

#include <cstdint>
#include <string>

class ByteCountFormatter {
public:
    enum class CountStyle { file };

    // [any thread]
    static std::string string(std::int64_t byteCount, CountStyle countStyle);
};
