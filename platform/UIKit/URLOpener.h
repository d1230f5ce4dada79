// Opens a URL in the desktop's web browser or file viewer: `xdg-open url` started directly (no
// shell, so the URL is one argument whatever it holds), for http, https and file URLs only; the
// child is reaped. With $KIVO_URL_OPEN_LOG set the URL is appended to that file instead.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kivo {

// Starts a program with the given arguments (argument 0 is the program, looked up in PATH);
// 0 or an errno value. The default spawns and reaps the child off the calling thread.
using SpawnFunction = std::function<int(const std::vector<std::string>& arguments)>;

int spawnDetached(const std::vector<std::string>& arguments);

// [any thread] True when the URL was handed on; a refusal or failure prints one line.
bool openURLExternally(const std::string& url, const SpawnFunction& spawn = spawnDetached);

}  // namespace kivo
