/*
 * Hosts the plug-in's view and links it to its audio unit. The module entry creates the controller
 * and the unit together, and hands the host pointers that share one context. The unit is stored
 * under a mutex and connected on the main queue once both it and the loaded view exist. After
 * that, parameter changes flow from the unit's parameter tree to the panel, and panel edits flow
 * back to the unit. The view hierarchy is built in code: gestures move and scale the plug-in view,
 * a long press reveals a row of display controls, and dialogs name and save presets.
 */
#include "interface/AudioUnitViewController.h"

#include <algorithm>
#include <cstdio>

#include "Common/Animator.h"
#include "Common/Logging.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/RunLoop.h"
#include "Dispatch/Timer.h"
#include "Foundation/Bundle.h"
#include "Foundation/Describe.h"
#include "Foundation/FileManager.h"
#include "Foundation/FileName.h"
#include "MIDISequences/NodeText.h"
#include "Presets/PresetBrowser/FileViewControllerPresets.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIGestureRecognizer.h"
#include "interface/PluginFrameEx.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

// The controller's own lines go straight to standard output, on the calling thread.
void say(std::string_view text) {
    // Flushing after each line makes every diagnostic appear at once rather than when a buffer
    // fills.
    kivo::printNow(text);
    std::fflush(stdout);
}

// The module's per-instance context: what the host's pointers keep alive.
struct InstanceContext {
    // instantiate aliases both the returned unit and the unit's view-controller pointer to this
    // context. Either host pointer therefore keeps the controller alive, and through it the unit.
    std::shared_ptr<AudioUnitViewController> controller;
};

std::optional<URL> documentsFolder() {
    // Only the first Documents URL of the user domain is used. With none, preset paths are absent
    // and the existence checks that depend on them are skipped.
    const auto urls = FileManager::defaultManager().urls(SearchPathDirectory::documentDirectory,
                                                         SearchPathDomainMask::userDomainMask);
    if (urls.empty()) return std::nullopt;
    return urls.front();
}

// "Presets/User/<name>.aupreset" under the Documents folder.
std::optional<std::string> userPresetPath(const std::string& name) {
    const auto documents = documentsFolder();
    if (!documents) return std::nullopt;
    // A name of Warm gives <Documents>/Presets/User/Warm.aupreset; the name is appended exactly as
    // given.
    return documents->path() + "/Presets/User/" + name + ".aupreset";
}

bool fileExists(const std::string& path) { return FileManager::defaultManager().fileExists(path); }

CGRect movedBy(CGRect rect, CGPoint offset) {
    rect.origin.x += offset.x;
    rect.origin.y += offset.y;
    return rect;
}

// The rectangle scaled by `s` about its own centre.
CGRect scaledAboutCentre(CGRect rect, CGFloat s) {
    // Width and height are scaled while the centre stays put: (0, 0, 100, 50) at s = 2 becomes
    // (-50, -25, 200, 100).
    const CGFloat cx = rect.origin.x + rect.size.width / 2, cy = rect.origin.y + rect.size.height / 2;
    return CGRect::make(cx - s * rect.size.width / 2, cy - s * rect.size.height / 2, s * rect.size.width,
                        s * rect.size.height);
}

}  // namespace

AudioUnitViewController::~AudioUnitViewController() {
    // The last owner may be a host's thread; the timer belongs to the main run loop.
    if (timer_) {
        if (kivo::isMainThread())
            timer_->invalidate();
        else
            DispatchQueue::main().async([timer = timer_] { timer->invalidate(); });
    }
    // The weak reference skips trees that are already released, so observers are removed only from
    // trees still alive.
    for (const auto& [tree, token] : observers_)
        if (const auto t = tree.lock()) t->removeParameterObserver(token);
}

