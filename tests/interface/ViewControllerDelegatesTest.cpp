/*
 * Drives the controller's delegate entry points against a connected unit: panel options, segue
 * preparation, preset selection, import and export, and parameter access by address. Captured
 * output checks the exact diagnostic lines. A bare controller checks that calls made without a
 * unit stay silent.
 */
#include <gtest/gtest.h>

#include "ControllerFixture.h"
#include "Presets/PresetBrowser/FileViewControllerPresets.h"
#include "UIKit/UIControl.h"

namespace {

using kivo::test::ControllerFixture;

class Delegates : public ControllerFixture {
protected:
    // The view is shown before the unit is made, and drain runs the queued connection, so each
    // case starts connected.
    void SetUp() override {
        ControllerFixture::SetUp();
        showView();
        unit = makeUnit();
        drain();
    }
    std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit;
};

TEST_F(Delegates, ContrastOptionMovesTheSliderWithoutItsAction) {
    int actions = 0;
    controller->brightnessSlider->addTarget([&](UIControl&) { ++actions; }, UIControl::valueChanged);
    const float contrast = unit->parameterTree()->parameterWithAddress(0)->value();
    // Option address 0 is contrast. It moves the slider programmatically, so the counted action
    // never fires and the unit's parameter 0 keeps the value read above.
    controller->onKivoZellChorusViewOption(0, 0.7f);
    EXPECT_FLOAT_EQ(controller->brightnessSlider->value(), 0.7f);
    EXPECT_EQ(actions, 0);
    EXPECT_FLOAT_EQ(unit->parameterTree()->parameterWithAddress(0)->value(), contrast);
    // A contrast set on the unit comes back to the slider the same way.
    unit->setParameter(0, 0.4f);
    // The unit's change reaches the slider only after the main queue runs, and again without
    // firing the action.
    drain();
    EXPECT_FLOAT_EQ(controller->brightnessSlider->value(), 0.4f);
    EXPECT_EQ(actions, 0);
}

TEST_F(Delegates, PresetsOptionOpensTheBrowserWithTheControllerAsDelegate) {
    kivo::test::StdoutCapture out;
    // Addresses 1, 999 and 1001 present nothing. Only 1000 opens the browser, here with a value of
    // 0.0.
    for (const std::int64_t address : {1, 999, 1001}) controller->onKivoZellChorusViewOption(address, 1.0f);
    EXPECT_FALSE(controller->presentedViewController());
    controller->onKivoZellChorusViewOption(1000, 0.0f);
    EXPECT_EQ(lines(out.takeSoFar()).front(), "showPresets");
    const auto browser = std::dynamic_pointer_cast<FileViewControllerPresets>(controller->presentedViewController());
    ASSERT_TRUE(browser);
    // The browser holds its delegate weakly, so lock() must give back the controller seen through
    // its preset-delegate base.
    EXPECT_EQ(browser->delegate.lock().get(), static_cast<FileViewControllerPresetsDelegate*>(controller.get()));
    browser->dismiss(false);
    drain();
}

TEST_F(Delegates, PrepareNamesTheSegue) {
    kivo::test::StdoutCapture out;
    auto destination = std::make_shared<UIViewController>();
    UIStoryboardSegue unnamed("", controller.get(), destination);
    // An empty segue identifier prints nothing, so the output holds only the second name.
    controller->prepare(unnamed, {});
    UIStoryboardSegue other("other", controller.get(), destination);
    controller->prepare(other, {});
    EXPECT_EQ(out.takeSoFar(), "other\n");
}

TEST_F(Delegates, ChosenPresetLoadsAForeignOneChangesNothing) {
    auto depth = unit->parameterTree()->parameterWithAddress(7);
    unit->setParameter(7, 0.8f);
    ASSERT_TRUE(unit->savePreset("Mine"));
    const auto path = documents.path() / "Presets" / "User" / "Mine.aupreset";
    unit->setParameter(7, 0.1f);
    // Selecting the saved file restores depth 0.8 at once, before any drain.
    controller->onPresetFileSelect(3, path.string());
    EXPECT_FLOAT_EQ(depth->value(), 0.8f);

    // The same preset for another subtype.
    std::string text = kivo::test::readText(path);
    const std::string subtype = "<integer>" + std::to_string(fourCC("kZlx")) + "</integer>";
    const auto at = text.find(subtype);
    ASSERT_NE(at, std::string::npos);
    // Only the subtype integer in the saved text is swapped, so this file differs from a valid
    // preset in its component description alone.
    text.replace(at, subtype.size(), "<integer>" + std::to_string(fourCC("zzzz")) + "</integer>");
    const auto foreign = documents.path() / "Foreign.aupreset";
    kivo::test::writeText(foreign, text);
    unit->setParameter(7, 0.2f);
    drain();
    kivo::test::StdoutCapture out;
    controller->onPresetFileSelect(0, foreign.string());
    drain();
    // The mismatched preset is refused: depth keeps 0.2 and the error line is printed.
    EXPECT_FLOAT_EQ(depth->value(), 0.2f);
    EXPECT_NE(out.takeSoFar().find("ERROR: The component description of the loaded preset does not match."), std::string::npos);

    // Import and export do nothing.
    controller->onPresetFileImport();
    controller->onPresetFileExport(path.string());
    EXPECT_FLOAT_EQ(depth->value(), 0.2f);
}

TEST_F(Delegates, ParameterAccessByAddress) {
    kivo::test::StdoutCapture out;
    controller->setParameter(9, 0.6f);
    EXPECT_FLOAT_EQ(controller->getParameter(9), 0.6f);
    EXPECT_FLOAT_EQ(unit->parameterTree()->parameterWithAddress(9)->value(), 0.6f);
    drain();
    out.takeSoFar();
    // The unit exposes addresses 0 to 28, so 29 and -1 are out of range. Each read returns 0.0,
    // and each out-of-range access, read or write, prints one error line in call order.
    EXPECT_EQ(controller->getParameter(29), 0.0f);
    EXPECT_EQ(controller->getParameter(-1), 0.0f);
    controller->setParameter(29, 1.0f);
    EXPECT_EQ(out.takeSoFar(), "AudioUnitViewController: ERROR: The parameter address 29 is not available.\n"
                          "AudioUnitViewController: ERROR: The parameter address -1 is not available.\n"
                          "AudioUnitViewController: ERROR: The parameter address 29 is not available.\n");

    // Before any connection: 0.0 and no line.
    auto fresh = std::make_shared<AudioUnitViewController>();
    // A controller with no unit returns 0.0 and, unlike the out-of-range case, prints nothing.
    EXPECT_EQ(fresh->getParameter(7), 0.0f);
    fresh->setParameter(7, 1.0f);
    // And an edit without a unit reaches nothing.
    fresh->onKivoZellChorusViewParameter(7, 1.0f);
    fresh->onPresetFileSelect(0, "/nowhere.aupreset");
    EXPECT_EQ(out.takeSoFar(), "");
}

}  // namespace
