// Draws the effect's view headless and writes it as a PNG: the module's view controller makes
// the unit and shows its values (the defaults), then the arguments change the drawing kit.
//
//   kivo-snapshot OUT.png [--size WxH] [--lfo] [--contrast C] [field=value ...]
//
// --size   image size in pixels (default 1024x400); the plug-in view is fitted into it
// --lfo    shows the LFO page instead of the MAIN page
// --contrast C   sets the panel plate to grey C and texts to grey 1 - C (0 to 1)
// field=value    sets a field of the drawing kit: a value (valueDepth=0.25), a controller
//                number (controllerLP=7), a flag (isRangeActive=true) or textDisplay=TEXT
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <variant>

#include "UIKit/UIWindow.h"
#include "interface/KivoZellChorusViewBase.h"
#include "Dispatch/RunLoop.h"
#include "interface/AudioUnitViewController.h"
#include "interface/PluginFrameEx.h"
#include "tools/ToolArgs.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

using Kit = KivoZellChorusViewBase;
using Field = std::variant<CGFloat Kit::*, std::int64_t Kit::*, bool Kit::*, std::string Kit::*>;

// Maps each field name accepted on the command line to a pointer to that member of the drawing
// kit. The table is a function-local static, so it is built once on the first call. The variant
// alternative, CGFloat, int64, bool or string, decides how setField parses the value. Names must
// match exactly, including case.
const std::map<std::string, Field>& fields() {
    static const std::map<std::string, Field> table{
        {"valueDryWet", &Kit::valueDryWet}, {"valueFrequency", &Kit::valueFrequency},
        {"valueRandomize", &Kit::valueRandomize}, {"valueShape", &Kit::valueShape},
        {"valueStereo", &Kit::valueStereo}, {"valueDepth", &Kit::valueDepth}, {"valueDelay", &Kit::valueDelay},
        {"valueFeedback", &Kit::valueFeedback}, {"valueCross", &Kit::valueCross},
        {"valuePanning", &Kit::valuePanning}, {"valueSplitLP", &Kit::valueSplitLP},
        {"valueSplitHP", &Kit::valueSplitHP},
        {"controllerLP", &Kit::controllerLP}, {"controllerHP", &Kit::controllerHP},
        {"controllerDryWet", &Kit::controllerDryWet}, {"controllerFrequency", &Kit::controllerFrequency},
        {"controllerRandomize", &Kit::controllerRandomize}, {"controllerShape", &Kit::controllerShape},
        {"controllerStereo", &Kit::controllerStereo}, {"controllerDepth", &Kit::controllerDepth},
        {"controllerDelay", &Kit::controllerDelay}, {"controllerFeedback", &Kit::controllerFeedback},
        {"controllerCross", &Kit::controllerCross}, {"controllerPanning", &Kit::controllerPanning},
        {"isMainVisible", &Kit::isMainVisible}, {"isBypassActive", &Kit::isBypassActive},
        {"isButtonBypassActive", &Kit::isButtonBypassActive}, {"isButtonPresetsActive", &Kit::isButtonPresetsActive},
        {"isButtonMainActive", &Kit::isButtonMainActive}, {"isButtonLFOActive", &Kit::isButtonLFOActive},
        {"isRangeActive", &Kit::isRangeActive}, {"isHandleLeftActive", &Kit::isHandleLeftActive},
        {"isHandleRightActive", &Kit::isHandleRightActive}, {"isKnobDryWetActive", &Kit::isKnobDryWetActive},
        {"isKnobFrequencyActive", &Kit::isKnobFrequencyActive}, {"isKnobRandomizeActive", &Kit::isKnobRandomizeActive},
        {"isKnobShapeActive", &Kit::isKnobShapeActive}, {"isKnobStereoActive", &Kit::isKnobStereoActive},
        {"isKnobDepthActive", &Kit::isKnobDepthActive}, {"isKnobDelayActive", &Kit::isKnobDelayActive},
        {"isKnobFeedbackActive", &Kit::isKnobFeedbackActive}, {"isKnobCrossActive", &Kit::isKnobCrossActive},
        {"isKnobPanningActive", &Kit::isKnobPanningActive}, {"isControllerLPActive", &Kit::isControllerLPActive},
        {"isControllerHPActive", &Kit::isControllerHPActive},
        {"isControllerDryWetActive", &Kit::isControllerDryWetActive},
        {"isControllerFrequencyActive", &Kit::isControllerFrequencyActive},
        {"isControllerRandomizeActive", &Kit::isControllerRandomizeActive},
        {"isControllerShapeActive", &Kit::isControllerShapeActive},
        {"isControllerStereoActive", &Kit::isControllerStereoActive},
        {"isControllerDepthActive", &Kit::isControllerDepthActive},
        {"isControllerDelayActive", &Kit::isControllerDelayActive},
        {"isControllerFeedbackActive", &Kit::isControllerFeedbackActive},
        {"isControllerCrossActive", &Kit::isControllerCrossActive},
        {"isControllerPanningActive", &Kit::isControllerPanningActive},
        {"textDisplay", &Kit::textDisplay},
    };
    return table;
}