std::shared_ptr<AudioUnitViewController> AudioUnitViewController::self() {
    // shared_from_this needs an existing shared owner, which instantiate creates with make_shared
    // before anything calls self(); without one it throws std::bad_weak_ptr.
    return std::static_pointer_cast<AudioUnitViewController>(shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// Module entry, factory and the link to the unit

std::expected<std::shared_ptr<AUAudioUnit>, Error> AudioUnitViewController::instantiate(
    const AudioComponentDescription& description, AudioComponentInstantiationOptions) {
    auto context = std::make_shared<InstanceContext>();
    // The controller must be owned by a shared_ptr before createAudioUnit runs, because
    // setAudioUnit posts a block that captures self().
    context->controller = std::make_shared<AudioUnitViewController>();
    auto unit = context->controller->createAudioUnit(description);
    if (!unit) return std::unexpected(unit.error());
    (*unit)->setViewController(std::shared_ptr<AUViewController>(context, context->controller.get()));
    return std::shared_ptr<AUAudioUnit>(context, unit->get());
}

std::expected<std::shared_ptr<AUAudioUnit>, Error> AudioUnitViewController::createAudioUnit(
    const AudioComponentDescription& description) {
    auto unit = Kivo_Zell_Chorus_Extension_AudioUnit::create(description, 0);
    if (!unit) return std::unexpected(unit.error());
    setAudioUnit(*unit);
    return std::static_pointer_cast<AUAudioUnit>(audioUnit());
}

void AudioUnitViewController::setAudioUnit(std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit) {
    {
        // The unit may arrive on a host thread, so the field is written under its mutex. The
        // lock's scope ends before logging and dispatching.
        std::lock_guard lock(audioUnitMutex_);
        audioUnit_ = std::move(unit);
    }
    say("AU Diagnostics: AUAudioUnit::didSet()");
    // Connecting touches views, so it runs on the main queue, and the strong capture keeps the
    // controller alive until then. If the view has not loaded yet, viewDidLoad makes the
    // connection instead.
    DispatchQueue::main().async([controller = self()] {
        if (!controller->isViewLoaded()) {
            say("AU Diagnostics: WARNING: Plugin view is not loaded.");
            return;
        }
        controller->connectToUnit();
    });
}

void AudioUnitViewController::connectToUnit() {
    const auto unit = audioUnit();
    // Each unit is connected once, whichever of the arrival and the view's loading comes last.
    if (unit && connectedUnit_.lock() == unit) return;
    // A missing unit does not return early: the remaining steps still run, and each one reports
    // the nil unit.
    connectedUnit_ = unit;
    say("AU Diagnostics: We are about to connect the audio unit to its view controller.");
    mainView->setViewController(self());
    setPaths();
    // Order matters here: connectParameters fills parameters_, which updateView then reads to push
    // every current value into the panel.
    connectParameters();
    updateView();
}

void AudioUnitViewController::setPaths() {
    if (!audioUnit()) {
        say("Error: could not set paths, audio unit is nil.");
        return;
    }
    const auto documents = documentsFolder();
    say("Audio Unit's documents path is: " + (documents ? documents->path() : std::string()));
    const auto resources = Bundle::main().resourceURL();
    say("Audio Unit's resources path is: " + (resources ? resources->path() : std::string()));
}

void AudioUnitViewController::connectParameters() {
    const auto unit = audioUnit();
    if (!unit) {
        say("AU Diagnostics: WARNING: The audio unit is nil.");
        return;
    }
    say("AU Diagnostics: Retriving parameters from the audio unit: ");
    // The tree is kept in parameterTree_, where setParameter and getParameter look up addresses. A
    // null tree stops the connection without adding an observer.
    parameterTree_ = unit->parameterTree();
    if (!parameterTree_) {
        say("AU Diagnostics: Retriving the parameter tree from the audio unit failed.");
        return;
    }
    say("ExtensionViewController: Extracting at the parameter tree: ");
    extractParameters("parameterTree", parameterTree_.get(), 0);
    parameters_ = parameterTree_->allParameters();
    // The observer runs on the thread that changed the value and only hops to the main queue.
    std::weak_ptr<AudioUnitViewController> weak = self();
    const AUParameterObserverToken token =
        parameterTree_->tokenByAddingParameterObserver([weak](AUParameterAddress address, AUValue value) {
            // Once the controller is gone, changes are only logged. The weak hold means the tree
            // cannot keep a closed view's controller alive.
            auto controller = weak.lock();
            if (!controller) {
                say("AU Diagnostics: The strong self shit is nil.");
                return;
            }
            DispatchQueue::main().async([controller = std::move(controller), address, value] {
                if (controller->mainView) controller->mainView->setParameter(static_cast<std::int64_t>(address), value);
            });
        });
    // A zero token counts as failure and leaves no observer to remove.
    parameterObserverToken_ = token == 0 ? std::nullopt : std::optional(token);
    if (!parameterObserverToken_) {
        say("ERROR: Could not initialize parameter observer.");
        return;
    }
    // The observer is recorded with a weak tree reference so the destructor can remove it.
    // Connecting another unit adds another entry.
    observers_.emplace_back(parameterTree_, token);
    say("AU Diagnostics: Connected parameters to the plugins interface.");
}

void AudioUnitViewController::updateView() {
    if (!audioUnit()) return;
    // parameters_ stays empty until connectParameters has run, so before that nothing is pushed.
    for (const auto& parameter : parameters_)
        mainView->setParameter(static_cast<std::int64_t>(parameter->address()), parameter->value());
}

// ---------------------------------------------------------------------------------------------
// Scene and view start-up

void AudioUnitViewController::loadView() {
    // Every view starts at the 1024 x 400 design size, which is the width that placeControlRow
    // measures its scale against.
    auto root = std::make_shared<UIView>(CGRect::make(0, 0, 1024, 400));
    root->setBackgroundColor(UIColor(0.08, 0.08, 0.08, 1));
    root->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);

    pluginView = std::make_shared<UIView>(CGRect::make(0, 0, 1024, 400));
    pluginFrame = std::make_shared<PluginFrameEx>(CGRect::make(0, 0, 1024, 400));
    mainView = std::make_shared<KivoZellChorusView>(CGRect::make(0, 0, 1024, 400));
    // pluginFrame is added first, so mainView lies above it and gets first chance at touches.
    for (const std::shared_ptr<UIView>& filling : {std::static_pointer_cast<UIView>(pluginFrame),
                                                   std::static_pointer_cast<UIView>(mainView)}) {
        filling->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
        pluginView->addSubview(filling);
    }
    root->addSubview(pluginView);

    // The overlay is centred on the design size: (1024 - 400) / 2 = 312 and (400 - 80) / 2 = 160.
    infoView = std::make_shared<UIView>(CGRect::make(312, 160, 400, 80));
    infoView->setBackgroundColor(UIColor(0, 0, 0, 0.75));
    infoView->setHidden(true);
    // The overlay takes no touches, so the panel stays usable while a message is shown.
    infoView->setUserInteractionEnabled(false);
    infoMessage = std::make_shared<UILabel>(CGRect::make(0, 0, 400, 80));
    infoMessage->setTextColor(UIColor::white());
    infoMessage->setTextAlignment(NSTextAlignment::center);
    infoView->addSubview(infoMessage);
    root->addSubview(infoView);

    // Every control and recogniser below captures this weak pointer, so views owned by the
    // controller's view never keep the controller alive.
    std::weak_ptr<AudioUnitViewController> weak = self();
    // Buttons start hidden and at half alpha. A long press shows them, and alpha 1 marks a button
    // as active.
    const auto makeButton = [&](const char* title, CGRect frame) {
        auto button = std::make_shared<UIButton>(frame);
        button->setTitle(title);
        button->setTitleColor(UIColor::white());
        button->setBackgroundColor(UIColor(0.25, 0.25, 0.25, 1));
        button->setHidden(true);
        button->setAlpha(0.5);
        root->addSubview(button);
        return button;
    };
    // One row above the panel's titles; placeControlRow() keeps it there as the view is fitted.
    contrastButton = makeButton("Contrast", CGRect::make(10, 10, 90, 28));
    contrastButton->addTarget(
        [weak](UIControl& sender) {
            if (auto c = weak.lock()) c->onContrastButton(static_cast<UIButton&>(sender));
        },
        UIControl::touchUpInside);
    freezeButton = makeButton("Freeze", CGRect::make(106, 10, 90, 28));
    freezeButton->addTarget(
        [weak](UIControl& sender) {
            if (auto c = weak.lock()) c->onFreezeButton(static_cast<UIButton&>(sender));
        },
        UIControl::touchUpInside);
    // The slider runs from 0 to 1 and starts at 0.15. The contrast button shows it, and each
    // change goes to onBrightnessSlider.
    brightnessSlider = std::make_shared<UISlider>(CGRect::make(206, 10, 200, 28));
    brightnessSlider->minimumValue = 0;
    brightnessSlider->maximumValue = 1;
    brightnessSlider->setValue(0.15f);
    brightnessSlider->setHidden(true);
    brightnessSlider->addTarget(
        [weak](UIControl& sender) {
            if (auto c = weak.lock()) c->onBrightnessSlider(static_cast<UISlider&>(sender));
        },
        UIControl::valueChanged);
    root->addSubview(brightnessSlider);

    // The recognisers sit on the root view; the panel keeps its own touches.
    panGesture = std::make_shared<UIPanGestureRecognizer>([weak](UIGestureRecognizer& g) {
        if (auto c = weak.lock()) c->onPanGesture(static_cast<UIPanGestureRecognizer&>(g));
    });
    pinchGesture = std::make_shared<UIPinchGestureRecognizer>([weak](UIGestureRecognizer& g) {
        if (auto c = weak.lock()) c->onPinchGesture(static_cast<UIPinchGestureRecognizer&>(g));
    });
    doubleTapGesture = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer& g) {
        if (auto c = weak.lock()) c->onDoubleTapGesture(static_cast<UITapGestureRecognizer&>(g));
    });
    // Single and double taps both sit on the root view. Each clears touchesLocked, and the double
    // tap also refits the plug-in view.
    doubleTapGesture->numberOfTapsRequired = 2;
    tapGesture = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer& g) {
        if (auto c = weak.lock()) c->onTapGesture(static_cast<UITapGestureRecognizer&>(g));
    });
    longPressGesture = std::make_shared<UILongPressGestureRecognizer>([weak](UIGestureRecognizer& g) {
        if (auto c = weak.lock()) c->onlongPressGesture(static_cast<UILongPressGestureRecognizer&>(g));
    });
    // Holding for half a second toggles the control row in onlongPressGesture.
    longPressGesture->minimumPressDuration = 0.5;
    // A press that lands on one of the panel's touch areas or on a button belongs to it alone:
    // it neither moves nor long-presses the plug-in view. Taps still fit and record.
    const auto onBackground = [weak](const UIGestureRecognizer& recognizer, CGPoint location) {
        const auto c = weak.lock();
        UIView* attached = recognizer.view();
        // Without a controller or an attached view nothing can be tested, so the recogniser is
        // allowed to take the touch.
        if (!c || !attached) return true;
        const auto hit = attached->hitTest(location, nullptr);
        if (!hit) return true;
        if (hit == c->contrastButton || hit == c->freezeButton || hit == c->brightnessSlider) return false;
        // The point is converted into mainView's coordinates before asking whether a touch area
        // lies there.
        if (hit == c->mainView) return !c->mainView->hasTouchAreaAt(c->mainView->convertFrom(location, attached));
        return true;
    };
    panGesture->shouldReceive = onBackground;
    longPressGesture->shouldReceive = onBackground;
    // A pinch presses nothing: it scales wherever it happens, over a control too.
    root->addGestureRecognizer(panGesture);
    root->addGestureRecognizer(pinchGesture);
    root->addGestureRecognizer(doubleTapGesture);
    root->addGestureRecognizer(tapGesture);
    root->addGestureRecognizer(longPressGesture);

    // Registered so that option 1000 from the panel can open the preset browser; prepare then sets
    // the browser's delegate.
    addSegue("showPresets", [] { return FileViewControllerPresets::makeFromScene(); });
    setView(std::move(root));
}

