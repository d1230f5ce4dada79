/*
 * Tests how the chorus panel view takes in parameter values and how it maps pointer positions to
 * hit areas. The intake tests drive `setParameter` directly and check the base kit's fields, the
 * delegate callback, the one log line per call and the display text, which is filled only when a
 * view controller with an audio unit is attached. The hit tests build a panel in a window, let it
 * settle, and read the mode that `begin` picks and prints. Stdout is captured around calls that
 * log, so the logging does not leak into the test output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "interface/AudioUnitViewController.h"
#include "interface/KivoZellChorusView.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"
#include "support/PanelTest.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

using kivo::test::PanelInWindow;
using kivo::test::RecordingDelegate;
using Unit = Kivo_Zell_Chorus_Extension_AudioUnit;

// Runs once at load, before any test: the resource path has to be in the environment before the UI
// environment is prepared. The bool exists only to force this call.
[[maybe_unused]] const bool kIntakeUi = [] {
    ::setenv("KIVO_RESOURCES", KIVO_RESOURCES_DIR, 1);
    return kivo::test::prepareUiEnvironment();
}();

// The capture silences output from unit creation. EXPECT rather than ASSERT, since a fatal assert
// cannot return a value; on failure it returns nullptr and the caller's ASSERT_TRUE stops the
// test.
std::shared_ptr<Unit> makeUnit() {
    kivo::test::StdoutCapture quiet;
    auto made = Unit::create(Unit::kComponentDescription);
    EXPECT_TRUE(made.has_value());
    return made ? *made : nullptr;
}

TEST(PanelViewIntake, ContrastColoursAndOptionOnlyWithDelegate) {
    struct Case {
        float value;
        double main;
        double contrast;
    };
    // Main colour follows the value and contrast is its complement, both computed from the float:
    // value 0.15f gives main double(0.15f) and contrast 1 - double(0.15f). That is why the
    // expected numbers are widened from float rather than written as 0.15.
    for (const Case c : {Case{0, 0, 1}, Case{1, 1, 0}, Case{0.15f, 0.15f, 1 - double(0.15f)}}) {
        for (bool withDelegate : {false, true}) {
            KivoZellChorusView view;
            auto delegate = std::make_shared<RecordingDelegate>();
            if (withDelegate) view.setDelegate(delegate);
            // Every setParameter call prints one line, as LogLineIsExact shows.
            kivo::test::StdoutCapture out;
            view.setParameter(0, c.value);
            out.take();
            EXPECT_DOUBLE_EQ(view.baseClass().colorMain.red(), c.main);
            EXPECT_DOUBLE_EQ(view.baseClass().colorMain.blue(), c.main);
            EXPECT_DOUBLE_EQ(view.baseClass().colorContrast.green(), c.contrast);
            EXPECT_DOUBLE_EQ(view.baseClass().colorContrast.alpha(), 1.0);
            // The delegate is notified only when one is set, with option true and the address and
            // value passed unchanged.
            ASSERT_EQ(delegate->calls.size(), withDelegate ? 1u : 0u);
            if (withDelegate) {
                EXPECT_TRUE(delegate->calls[0].option);
                EXPECT_EQ(delegate->calls[0].address, 0);
                EXPECT_EQ(delegate->calls[0].value, c.value);
            }
        }
    }
}

TEST(PanelViewIntake, FieldsByAddress) {
    KivoZellChorusView view;
    auto& kit = view.baseClass();
    kivo::test::StdoutCapture out;
    // Only exactly 1.0 turns bypass on; 0.5 counts as off.
    for (auto [value, on] : {std::pair{1.0f, true}, {0.0f, false}, {0.5f, false}}) {
        view.setParameter(1, value);
        EXPECT_EQ(kit.isBypassActive, on) << value;
    }
    // Addresses without a panel element change nothing but are logged.
    const KivoZellChorusViewBase fresh;
    // These addresses, including out-of-range 99 and -1, leave every field at the default of a
    // freshly built base.
    for (std::int64_t address : {2, 3, 4, 99, -1}) view.setParameter(address, 0.42f);
    EXPECT_EQ(kit.valueDepth, fresh.valueDepth);
    EXPECT_EQ(kit.controllerLP, fresh.controllerLP);

    const std::pair<std::int64_t, CGFloat KivoZellChorusViewBase::*> values[] = {
        {5, &KivoZellChorusViewBase::valueSplitLP}, {6, &KivoZellChorusViewBase::valueSplitHP},
        {7, &KivoZellChorusViewBase::valueDepth}, {8, &KivoZellChorusViewBase::valueDelay},
        {9, &KivoZellChorusViewBase::valueFeedback}, {10, &KivoZellChorusViewBase::valueCross},
        {11, &KivoZellChorusViewBase::valuePanning}, {12, &KivoZellChorusViewBase::valueFrequency},
        {13, &KivoZellChorusViewBase::valueRandomize}, {14, &KivoZellChorusViewBase::valueShape},
        {15, &KivoZellChorusViewBase::valueStereo}, {16, &KivoZellChorusViewBase::valueDryWet}};
    for (const auto& [address, field] : values) {
        view.setParameter(address, 0.33f);
        EXPECT_EQ(kit.*field, static_cast<CGFloat>(0.33f)) << address;
        // With no view controller there is no unit to read a name from, so the display stays
        // empty.
        EXPECT_EQ(kit.textDisplay, "") << "no audio unit: empty display";
    }
    const std::pair<std::int64_t, std::int64_t KivoZellChorusViewBase::*> controllers[] = {
        {17, &KivoZellChorusViewBase::controllerLP}, {18, &KivoZellChorusViewBase::controllerHP},
        {19, &KivoZellChorusViewBase::controllerDepth}, {20, &KivoZellChorusViewBase::controllerDelay},
        {21, &KivoZellChorusViewBase::controllerFeedback}, {22, &KivoZellChorusViewBase::controllerCross},
        {23, &KivoZellChorusViewBase::controllerPanning}, {24, &KivoZellChorusViewBase::controllerFrequency},
        {25, &KivoZellChorusViewBase::controllerRandomize}, {26, &KivoZellChorusViewBase::controllerShape},
        {27, &KivoZellChorusViewBase::controllerStereo}, {28, &KivoZellChorusViewBase::controllerDryWet}};
    for (const auto& [address, field] : controllers) {
        // Controller values are truncated toward zero and clamped to -1..127: 24.7 stores 24, 1e9
        // stores 127, and -50 stores -1.
        for (auto [value, stored] : {std::pair{-1.0f, -1}, {24.0f, 24}, {24.7f, 24}, {1e9f, 127}, {-50.0f, -1}}) {
            view.setParameter(address, value);
            EXPECT_EQ(kit.*field, stored) << address << " " << value;
        }
        // The loop above ends on -50, so the field is -1 here. NaN and infinity are then ignored
        // instead of clamped.
        view.setParameter(address, std::numeric_limits<float>::quiet_NaN());
        view.setParameter(address, std::numeric_limits<float>::infinity());
        EXPECT_EQ(kit.*field, -1) << "not finite keeps the field";
    }
    out.take();
}

// Values print in shortest form but keep one decimal when whole (1.0), and switch to an exponent
// for tiny values (1e-05).
TEST(PanelViewIntake, LogLineIsExact) {
    KivoZellChorusView view;
    kivo::test::StdoutCapture out;
    view.setParameter(7, 0.25f);
    view.setParameter(3, 1.5f);
    view.setParameter(8, 1.0f);
    view.setParameter(9, 0.00001f);
    EXPECT_EQ(out.take(),
              "editor received parameter : address: 7, value: 0.25\n"
              "editor received parameter : address: 3, value: 1.5\n"
              "editor received parameter : address: 8, value: 1.0\n"
              "editor received parameter : address: 9, value: 1e-05\n");
}

TEST(PanelViewIntake, DisplayTextFromTheUnitsTree) {
    auto unit = makeUnit();
    ASSERT_TRUE(unit);
    KivoZellChorusView view;
    auto controller = std::make_shared<AudioUnitViewController>();
    view.setViewController(controller);
    auto& kit = view.baseClass();
    kivo::test::StdoutCapture out;

    // The value field is still stored even though the display has no unit to describe it.
    view.setParameter(7, 0.5f);
    EXPECT_EQ(kit.textDisplay, "") << "controller without a unit";
    EXPECT_EQ(kit.valueDepth, 0.5);

    controller->setAudioUnit(unit);
    struct Case {
        float value;
        const char* text;
    };
    // The midi figure is value × 127 truncated: 0.5 gives 63.5, shown as 63; 0.33 gives 41.91,
    // shown as 41.
    for (const Case c : {Case{0.5f, "Chorus Depth\nfloat: 0.5 | midi: 63"}, Case{1.0f, "Chorus Depth\nfloat: 1.0 | midi: 127"},
                         Case{0.0f, "Chorus Depth\nfloat: 0.0 | midi: 0"}, Case{0.33f, "Chorus Depth\nfloat: 0.33 | midi: 41"}}) {
        // The unit and the view get the same value, so the text checks agree whichever side the
        // display reads from.
        unit->setParameter(7, c.value);
        view.setParameter(7, c.value);
        EXPECT_EQ(kit.textDisplay, c.text);
    }
    // Controllers, bypass and contrast leave the display alone.
    view.setParameter(19, 5);
    view.setParameter(1, 1);
    EXPECT_EQ(kit.textDisplay, "Chorus Depth\nfloat: 0.33 | midi: 41");

    // A push of the whole tree in tree order ends on the last value parameter.
    for (const auto& parameter : unit->parameterTree()->allParameters())
        view.setParameter(static_cast<std::int64_t>(parameter->address()), parameter->value());
    // The display shows the parameter name before the first newline, so the last value address
    // pushed decides it.
    EXPECT_EQ(kit.textDisplay.substr(0, kit.textDisplay.find('\n')), "Chorus Mix");
    EXPECT_EQ(unit->parameterTree()->allParameters().size(), 29u);
    out.take();

    // Storing the same controller again still writes the kit's.
    kit.viewController.reset();
    view.setViewController(controller);
    EXPECT_EQ(kit.viewController.lock(), controller);
    EXPECT_EQ(view.audioUnit(), unit);
}

TEST(PanelViewHitTest, ModeByPointAndPage) {
    struct Case {
        CGPoint point;
        bool main;
        const char* mode;
    };
    const Case cases[] = {
        {{10, 10}, true, ""},
        {{123, 227}, true, "vDepth"},
        {{123, 227}, false, ""},
        {{250, 229}, true, "vDelay"},
        {{250, 229}, false, "vFrequency"},
        {{66, 120}, true, "vSplitLP"},   // low handle over its field
        {{80, 120}, true, "cSplitLP"},   // band over the field
        {{500, 120}, true, "vSplitRange"},
        {{920, 262}, true, "vDryWet"},
        {{920, 262}, false, "vDryWet"},
        {{854, 295}, true, "cDryWet"},
        {{854, 295}, false, "cDryWet"},
        {{87, 240}, true, "vDepth"},     // knob and field share this edge
        {{340, 60}, true, "bypass"},
        {{940, 60}, false, "presets"},
        {{600, 320}, false, "main"},
        {{700, 320}, true, "lfo"},
        {{100, 320}, true, "display"},
        {{100, 60}, true, "caption"},
    };
    // A fresh panel per case keeps the mode and page of one case from carrying into the next.
    for (const Case& c : cases) {
        PanelInWindow panel;
        panel.kit().isMainVisible = c.main;
        panel.settle();
        kivo::test::StdoutCapture out;
        panel.begin(c.point);
        EXPECT_EQ(panel.view->hotspotMode(), c.mode) << c.point.x << "," << c.point.y << " main " << c.main;
        // `begin` prints the chosen mode on its own line, so an empty mode still prints a bare
        // newline.
        EXPECT_EQ(out.take(), std::string(c.mode) + "\n");
    }
}

TEST(PanelViewHitTest, NothingBeforeTheFirstDraw) {
    // With no draw yet there are no hit areas: the press finds no mode and takes no lock, the drag
    // reaches no delegate, and depth keeps its default 1.0.
    PanelInWindow panel({1024, 400}, false);
    kivo::test::StdoutCapture out;
    panel.begin({123, 227});
    EXPECT_EQ(panel.view->hotspotMode(), "");
    EXPECT_FALSE(panel.controller->touchesLocked);
    panel.move({123, 100});
    panel.end({123, 100});
    EXPECT_TRUE(panel.delegate->calls.empty()) << "a movement before any draw is ignored";
    EXPECT_EQ(panel.kit().valueDepth, 1.0);
    out.take();
}

TEST(PanelViewHitTest, FittedPanelIsHitWhereItIsDrawn) {
    // Exactly the design size: scale 1, no offset.
    {
        PanelInWindow panel({1024, 400});
        kivo::test::StdoutCapture out;
        panel.begin({123, 227});
        EXPECT_EQ(panel.view->hotspotMode(), "vDepth");
        out.take();
    }
    // Taller bounds: the panel is centred 100 points down.
    {
        // A 1024 by 400 design in bounds 600 tall is centred with (600 - 400) / 2 = 100 points
        // above it. The press at y 327 therefore lands on the knob at design y 227, and
        // `startLocation` reports design coordinates.
        PanelInWindow panel({1024, 600});
        kivo::test::StdoutCapture out;
        panel.begin({123, 327});
        EXPECT_EQ(panel.view->hotspotMode(), "vDepth");
        EXPECT_DOUBLE_EQ(panel.view->startLocation().y, 227);
        out.take();
    }
}

}  // namespace
