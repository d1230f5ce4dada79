/*
 * Reads a script line by line and acts on the window. It pumps events, taps buttons by title and
 * writes snapshots. Buttons are found by walking the view tree, and hidden or transparent
 * ancestors exclude them. Every error goes through fail(), which prints "path:line: text" and
 * returns 2. A closed window makes the script end with 0.
 */
#include "UIKit/UIScript.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "UIKit/UIControl.h"
#include "UIKit/UIWindow.h"

namespace kivo {

namespace {

// A view counts as shown only if it and every ancestor are unhidden and have alpha above zero.
bool shown(const UIView& view) {
    for (const UIView* v = &view; v; v = v->superview())
        if (v->isHidden() || v->alpha() <= 0.0) return false;
    return true;
}

// The last visible button with the title in drawing order: the one on top.
UIButton* findButton(UIView& view, const std::string& title) {
    UIButton* found = nullptr;
    // Pre-order traversal: later matches overwrite earlier ones, so a button drawn above another
    // with the same title wins.
    std::function<void(UIView&)> visit = [&](UIView& v) {
        if (auto* button = dynamic_cast<UIButton*>(&v); button && button->title() == title && shown(*button))
            found = button;
        for (const auto& sub : v.subviews()) visit(*sub);
    };
    visit(view);
    return found;
}

int fail(const std::string& path, int line, const std::string& text) {
    std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), line, text.c_str());
    return 2;
}

}  // namespace

int runUIScript(UIWindow& window, const std::string& path) {
    std::ifstream in(path);
    if (!in) return fail(path, 0, "cannot read the script");
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        const auto end = line.find_last_not_of(" \t\r");
        // Trims both ends, e.g. "  tap   Save  " gives "tap   Save". The verb is "tap", and the
        // argument starts at the first non-space after it, "Save".
        const std::string command = line.substr(start, end - start + 1);
        const auto blank = command.find(' ');
        const std::string verb = command.substr(0, blank);
        std::string argument = blank == std::string::npos ? "" : command.substr(command.find_first_not_of(' ', blank));
        if (verb == "quit") return 0;
        if (verb == "run") {
            char* rest = nullptr;
            // strtod must consume the whole argument. A NaN fails the range test because both
            // comparisons are false.
            const double seconds = std::strtod(argument.c_str(), &rest);
            if (argument.empty() || *rest != '\0' || !(seconds >= 0.0 && seconds <= 3600.0))
                return fail(path, number, "run needs seconds from 0 to 3600");
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            // The do-while pumps at least once, even for "run 0", and stops as soon as pumpEvents
            // reports the window closed.
            do {
                if (!window.pumpEvents(0.01)) return 0;
            } while (std::chrono::steady_clock::now() < until);
        } else if (verb == "tap") {
            // Laying out first means views added by pending layout, such as table cells, are
            // searched too.
            window.layoutIfNeeded();
            UIButton* button = findButton(window, argument);
            if (!button) return fail(path, number, "no button \"" + argument + "\" is shown");
            // Kept alive while its action may replace the screen that holds it.
            auto keep = button->shared_from_this();
            button->sendActions(UIControl::touchUpInside);
            if (!window.pumpEvents(0.0)) return 0;
        } else if (verb == "snapshot") {
            if (argument.empty()) return fail(path, number, "snapshot needs a file name");
            if (auto written = window.renderPNG(argument); !written) return fail(path, number, written.error());
        } else {
            return fail(path, number, "unknown command \"" + verb + "\"");
        }
    }
    return 0;
}

}  // namespace kivo
