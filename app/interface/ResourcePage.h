// Shows the resource page "help.html", or any address, in a help screen, for the tool and the
// tests that draw it.
#pragma once

#include <string>

#include "app/interface/HelpViewController.h"

namespace kivo::app {

struct ResourcePage {
    static void show(HelpViewController& screen) { screen.loadHelpHtml(); }
    // Loads `address` as the screen loads its own pages.
    static void show(HelpViewController& screen, const std::string& address) { screen.load(address.c_str()); }
};

}  // namespace kivo::app
