// Where this program keeps its files. Each place can be moved with an environment variable,
// which is how tests point them at temporary folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/URL.h"

namespace kivo {

// The variable's value; an unset or empty variable counts as absent.
std::optional<std::string> environment(const char* name);

// $variable, else $HOME/<homeRelative>; null when neither is set.
std::optional<std::string> xdgBase(const char* variable, const char* homeRelative);

// The running executable's path (empty when unknown).
std::filesystem::path executablePath();

// $KIVO_DOCUMENTS, else $XDG_DATA_HOME/kivo-zell-chorus/Documents (XDG_DATA_HOME defaults to
// ~/.local/share). Null when neither that nor $HOME is set.
std::optional<URL> documentsDirectory();

// $KIVO_RESOURCES, else the "resources" folder beside the running executable.
std::optional<URL> resourcesDirectory();

// Folders searched for plug-in manifests: those of $KIVO_PLUGIN_PATH (colon-separated, empty
// entries ignored), else "plugins" beside the running executable (the build folder) and
// "../lib/kivo-zell-chorus/plugins" from it (the installed layout).
std::vector<std::string> plugInSearchFolders();

// Folder of the user-defaults files: $XDG_CONFIG_HOME/kivo-zell-chorus (XDG_CONFIG_HOME
// defaults to ~/.config). Null when neither that nor $HOME is set.
std::optional<std::string> defaultsDirectory();

// File name of the running executable ("" when unknown).
std::string executableName();

}  // namespace kivo
