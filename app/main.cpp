// The container application's process entry.
#include <cstdio>
#include <string>

#include "Foundation/ProgramStart.h"
#include "UIKit/UIApplication.h"
#include "app/interface/AppDelegate.h"
#include "app/interface/MainStoryboard.h"

namespace {

// The usage text: printed to standard output for --help, and to standard error after an argument
// error.
constexpr const char* kUsage =
    "usage: Kivo_Zell_Chorus\n"
    "Opens the application's window on the display that DISPLAY or SDL_VIDEODRIVER names;\n"
    "KIVO_UI_SCRIPT=FILE runs the scripted session in FILE instead of waiting for the user.\n";

}  // namespace

int main(int argc, char** argv) {
    kivo::startProgram();
    // The application takes no arguments of its own.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --help or -h anywhere wins, even after other arguments.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // Any remaining argument is an error, named by its first character: a leading '-' means
    // unknown option. The exit code is 2.
    if (argc > 1) {
        const std::string arg = argv[1];
        std::fprintf(stderr, "Kivo_Zell_Chorus: %s '%s'\n%s", arg[0] == '-' ? "unknown option" : "unexpected argument",
                     arg.c_str(), kUsage);
        return 2;
    }
    // The delegate class and the storyboard are registered first, because UIApplicationMain looks
    // both up by name.
    AppDelegate::registerClass();
    kivo::app::registerMainStoryboard();
    return UIApplicationMain(argc, argv, nullptr, "AppDelegate");
}