// Succeeds only when strtod uses up the whole text: "0.25" passes, while "0.25x" and "" fail. The
// end check keeps a trailing typo from being taken as a number.
bool parseDouble(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

// Splits at the first '=', so a value may itself contain '=' (textDisplay=a=b sets the text
// "a=b"). An unknown name or a text with no '=' returns false. std::visit then calls the lambda
// with the member pointer held in the variant, and T is the member's own type.
bool setField(Kit& kit, const std::string& assignment) {
    const auto eq = assignment.find('=');
    if (eq == std::string::npos) return false;
    const auto it = fields().find(assignment.substr(0, eq));
    if (it == fields().end()) return false;
    const std::string value = assignment.substr(eq + 1);
    return std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(kit.*member)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // "\n" in the argument stands for a line break.
                std::string text;
                // Only a backslash directly followed by 'n' becomes a line break. "a\nb" gives
                // three characters with a newline in the middle; a lone or trailing backslash is
                // copied unchanged.
                for (std::size_t i = 0; i < value.size(); ++i) {
                    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
                        text += '\n';
                        ++i;
                    } else {
                        text += value[i];
                    }
                }
                kit.*member = text;
                return true;
            } else if constexpr (std::is_same_v<T, bool>) {
                // Only the exact words "true" and "false" count; "1", "yes" and "True" are
                // refused.
                if (value != "true" && value != "false") return false;
                kit.*member = value == "true";
                return true;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                char* end = nullptr;
                // Base 10 only. An empty value or any trailing character (such as "7a") is
                // refused.
                const long long v = std::strtoll(value.c_str(), &end, 10);
                if (value.empty() || *end) return false;
                kit.*member = v;
                return true;
            } else {
                // The remaining alternative is a CGFloat member, parsed as a double and then
                // stored.
                double v = 0;
                if (!parseDouble(value, v)) return false;
                kit.*member = v;
                return true;
            }
        },
        it->second);
}

const kivo::tools::Usage usage("kivo-snapshot", "kivo-snapshot OUT.png [--size WxH] [--lfo] [--contrast C] [field=value ...]");

}  // namespace

// Reads the arguments in two passes. The first checks the size and the form of the options before
// any unit exists. The second, run once the view controller is there, applies the options and
// fields in command-line order.
int main(int argc, char** argv) {
    kivo::startProgram();
    if (kivo::tools::Usage::asked(argc, argv)) return usage.help();
    // Needs at least the output path.
    if (argc < 2) return usage.error("needs OUT.png");
    if (kivo::tools::Usage::isOption(argv[1])) return usage.unknownOption(argv[1]);
    const std::string out = argv[1];
    int width = 1024, height = 400;
    // The size and the options' form are checked before the unit is made.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Here --contrast only has its value skipped. That value is checked and applied in the
        // second pass, because the view it changes does not exist yet.
        if (arg == "--size" || arg == "--contrast") {
            if (i + 1 >= argc) return usage.missingValue(arg);
            ++i;
            // For example, "800x300" gives width 800 and height 300. A missing 'x', or a side
            // below 1 or above 8192, is refused.
            if (arg == "--size" && (std::sscanf(argv[i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
                                    width > 8192 || height > 8192))
                return usage.badValue(arg, argv[i], "WxH, each 1 to 8192");
        } else if (arg != "--lfo" && kivo::tools::Usage::isOption(arg)) {
            return usage.unknownOption(arg);
        }
    }
    const CGSize size{static_cast<CGFloat>(width), static_cast<CGFloat>(height)};
    // The unit's and the connection's log lines are not the tool's output.
    if (!std::freopen("/dev/null", "w", stdout)) std::fprintf(stderr, "kivo-snapshot: standard output stays open\n");
    auto unit = AudioUnitViewController::instantiate(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription, 0);
    if (!unit) {
        std::fprintf(stderr, "kivo-snapshot: cannot make the audio unit: %s\n", unit.error().localizedDescription().c_str());
        return 1;
    }
    std::shared_ptr<AudioUnitViewController> controller;
    (*unit)->requestViewController([&](std::shared_ptr<AUViewController> c) {
        controller = std::dynamic_pointer_cast<AudioUnitViewController>(std::move(c));
    });
    auto window = UIWindow::makeHeadless(size);
    kivo::RunLoop::main().runUntilIdle();
    // Setting the root controller and pumping the loop lets the view load and show the unit's
    // default values before the kit is taken and the arguments change it.
    if (controller) window->setRootViewController(controller);
    kivo::RunLoop::main().runUntilIdle();
    if (!controller) {
        std::fprintf(stderr, "kivo-snapshot: the effect has no view controller\n");
        return 1;
    }
    // Changes made through this reference go straight into the main view's drawing kit.
    Kit& kit = controller->mainView->baseClass();
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // The size was already parsed in the first pass; here its value is skipped.
        if (arg == "--size" && i + 1 < argc) {
            ++i;
        } else if (arg == "--lfo") {
            // Fields are applied in order, so a later isMainVisible=true undoes --lfo.
            kit.isMainVisible = false;
        } else if (arg == "--contrast" && i + 1 < argc) {
            double c = 0;
            // The negated range test also refuses NaN, because every comparison with NaN is false.
            // The same grey is handed to the view and, as a float, to the plug-in frame.
            if (!parseDouble(argv[++i], c) || !(c >= 0 && c <= 1)) return usage.badValue(arg, argv[i], "a number from 0 to 1");
            controller->mainView->setContrast(c);
            controller->pluginFrame->setContrast(static_cast<float>(c));
        } else if (!setField(kit, arg)) {
            return usage.error("unknown field or bad value '" + arg + "'");
        }
    }
    // Draws the headless window with every change applied and writes it to the output path.
    if (auto written = window->renderPNG(out); !written) {
        // The error names the file already.
        std::fprintf(stderr, "kivo-snapshot: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
