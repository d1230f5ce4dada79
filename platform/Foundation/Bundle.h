// The application bundle: the running executable's folder, its resources in
// kivo::resourcesDirectory(). It has no identifier, principal class or information dictionary.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/PropertyList.h"

#include "Foundation/URL.h"

class Bundle {
public:
    static Bundle& main();

    // [any thread] The resources folder, or null when it cannot be named.
    std::optional<URL> resourceURL() const;
    // [any thread] "<name>.<extension>" in the resources folder when it is a regular file there;
    // a name that would leave the folder ("/", "..", NUL) finds nothing.
    std::optional<URL> url(const std::string& forResource, const std::string& withExtension) const;
    std::optional<std::string> resourcePath() const;

    // [any thread] The folder of the running executable.
    std::optional<URL> bundleURL() const;
    std::optional<std::string> bundlePath() const;
    std::optional<std::string> bundleIdentifier() const { return std::nullopt; }
    // The principal class's name.
    std::optional<std::string> principalClass() const { return std::nullopt; }
    std::optional<std::map<std::string, PropertyListValue>> infoDictionary() const { return std::nullopt; }
    std::optional<URL> executableURL() const;
    std::optional<std::string> executablePath() const;
    // <bundle>/Frameworks, <bundle>/SharedFrameworks and <bundle>/SharedSupport, whether they
    // exist or not; the plug-ins are in the first plug-in search folder.
    std::optional<URL> privateFrameworksURL() const;
    std::optional<std::string> privateFrameworksPath() const;
    std::optional<URL> sharedFrameworksURL() const;
    std::optional<std::string> sharedFrameworksPath() const;
    std::optional<URL> builtInPlugInsURL() const;
    std::optional<std::string> builtInPlugInsPath() const;
    std::optional<URL> sharedSupportURL() const;
    std::optional<std::string> sharedSupportPath() const;

    // [any thread] Full paths of the regular files in the folder with that extension, sorted.
    static std::vector<std::string> pathsForResources(const std::string& ofType, const std::string& inDirectory);

private:
    Bundle() = default;
};
