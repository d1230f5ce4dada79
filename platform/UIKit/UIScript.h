// A script that drives a window as a user would, for headless runs and tests. One command a line:
//   run <seconds>      pumps the window for that long (0 to 3600)
//   tap <title>        sends touch-up-inside to the visible button with that title (the
//                      top-most when several have it)
//   snapshot <png>     draws the window into a PNG file
//   quit               ends the script
// Blank lines and lines starting with "#" are skipped.
#pragma once

#include <string>

class UIWindow;

namespace kivo {

// 0 when the script ran to its end or to quit (or the window was closed); 2 for a tap whose
// button is not shown, a malformed line or a snapshot that cannot be written, with a line on
// standard error.
int runUIScript(UIWindow& window, const std::string& path);

}  // namespace kivo