void AudioUnitViewController::viewDidLoad() {
    AUViewController::viewDidLoad();
    // The panel reports parameter and option changes through this delegate.
    mainView->setDelegate(std::static_pointer_cast<KivoZellChorusViewDelegate>(self()));
    mainView->setViewController(self());
    // currentView_ is the view that layout fits and that gestures move and scale.
    currentView_ = pluginView;
    currentView_->setHidden(false);
    std::weak_ptr<AudioUnitViewController> weak = self();
    // The timer repeats every 0.04 s, 25 ticks a second, and holds the controller weakly. The
    // destructor invalidates it.
    timer_ = Timer::scheduledTimer(0.04, true, [weak](Timer& timer) {
        if (auto controller = weak.lock()) controller->onTimer(timer);
    });
    if (!audioUnit()) {
        say("AudioUnitViewController: WARNING: The audio unit plugin is nil (yet?).");
        return;
    }
    // A unit that arrived before the view gets its connection now.
    if (connectedUnit_.lock() != audioUnit())
        DispatchQueue::main().async([controller = self()] { controller->connectToUnit(); });
}

void AudioUnitViewController::onTimer(Timer&) {
    const auto unit = audioUnit();
    if (!unit) {
        say("WARNING: The Audio unit is not initialized.");
        return;
    }
    // Read for nothing: the tick has no further effect.
    if (!unit->shouldBypassEffect() && mainView) (void)isViewVisible(*mainView);
}

