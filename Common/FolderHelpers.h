// Folder helpers: making sure a folder exists, and the process-wide folder locations.
#pragma once

#include <optional>

#include "Foundation/URL.h"

// [any thread] True when a folder is at the URL's path on return: an existing one, or one just
// created with its missing parents. False, with one ERROR line, when creation fails or
// something other than a folder stands in the way.
bool ensureDirectoryExists(const URL& url);

// Process-wide folder locations, empty until set. getPaths() fills the first two; nothing
// sets the shared ones. Not guarded: do not call getPaths() while another thread reads them.
std::optional<URL>& documentsURL();
std::optional<URL>& resourcesURL();
std::optional<URL>& sharedURLAudio();
std::optional<URL>& sharedURLMIDI();

// Sets documentsURL and resourcesURL and logs them (two lines).
void getPaths();
