// The application bundle: its resources live in kivo::resourcesDirectory().
#pragma once

#include <optional>
#include <string>

#include "Foundation/URL.h"

class Bundle {
public:
    static Bundle& main();

    // [any thread] The resources folder, or null when it cannot be named.
    std::optional<URL> resourceURL() const;
    // [any thread] "<name>.<extension>" in the resources folder when it is a regular file there;
    // a name that would leave the folder ("/", "..", NUL) finds nothing.
    std::optional<URL> url(const std::string& forResource, const std::string& withExtension) const;

private:
    Bundle() = default;
};