// Walks up to the top view. The view counts as not visible when it has no window, when any view
// below the top is hidden, or when a frame misses its superview's bounds; both rectangles are in
// the superview's coordinates.
bool AudioUnitViewController::isViewVisible(const UIView& view) const {
    if (!view.window()) return false;
    const UIView* v = &view;
    while (const UIView* superview = v->superview()) {
        if (!CGRectIntersectsRect(superview->bounds(), v->frame())) return false;
        if (v->isHidden()) return false;
        v = superview;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Panel and preset-browser delegates

void AudioUnitViewController::onKivoZellChorusViewParameter(std::int64_t address, float value) {
    const auto unit = audioUnit();
    if (!unit) return;
    // Outside the 32-bit range no parameter can match; the unit ignores unknown addresses.
    if (address < INT32_MIN || address > INT32_MAX) return;
    unit->setParameter(static_cast<std::int32_t>(address), value);
}

void AudioUnitViewController::onKivoZellChorusViewOption(std::int64_t address, float value) {
    // Option 0 only moves the slider to the panel's value, and option 1000 opens the preset
    // browser with this controller as sender. Other addresses are ignored.
    if (address == 0) {
        if (brightnessSlider) brightnessSlider->setValue(value);
    } else if (address == 1000) {
        performSegue("showPresets", std::any(this));
    }
}

void AudioUnitViewController::prepare(UIStoryboardSegue& segue, const std::any&) {
    // Unnamed segues are skipped. For the preset browser, this controller becomes its delegate, so
    // file choices come back to onPresetFileSelect.
    if (segue.identifier().empty()) return;
    say(segue.identifier());
    if (segue.identifier() == "showPresets")
        if (const auto browser = std::dynamic_pointer_cast<FileViewControllerPresets>(segue.destination()))
            browser->delegate = std::static_pointer_cast<FileViewControllerPresetsDelegate>(self());
}

void AudioUnitViewController::onPresetFileSelect(int64_t, const std::string& path) {
    const auto unit = audioUnit();
    if (!unit) return;
    // The chosen path becomes a file URL and is handed to the unit; without a unit the choice is
    // dropped.
    unit->loadPresetFile(URL::fileURLWithPath(path));
}

void AudioUnitViewController::onPresetFileImport() {}

void AudioUnitViewController::onPresetFileExport(const std::string&) {}

namespace {
void printAddressUnavailable(std::int64_t address) {
    say("AudioUnitViewController: ERROR: The parameter address " + std::to_string(address) + " is not available.");
}
}  // namespace

void AudioUnitViewController::setParameter(std::int64_t address, float value) {
    if (!parameterTree_) return;
    // A negative address skips the lookup and is reported as unavailable, just like an unknown
    // one.
    const auto parameter = address >= 0 ? parameterTree_->parameterWithAddress(static_cast<AUParameterAddress>(address)) : nullptr;
    if (!parameter) {
        printAddressUnavailable(address);
        return;
    }
    parameter->setValue(value);
}

float AudioUnitViewController::getParameter(std::int64_t address) {
    // 0 is also returned for a missing tree or an unknown address, so it cannot be told apart from
    // a real zero.
    if (!parameterTree_) return 0.0f;
    const auto parameter = address >= 0 ? parameterTree_->parameterWithAddress(static_cast<AUParameterAddress>(address)) : nullptr;
    if (!parameter) {
        printAddressUnavailable(address);
        return 0.0f;
    }
    return parameter->value();
}

// ---------------------------------------------------------------------------------------------
// Parameter tree listing

void AudioUnitViewController::extractParameters(const std::string&, const AUParameterGroup* tree, std::int64_t level) {
    if (!tree) {
        say("ExtensionViewController: The parameter group has no children.");
        return;
    }
    // Only children that are groups are visited. Each group's parameters print one level deeper,
    // then its subgroups are handled recursively.
    for (const auto& node : tree->children()) {
        const auto group = std::dynamic_pointer_cast<AUParameterGroup>(node);
        if (!group) continue;
        for (const auto& parameter : group->allParameters()) printParameter(*parameter, level + 1);
        extractParameters(group->displayName(), group.get(), level + 1);
    }
}

namespace {
// A zero or negative level gives no tabs.
std::string indentation(std::int64_t level) { return std::string(level > 0 ? static_cast<std::size_t>(level) : 0, '\t'); }
}  // namespace

void AudioUnitViewController::printParameter(const AUParameter& parameter, std::int64_t level) {
    const std::string t = indentation(level);
    // Two items per line, as a print of a label and a value: the blank ending the label and the
    // separating blank.
    const auto line = [&](const std::string& label, const std::string& value) { say(t + label + " " + value); };
    say("\n" + t + "ExtensionViewController: Folllowing AU parameter was found... ");
    line("- address: ", std::to_string(parameter.address()));
    line("- displayName: ", parameter.displayName());
    line("- value: ", kivo::describe(parameter.value()));
    line("- options: ", "AudioUnitParameterOptions(rawValue: " + std::to_string(parameter.flags()) + ")");
    verboseFlags(parameter.flags(), level);
    line("- maxValue: ", kivo::describe(parameter.maxValue()));
    line("- minValue: ", kivo::describe(parameter.minValue()));
    line("- unit: (type " + std::to_string(static_cast<std::uint32_t>(parameter.unit())) + ") ",
         verboseParameterKind(parameter.unit()));
    line("- unitName: ", parameter.unitName().value_or(""));
    std::string strings = "[";
    if (const auto& values = parameter.valueStrings())
        for (std::size_t i = 0; i < values->size(); ++i) strings += (i ? ", \"" : "\"") + (*values)[i] + "\"";
    line("- valueStrings: ", strings + "]");
}

void AudioUnitViewController::verboseFlags(AudioUnitParameterOptions flags, std::int64_t level) {
    struct Row {
        std::uint32_t mask;
        const char* text;
    };
    // A row with several bits prints only when all of them are set. Bits 16 and 17 together print
    // DisplaySquareRoot, DisplaySquared and DisplayCubed, while DisplayMask needs bits 16, 17, 18
    // and 22.
    static constexpr Row kRows[] = {
        {1u << 4, " - flag_CFNameRelease"},
        {1u << 13, " - flag_OmitFromPresets"},
        {1u << 14, " - flag_PlotHistory"},
        {1u << 15, " - flag_MeterReadOnly"},
        {(1u << 16) | (1u << 17) | (1u << 18) | (1u << 22), " - flag_DisplayMask"},
        {1u << 16, " - flag_DisplaySquareRoot"},
        {1u << 17, " - flag_DisplaySquared"},
        {(1u << 16) | (1u << 17), " - flag_DisplayCubed"},
        {1u << 18, " - flag_DisplayCubeRoot"},
        {(1u << 16) | (1u << 18), " - flag_DisplayExponential"},
        {1u << 20, " - flag_HasClump"},
        {1u << 21, " - flag_ValuesHaveStrings"},
        {1u << 22, " - flag_DisplayLogarithmic"},
        {1u << 23, " - flag_IsHighResolution"},
        {1u << 24, " - flag_NonRealTime"},
        {1u << 25, " - flag_CanRamp"},
        {1u << 26, " - flag_ExpertMode"},
        {1u << 27, " - flag_HasCFNameString"},
        {1u << 28, " - flag_IsGlobalMeta"},
        {1u << 29, " - flag_IsElementMeta"},
        {1u << 30, " - flag_IsReadable"},
        {1u << 31, " - flag_IsWritable"},
    };
    const std::string t = indentation(level);
    say(t + "- The flag value includes the following flags... ");
    const auto word = static_cast<std::uint32_t>(flags);
    for (const Row& row : kRows)
        if ((word & row.mask) == row.mask) say(t + row.text);
}

std::string AudioUnitViewController::verboseParameterKind(AudioUnitParameterUnit kind) {
    static constexpr const char* kNames[] = {
        "generic", "indexed", "boolean", "percent", "seconds", "sampleFrames", "phase",
        "rate", "hertz", "cents", "relativeSemiTones", "midiNoteNumber", "midiController", "decibels",
        "linearGain", "degrees", "equalPowerCrossfade", "mixerFaderCurve1", "pan", "meters", "absoluteCents",
        "octaves", "BPM", "beats", "milliseconds", "ratio", "customUnit"};
    const auto code = static_cast<std::uint32_t>(kind);
    // Codes index the 27 names in order; codes of 27 and above get the fallback text.
    return code < std::size(kNames) ? kNames[code] : "unknown parameter kind";
}

// ---------------------------------------------------------------------------------------------
// Gestures and layout

void AudioUnitViewController::viewDidLayoutSubviews() {
    AUViewController::viewDidLayoutSubviews();
    // While a pan or pinch holds lockAutoLayout_, layout passes leave the dragged frame alone.
    if (!lockAutoLayout_) centerpluginView();
}

void AudioUnitViewController::centerpluginView() {
    // Fitting uses the full bounds with no inset.
    const CGRect b = view()->bounds();
    resetpluginView(b.size.width, b.size.height, 0);
}

void AudioUnitViewController::resetpluginView(CGFloat w, CGFloat h, CGFloat inset) {
    if (!currentView_) return;
    const CGFloat aw = w - 2 * inset, ah = h - 2 * inset;
    const CGRect b = view()->bounds();
    CGRect frame;
    // When the space is at least as tall as it is wide, or fitToHeight is off, the view takes the
    // full width and height width * ratio, centred vertically. Otherwise it takes the full height
    // and width height / ratio, centred horizontally.
    if (ah >= aw || !fitToHeight)
        frame = CGRect::make(inset, (b.size.height - aw * ratio) / 2, aw, aw * ratio);
    else
        frame = CGRect::make((b.size.width - ah / ratio) / 2 + inset, inset, ah / ratio, ah);
    currentView_->setFrame(frame);
    // The control row moves with every refit, so it follows the panel.
    placeControlRow(frame);
}

void AudioUnitViewController::placeControlRow(CGRect fitted) {
    if (!contrastButton || !freezeButton || !brightnessSlider) return;
    // The panel's titles span 49 to 71 of its 1024-point-wide design. The row sits 11 points above
    // them (where it is at full size); where that would leave the window, just below them.
    const CGRect b = view()->bounds();
    const CGFloat scale = fitted.size.width / 1024;
    // A 512-wide panel at y = 100 gives scale 0.5 and top 100 + 24.5 - 39 = 85.5. At y = 0 that
    // would be -14.5, above the window, so the row drops to max(35.5 + 4, 10) = 39.5.
    CGFloat top = fitted.origin.y + 49 * scale - 39;
    if (top < b.origin.y + 2) top = std::max(fitted.origin.y + 71 * scale + 4, b.origin.y + 10);
    // Offsets of 96 and 196 keep the widths and gaps used in loadView.
    const CGFloat left = fitted.origin.x + 10;
    contrastButton->setFrame(CGRect::make(left, top, 90, 28));
    freezeButton->setFrame(CGRect::make(left + 96, top, 90, 28));
    brightnessSlider->setFrame(CGRect::make(left + 196, top, 200, 28));
}

void AudioUnitViewController::onPanGesture(UIPanGestureRecognizer& sender) {
    using State = UIGestureRecognizer::State;
    // The end always releases the layout: a pan gated off in between must not freeze the fit.
    if (sender.state() == State::ended || sender.state() == State::cancelled) {
        lockAutoLayout_ = false;
        // controlFrame_ keeps the frame the pan left behind, which taps and later gestures start
        // from.
        if (currentView_) controlFrame_ = currentView_->frame();
        touchesLocked = false;
        return;
    }
    // The pan does nothing while frozen, while the control row has locked touches, or when there
    // is no view.
    if (!isSizeable || touchesLocked || !currentView_) return;
    if (sender.state() == State::began) {
        lockAutoLayout_ = true;
        controlFrame_ = currentView_->frame();
    } else if (sender.state() == State::changed) {
        // Translation is measured from the start of the gesture, so the frame is rebuilt from the
        // frame saved at began rather than accumulated.
        currentView_->setFrame(movedBy(controlFrame_, sender.translation(view().get())));
    }
}

void AudioUnitViewController::onPinchGesture(UIPinchGestureRecognizer& sender) {
    using State = UIGestureRecognizer::State;
    if (sender.state() == State::ended || sender.state() == State::cancelled) {
        lockAutoLayout_ = false;
        // Only an ended pinch records the frame.
        if (sender.state() == State::ended && currentView_) controlFrame_ = currentView_->frame();
        if (isSizeable) touchesLocked = false;
        return;
    }
    if (!isSizeable || !currentView_) return;
    // A pinch lifts the touch lock, so scaling works even with the control row open.
    touchesLocked = false;
    if (sender.state() == State::began) {
        lockAutoLayout_ = true;
        controlFrame_ = currentView_->frame();
    } else if (sender.state() == State::changed) {
        const CGRect candidate = scaledAboutCentre(controlFrame_, sender.scale);
        // Frames narrower than 128 or wider than 2048 are skipped, keeping the last accepted one.
        // A 1024-wide panel at scale 2.5 would be 2560 wide, so it stays as it was.
        if (candidate.size.width >= 128 && candidate.size.width <= 2048) currentView_->setFrame(candidate);
    }
}

void AudioUnitViewController::onDoubleTapGesture(UITapGestureRecognizer&) {
    touchesLocked = false;
    const CGRect b = view()->bounds();
    // Refits to the full bounds whether or not isSizeable is set.
    resetpluginView(b.size.width, b.size.height, 0);
}

void AudioUnitViewController::onTapGesture(UITapGestureRecognizer&) {
    touchesLocked = false;
    // Records the current frame as the base for the next gesture.
    if (currentView_) controlFrame_ = currentView_->frame();
}

void AudioUnitViewController::onlongPressGesture(UILongPressGestureRecognizer& sender) {
    using State = UIGestureRecognizer::State;
    if (sender.state() == State::began) {
        // The two buttons toggle together. Showing them locks touches so pans are ignored; hiding
        // them also hides the slider.
        contrastButton->setHidden(!contrastButton->isHidden());
        freezeButton->setHidden(contrastButton->isHidden());
        if (!contrastButton->isHidden()) {
            touchesLocked = true;
        } else {
            brightnessSlider->setHidden(true);
            touchesLocked = false;
        }
    } else if (sender.state() == State::ended) {
        // On release the contrast button is made opaque and pans are allowed again.
        contrastButton->setAlpha(1.0);
        touchesLocked = false;
    }
}

void AudioUnitViewController::onContrastButton(UIButton& sender) {
    // The slider toggles with the button. While the slider shows, the button is opaque and pans
    // are locked.
    brightnessSlider->setHidden(!brightnessSlider->isHidden());
    if (brightnessSlider->isHidden()) {
        sender.setAlpha(0.5);
        touchesLocked = false;
    } else {
        sender.setAlpha(1.0);
        touchesLocked = true;
    }
}

void AudioUnitViewController::onBrightnessSlider(UISlider& sender) {
    const float v = sender.value();
    touchesLocked = true;
    // The value restyles both the frame and the panel, and is also sent to the unit as parameter
    // address 0.
    pluginFrame->setContrast(v);
    pluginFrame->setNeedsDisplay();
    mainView->setContrast(static_cast<CGFloat>(v));
    onKivoZellChorusViewParameter(0, v);
}

void AudioUnitViewController::onFreezeButton(UIButton& sender) {
    // Freeze toggles isSizeable; an opaque button means pans and pinches are off.
    isSizeable = !isSizeable;
    sender.setAlpha(isSizeable ? 0.5 : 1.0);
}

void AudioUnitViewController::doTranslationTransform(UIView& view, CGRect origin, CGPoint position) {
    view.setFrame(movedBy(origin, position));
    view.setNeedsDisplay();
}

void AudioUnitViewController::doScalingTransform(UIView& view, CGRect origin, CGFloat scaling) {
    const CGRect candidate = scaledAboutCentre(origin, scaling);
    // Only widths from 256 to 2048 are applied; any other width leaves the view untouched.
    if (candidate.size.width < 256 || candidate.size.width > 2048) return;
    view.setFrame(candidate);
    view.setNeedsDisplay();
}

// ---------------------------------------------------------------------------------------------
// Preset naming and dialogs

void AudioUnitViewController::onPresetFileSave() {
    if (!audioUnit()) return;
    // Proposes New Preset, or its first free numbered form, in the name dialog.
    alertFileName("preset", testForPresetName("New Preset"));
}

std::string AudioUnitViewController::testForPresetName(const std::string& name) {
    const auto path = userPresetPath(name);
    if (!path || !fileExists(*path)) return name;
    debugprint("AudioUnitViewController::testForPresetName() : WARNING: The destination for preset '" + name +
               "' file already exists.");
    // Counts up from 1 until a name is free: with New Preset and New Preset (1) taken, New Preset
    // (2) is returned.
    for (std::int64_t n = 1;; ++n) {
        const std::string candidate = name + " (" + std::to_string(n) + ")";
        if (!fileExists(*userPresetPath(candidate))) return candidate;
    }
}

namespace {
// A file-name dialog: one text field holding the proposal, "OK" hands on the typed name (the
// proposal when the field is empty), "Cancel" says so.
std::shared_ptr<UIAlertController> fileNameDialog(const std::string& message, const std::string& defaultName,
                                                  std::function<void(const std::string&)> onName) {
    auto dialog = UIAlertController::make("File name", message, UIAlertController::Style::alert);
    dialog->addTextField([&](UITextField& field) {
        field.placeholder = "file name";
        field.text = defaultName;
    });
    // The OK action holds the dialog weakly, so the dialog does not own itself through its own
    // action.
    std::weak_ptr<UIAlertController> weakDialog = dialog;
    dialog->addAction(UIAlertAction::make("OK", UIAlertAction::Style::defaultStyle,
                                          [weakDialog, defaultName, onName = std::move(onName)](UIAlertAction&) {
                                              const auto shown = weakDialog.lock();
                                              std::string name = shown && !shown->textFields().empty()
                                                                     ? shown->textFields().front()->text
                                                                     : "";
                                              // An emptied text field falls back to the proposed
                                              // name.
                                              onName(name.empty() ? defaultName : name);
                                          }));
    dialog->addAction(UIAlertAction::make("Cancel", UIAlertAction::Style::cancel,
                                          [](UIAlertAction&) { say("Save action was canceled."); }));
    return dialog;
}
}  // namespace

void AudioUnitViewController::alertFileName(const std::string& purpose, const std::string& defaultName) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    present(fileNameDialog("Please enter the file name for the current file: ", defaultName,
                           [weak, purpose](const std::string& name) {
                               const auto controller = std::static_pointer_cast<AudioUnitViewController>(weak.lock());
                               // Only the preset purpose acts; any other purpose just closes the
                               // dialog.
                               if (!controller || purpose != "preset") return;
                               // A typed name must stay a plain file name in the user preset folder.
                               if (!kivo::isSafeFileName(name)) {
                                   controller->alert("INVALID NAME",
                                                     "The file name is not allowed, please use another file name.");
                                   return;
                               }
                               const auto target = userPresetPath(name);
                               // The existence check is repeated because the typed name may differ
                               // from the free name that was proposed.
                               if (target && fileExists(*target)) {
                                   controller->alert("FILE EXISTS", "The file already exists, please use another file name.");
                                   return;
                               }
                               const auto unit = controller->audioUnit();
                               // Without a unit nothing is saved and no alert is shown.
                               if (unit && !unit->savePreset(name))
                                   controller->alert("SAVE FAILED", "The preset could not be saved.");
                           }),
            true);
}

void AudioUnitViewController::alertFileName2(const std::string& purpose, const std::string& defaultName) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    present(fileNameDialog("The file already exists. Please type in another file name: ", defaultName,
                           [weak, purpose](const std::string& name) {
                               const auto controller = std::static_pointer_cast<AudioUnitViewController>(weak.lock());
                               // Only a plain file name is looked up, directly in the Documents folder.
                               const auto documents = documentsFolder();
                               // An existing file reopens this dialog with that file's name
                               // proposed. A free name or a refused one ends here with no further
                               // action.
                               if (!controller || !documents || !kivo::isSafeFileName(name)) return;
                               const URL file = documents->appendingPathComponent(name);
                               if (fileExists(file.path())) controller->alertFileName2(purpose, file.lastPathComponent());
                           }),
            true);
}

