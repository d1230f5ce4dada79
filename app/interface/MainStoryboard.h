// The main storyboard, "Main": the main screen (initial scene) and the help screen, with their
// outlets, actions and the segues "ShowHelp" and "ShowInfo".
#pragma once

#include <memory>

class ViewController;
class HelpViewController;

namespace kivo::app {

void registerMainStoryboard();
// The scenes, as the storyboard makes them (views load on first use).
std::shared_ptr<ViewController> makeMainScene();
std::shared_ptr<HelpViewController> makeHelpScene();

}  // namespace kivo::app
