// Names that come from outside (a typed file name, a host's preset name) and become file names.
#pragma once

#include <string_view>

namespace kivo {

// Non-empty, at most 255 bytes, and free of "/", NUL and "..", so that the file stays inside
// the folder it is put in.
constexpr bool isSafeFileName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

}  // namespace kivo