void AudioUnitViewController::alert(const std::string& caption, const std::string& message,
                                    std::function<void()> completion) {
    say("Alert: " + caption + " : " + message);
    auto dialog = UIAlertController::make(caption, message, UIAlertController::Style::alert);
    dialog->addAction(UIAlertAction::make("OK", UIAlertAction::Style::defaultStyle,
                                          [](UIAlertAction&) { say("Alert was accepted."); }));
    // The completion is handed to present, not to the button, which only logs.
    present(dialog, true, std::move(completion));
}

void AudioUnitViewController::alertQuestion(const std::string& caption, const std::string& question,
                                            std::function<void()> completion) {
    say("Alert: " + caption + " : " + question);
    auto dialog = UIAlertController::make(caption, question, UIAlertController::Style::alert);
    dialog->addAction(UIAlertAction::make("Yes", UIAlertAction::Style::defaultStyle,
                                          [](UIAlertAction&) { say("Answer was YES."); }));
    dialog->addAction(UIAlertAction::make("No", UIAlertAction::Style::cancel,
                                          [](UIAlertAction&) { say("Answer was NO."); }));
    // Both answers are only logged. The caller's completion goes to present, so neither button
    // runs it.
    present(dialog, true, std::move(completion));
}

void AudioUnitViewController::openFilePicker() {
    auto picker = UIDocumentPickerViewController::make({kUTTypeData}, true);
    picker->delegate = std::static_pointer_cast<UIDocumentPickerDelegate>(self());
    // Several files can be picked, and the list overload receives them.
    picker->allowsMultipleSelection = true;
    present(picker, true, [] {});
}

