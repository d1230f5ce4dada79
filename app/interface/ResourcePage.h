// Shows the resource page "help.html" in a help screen, for the tool and the tests that draw it.
#pragma once

#include "app/interface/HelpViewController.h"

namespace kivo::app {

struct ResourcePage {
    static void show(HelpViewController& screen) { screen.loadHelpHtml(); }
};

}  // namespace kivo::app
