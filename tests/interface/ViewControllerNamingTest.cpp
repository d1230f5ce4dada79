/*
 * Tests for the audio unit view controller's preset-naming flow: the proposed file name, the save
 * dialog, refusal of taken or unsafe names, reporting of a failed save, alert completions, the
 * second file-name prompt and the document picker. The Naming fixture shows the view and builds
 * the unit before each test. Its helpers write files into the Presets/User folder under the
 * fixture's documents directory and drive whichever alert is presented by typing into its first
 * text field and tapping an action by title. Printed lines are captured and compared. Work queued
 * on the main queue, such as warnings and completions, only runs at drain, so several checks drain
 * before reading the capture.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ControllerFixture.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIDocumentPickerViewController.h"

namespace {

namespace fs = std::filesystem;
using kivo::test::ControllerFixture;

// Each test starts after the base setup, a shown view and a built unit. A final drain runs the
// main-queue work those steps queued.
class Naming : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        showView();
        makeUnit();
        drain();
    }
    // Only this folder is searched when a free name is proposed; a file with the same name
    // directly in the documents directory is ignored.
    fs::path userFolder() const { return documents.path() / "Presets" / "User"; }
    // Creates the folder first, because the write cannot make missing directories. The content
    // "keep" lets a later check prove that a refused save left the file alone.
    void touch(const std::string& name) {
        fs::create_directories(userFolder());
        kivo::test::writeText(userFolder() / (name + ".aupreset"), "keep");
    }
    // Yields null both when nothing is presented and when the presented controller is not an
    // alert, because dynamic_pointer_cast fails on the type.
    std::shared_ptr<UIAlertController> shownAlert() const {
        return std::dynamic_pointer_cast<UIAlertController>(controller->presentedViewController());
    }
    // Opens the save dialog, types `name` over the proposal and chooses `action`.
    void saveAs(const std::string& name, const std::string& action = "OK") {
        controller->onPresetFileSave();
        auto dialog = shownAlert();
        ASSERT_TRUE(dialog);
        // Replaces the proposed text entirely. An empty string saves under the proposal, as the
        // next test shows.
        dialog->textFields().front()->text = name;
        ASSERT_TRUE(dialog->tapAction(action));
    }
    void closeAlert() {
        // Taps OK only when an alert is actually shown, then drains so that the alert's completion
        // and printed line take effect.
        if (auto dialog = shownAlert()) dialog->tapAction("OK");
        drain();
    }
};

// The proposal fills the lowest free suffix. For example, with "New Preset" and "New Preset (2)"
// present, "(1)" is free, so it is chosen before "(3)".
TEST_F(Naming, ProposalIsTheFirstFreeName) {
    struct Case {
        std::vector<std::string> present;
        std::string proposal;
    };
    const Case cases[] = {
        {{}, "New Preset"},
        {{"New Preset"}, "New Preset (1)"},
        {{"New Preset", "New Preset (2)"}, "New Preset (1)"},
        {{"New Preset", "New Preset (1)", "New Preset (2)"}, "New Preset (3)"},
    };
    for (const Case& c : cases) {
        // remove_all clears the previous case's files, so each case starts from exactly its own
        // list.
        fs::remove_all(userFolder());
        for (const auto& name : c.present) touch(name);
        // Only the user folder counts.
        kivo::test::writeText(documents.path() / "New Preset (1).aupreset", "elsewhere");
        EXPECT_EQ(controller->testForPresetName("New Preset"), c.proposal);
    }
    // Runs the warnings queued by the loop's calls before capturing starts, so that only the
    // dialog's own warning is seen below.
    drain();
    kivo::test::StdoutCapture out;
    controller->onPresetFileSave();
    EXPECT_EQ(shownAlert()->title(), "File name");
    EXPECT_EQ(shownAlert()->message(), "Please enter the file name for the current file: ");
    EXPECT_EQ(shownAlert()->textFields().front()->placeholder, "file name");
    // The folder still holds the last case's three files, so the dialog proposes "(3)".
    EXPECT_EQ(shownAlert()->textFields().front()->text, "New Preset (3)");
    EXPECT_EQ(out.takeSoFar(), "") << "the warning waits for the main queue";
    drain();
    EXPECT_EQ(out.takeSoFar(),
              "AudioUnitViewController::testForPresetName() : WARNING: The destination for preset 'New Preset' file already exists.\n");
    // Cancel prints its line and writes no file under the proposed name.
    shownAlert()->tapAction("Cancel");
    EXPECT_EQ(out.takeSoFar(), "Save action was canceled.\n");
    EXPECT_FALSE(fs::exists(userFolder() / "New Preset (3).aupreset"));
}

TEST_F(Naming, SavesTypedOrProposedNamesAndRefusesTakenOrUnsafeOnes) {
    // The folder starts empty, so an empty field saves under the bare proposal "New Preset".
    saveAs("");
    EXPECT_TRUE(fs::exists(userFolder() / "New Preset.aupreset")) << "an empty field saves the proposal";
    saveAs("  spaced ");
    EXPECT_TRUE(fs::exists(userFolder() / "  spaced .aupreset")) << "blanks are kept";

    touch("Taken");
    // Drains before capturing so that queued output from the two saves does not mix into the
    // checked lines.
    drain();
    kivo::test::StdoutCapture out;
    saveAs("Taken");
    EXPECT_EQ(out.takeSoFar(), "Alert: FILE EXISTS : The file already exists, please use another file name.\n");
    // The existing file still reads "keep", so the refused save did not overwrite it.
    EXPECT_EQ(kivo::test::readText(userFolder() / "Taken.aupreset"), "keep");
    EXPECT_EQ(shownAlert()->title(), "FILE EXISTS");
    closeAlert();
    EXPECT_EQ(linesStartingWith(out.takeSoFar(), "Alert"), std::vector<std::string>{"Alert was accepted."});

    // Counts entries in the documents root, so the check after the loop can prove that no unsafe
    // name created anything there.
    const auto before = std::distance(fs::directory_iterator(documents.path()), fs::directory_iterator());
    // Covers a path separator, a bare "..", a name containing "..", and a 256-character name; each
    // must raise the INVALID NAME alert.
    for (const std::string& name : {std::string("a/b"), std::string(".."), std::string("x..y"), std::string(256, 'n')}) {
        saveAs(name);
        EXPECT_EQ(linesStartingWith(out.takeSoFar(), "Alert"),
                  std::vector<std::string>{"Alert: INVALID NAME : The file name is not allowed, please use another file name."});
        closeAlert();
        // Discards whatever closeAlert printed, so the next iteration sees only its own alert
        // line.
        out.takeSoFar();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(documents.path()), fs::directory_iterator()), before);
    // Three files remain: "New Preset", "  spaced " and "Taken". The refused names added none.
    EXPECT_EQ(std::distance(fs::directory_iterator(userFolder()), fs::directory_iterator()), 3);
}

TEST_F(Naming, FailedSaveIsReported) {
    // A regular file where the preset folder should be.
    kivo::test::writeText(documents.path() / "Presets", "not a folder");
    kivo::test::StdoutCapture out;
    saveAs("Lost");
    drain();
    const std::string text = out.takeSoFar();
    // Searches rather than compares, because other lines may precede the alert in the capture.
    EXPECT_NE(text.find("Alert: SAVE FAILED : The preset could not be saved.\n"), std::string::npos) << text;
}

TEST_F(Naming, NoUnitNoDialog) {
    // The controller never gets a unit here, so saving presents nothing.
    auto bare = std::make_shared<AudioUnitViewController>();
    bare->onPresetFileSave();
    EXPECT_FALSE(bare->presentedViewController());
}

TEST_F(Naming, CompletionsRunWhenPresented) {
    kivo::test::StdoutCapture out;
    bool shown = false;
    // The completion runs once the alert is presented on the main queue, not when a button is
    // tapped; hence it is false before drain and true after it.
    controller->alert("Note", "Something happened.", [&] { shown = true; });
    EXPECT_FALSE(shown);
    drain();
    EXPECT_TRUE(shown) << "before any answer";
    EXPECT_EQ(out.takeSoFar(), "Alert: Note : Something happened.\n");
    closeAlert();

    // Answers the same question once with each button. The last action must have cancel style, and
    // each answer prints its own line after the alert line.
    for (const std::string answer : {"Yes", "No"}) {
        out.takeSoFar();
        bool asked = false;
        controller->alertQuestion("Question", "Really?", [&] { asked = true; });
        drain();
        EXPECT_TRUE(asked);
        ASSERT_TRUE(shownAlert());
        EXPECT_EQ(shownAlert()->actions().back()->style(), UIAlertAction::Style::cancel);
        shownAlert()->tapAction(answer);
        EXPECT_EQ(out.takeSoFar(), "Alert: Question : Really?\n" + std::string(answer == "Yes" ? "Answer was YES.\n" : "Answer was NO.\n"));
    }
}

TEST_F(Naming, SecondFileNameDialogPromptsAgainForADocumentsFile) {
    kivo::test::writeText(documents.path() / "Existing", "x");
    // "Existing" is already in the documents directory, so a notice is shown first. Tapping OK
    // opens a new dialog, not the same one, with the name prefilled. A fresh name then closes it
    // with nothing left presented.
    controller->alertFileName2("preset", "Existing");
    auto dialog = shownAlert();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->message(), "The file already exists. Please type in another file name: ");
    dialog->tapAction("OK");
    ASSERT_TRUE(shownAlert());
    EXPECT_NE(shownAlert(), dialog);
    EXPECT_EQ(shownAlert()->textFields().front()->text, "Existing");
    shownAlert()->textFields().front()->text = "Fresh";
    shownAlert()->tapAction("OK");
    EXPECT_FALSE(shownAlert());
}

// Checks how the picker is set up: one data content type, opened as a copy, multiple selection
// allowed, and the controller as its weak delegate. Pointers are compared through the delegate
// interface type.
TEST_F(Naming, DocumentPicker) {
    kivo::test::StdoutCapture out;
    controller->openFilePicker();
    const auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(controller->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->contentTypes(), std::vector<std::string>{"public.data"});
    EXPECT_TRUE(picker->asCopy());
    EXPECT_TRUE(picker->allowsMultipleSelection);
    EXPECT_EQ(picker->delegate.lock().get(), static_cast<UIDocumentPickerDelegate*>(controller.get()));
    picker->cancel();
    EXPECT_FALSE(controller->presentedViewController());
    // Cancelling dismisses the picker and prints a single line.
    EXPECT_EQ(out.takeSoFar(), "The document picker was canceled.\n");

    const URL one = URL::fileURLWithPath("/tmp/a b.txt");
    const URL two = URL::fileURLWithPath("/tmp/c.txt");
    // The single-URL form prints the absolute string bare. The list form prints a bracketed,
    // comma-separated list, so these two calls give three lines.
    controller->documentPicker(*picker, one);
    controller->documentPicker(*picker, std::vector<URL>{one, two});
    EXPECT_EQ(out.takeSoFar(), "documentPicker: " + one.absoluteString() + "\n" + "documentPicker: [" + one.absoluteString() +
                              "]\n" + "documentPicker: [" + one.absoluteString() + ", " + two.absoluteString() + "]\n");
}

}  // namespace