void AudioUnitViewController::documentPicker(UIDocumentPickerViewController& picker, const URL& url) {
    say("documentPicker: " + url.absoluteString());
    // A single pick is logged, then passed on as a one-element list; both overloads only log.
    documentPicker(picker, std::vector<URL>{url});
}

void AudioUnitViewController::documentPicker(UIDocumentPickerViewController&, const std::vector<URL>& urls) {
    std::string list = "[";
    for (std::size_t i = 0; i < urls.size(); ++i) list += (i ? ", " : "") + urls[i].absoluteString();
    say("documentPicker: " + list + "]");
}

void AudioUnitViewController::documentPickerWasCancelled(UIDocumentPickerViewController&) {
    say("The document picker was canceled.");
}

// ---------------------------------------------------------------------------------------------
// Information overlay

void AudioUnitViewController::showInfo(const std::string& text) {
    infoMessage->setText(text);
    infoView->setHidden(false);
    infoView->setAlpha(0);
    // The animator lives in a shared holder that onFinished captures, which keeps it alive while
    // it runs. The fade goes from 0 to 1 on an ease-out curve and then calls hideInfo.
    auto holder = std::make_shared<std::shared_ptr<Animator>>(Animator::create(
        static_cast<float>(infoView->alpha()), 1.0f, 320, 0.009f, EnumEasing::EASING_easeOutExpo));
    std::weak_ptr<AudioUnitViewController> weak = self();
    Animator& animator = **holder;
    // Each step sets both alpha and scale to v, so the box grows as it fades in.
    animator.onAnimation = [controller = self()](Animator&, float v) {
        controller->infoView->setAlpha(v);
        controller->infoView->setTransform(CGAffineTransform::identity().scaledBy(v, v));
    };
    animator.onFinished = [holder, weak](Animator&, float) {
        // Clearing the holder from the finish callback drops the animator, ending the ownership
        // cycle between the two.
        holder->reset();
        if (auto controller = weak.lock()) controller->hideInfo();
    };
    animator.start();
}

void AudioUnitViewController::hideInfo() {
    auto holder = std::make_shared<std::shared_ptr<Animator>>(Animator::create(
        static_cast<float>(infoView->alpha()), 0.0f, 120, 0.009f, EnumEasing::EASING_easeInExpo));
    Animator& animator = **holder;
    animator.onAnimation = [controller = self()](Animator&, float v) {
        controller->infoView->setAlpha(v);
        controller->infoView->setTransform(CGAffineTransform::identity().scaledBy(v, v));
    };
    animator.onFinished = [holder, controller = self()](Animator&, float) {
        holder->reset();
        // After the fade, the overlay is hidden and its text cleared, so the next showInfo starts
        // blank.
        controller->infoView->setHidden(true);
        controller->infoMessage->setText("");
    };
    animator.start();
}
