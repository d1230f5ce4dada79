/*
 * Checks the preset browser, a view controller built from a scene with factory and user buttons, a
 * file table and delete alerts, presented over a plain controller. Each test gets a temporary
 * documents folder through KIVO_DOCUMENTS. The browser is driven through button actions, direct
 * table delegate calls, input to a headless window and events on a real SDL window. Results are
 * read from the shared FileEnumerator listing, a recording delegate, the filesystem and rendered
 * pixels. Every presentation and action runs inside logged() so its output is drained before the
 * next check, and some tests create the chorus audio unit to see a chosen preset load before the
 * browser closes.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/Files/FileEnumerator.h"
#include "Presets/PresetBrowser/FileTableViewPresets.h"
#include "Presets/PresetBrowser/FileViewControllerPresets.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIWindow.h"
#include "support/Python.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"
#include "BrowserTestSupport.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace fs = std::filesystem;
using kivo::test::drainMainQueue;
using kivo::test::ScopedEnv;
using kivo::test::StdoutCapture;
using kivo::test::TempDir;
using kivo::test::writeText;
using kivo::test::logged;
using Recorder = kivo::test::RecordingDelegate;

namespace {

// This is evaluated during static initialisation, so the UI environment is prepared before any
// test in this file runs.
const bool uiReady = kivo::test::prepareUiEnvironment();

class PresetBrowser : public ::testing::Test {
protected:
    TempDir documents;
    // It is declared after documents because its initializer reads documents.str(), and members
    // are constructed in declaration order.
    ScopedEnv env{"KIVO_DOCUMENTS", documents.str()};
    std::shared_ptr<UIViewController> presenter = std::make_shared<UIViewController>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    // Giving the recorder the presenter makes each recorded call say whether the browser was still
    // shown.
    void SetUp() override { recorder->presenter = presenter.get(); }

    // Presents a fresh browser and checks that its view loads only on presentation. With
    // withDelegate false, the delegate stays empty.
    std::shared_ptr<FileViewControllerPresets> open(bool withDelegate = true) {
        auto browser = FileViewControllerPresets::makeFromScene();
        EXPECT_FALSE(browser->isViewLoaded());
        if (withDelegate) browser->delegate = recorder;
        logged([&] { presenter->present(browser, true); });
        EXPECT_TRUE(browser->isViewLoaded());
        return browser;
    }
    std::shared_ptr<UIAlertController> alertOf(const std::shared_ptr<FileViewControllerPresets>& browser) {
        // The result is null when nothing is presented or when the presented controller is not an
        // alert.
        return std::dynamic_pointer_cast<UIAlertController>(browser->presentedViewController());
    }
    // The user set, holding `files`, in a browser shown in a headless window.
    std::pair<std::shared_ptr<UIWindow>, std::shared_ptr<FileViewControllerPresets>> userSetInWindow(
        const std::vector<std::string>& files) {
        const fs::path user = documents.path() / "Presets" / "User";
        fs::create_directories(user);
        // Each file's content is its own name.
        for (const auto& name : files) writeText(user / name, name);
        auto window = UIWindow::makeHeadless({720, 480});
        window->setRootViewController(presenter);
        auto browser = FileViewControllerPresets::makeFromScene();
        // The flag is set before presenting so the first listing is the user set rather than the
        // factory set.
        browser->loadUserFolder = true;
        logged([&] { presenter->present(browser, true); });
        // A render lays out the table, so the row coordinates used for clicks hit real cells.
        window->renderNow();
        // The window is returned with the browser so it stays alive for the caller.
        return {window, browser};
    }
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        // The names come from the shared enumerator, so they reflect whichever listing the browser
        // loaded last.
        for (const auto& node : FileEnumerator::shared().fileTree.filelist) out.push_back(node->getFileName());
        return out;
    }
};

}  // namespace

TEST_F(PresetBrowser, OpensOnFactorySetInAFreshDocumentsFolder) {
    auto browser = open();
    // Presenting into an empty documents folder creates the Factory folder.
    EXPECT_TRUE(fs::is_directory(documents.path() / "Presets" / "Factory"));
    EXPECT_FALSE(browser->buttonFactory->isHidden());
    EXPECT_FALSE(browser->buttonUser->isHidden());
    EXPECT_EQ(browser->fileTableViewPresets->mode, "factory");
    EXPECT_EQ(browser->fileTableViewPresets->viewController.lock(), browser);

    presenter->dismiss(false);
    // Draining runs the dismissal's queued work before the next presentation.
    drainMainQueue();
    writeText(documents.path() / "Presets" / "Factory" / "f.aupreset", "f");
    fs::create_directories(documents.path() / "Presets" / "User");
    writeText(documents.path() / "Presets" / "User" / "u.aupreset", "u");
    auto user = FileViewControllerPresets::makeFromScene();
    user->loadUserFolder = true;
    logged([&] { presenter->present(user, true); });
    EXPECT_EQ(user->fileTableViewPresets->mode, "user");
    // The user listing holds only the user file; the factory file written above is not shown.
    EXPECT_EQ(names(), std::vector<std::string>{"u.aupreset"});
}

TEST_F(PresetBrowser, Buttons) {
    fs::create_directories(documents.path() / "Presets" / "User");
    writeText(documents.path() / "Presets" / "User" / "u.aupreset", "u");
    struct Case {
        const char* button;
        bool withDelegate;
        bool closes;
        std::vector<std::string> calls;
    };
    // User and Factory keep the browser shown. Close, Save and Import dismiss it, and Save and
    // Import notify the delegate only after the dismissal. Without a delegate, Save and Import
    // still close.
    const Case cases[] = {
        {"User", true, false, {}},
        {"Factory", true, false, {}},
        {"Close", true, true, {}},
        {"Save", true, true, {"dismissed save"}},
        {"Import", true, true, {"dismissed import"}},
        {"Save", false, true, {}},
        {"Import", false, true, {}},
    };
    for (const auto& c : cases) {
        recorder->calls.clear();
        auto browser = open(c.withDelegate);
        std::shared_ptr<UIButton> button;
        // The button is matched by its title, and the last match wins.
        for (const auto& b : {browser->buttonFactory, browser->buttonUser, browser->buttonSave, browser->buttonImport, browser->closeButton})
            if (b->title() == c.button) button = b;
        ASSERT_TRUE(button) << c.button;
        logged([&] {
            button->sendActions(UIControl::touchUpInside);
            // A second tap before the dismissal completes changes nothing.
            button->sendActions(UIControl::touchUpInside);
            // The delegate is not called during the taps themselves. It runs when logged() drains
            // the main queue, and the single expected call shows the second tap was dropped.
            EXPECT_TRUE(recorder->calls.empty()) << c.button;
        });
        // The browser counts as closed exactly when the presenter has nothing presented.
        EXPECT_EQ(presenter->presentedViewController() == nullptr, c.closes) << c.button;
        EXPECT_EQ(recorder->calls, c.calls) << c.button;
        if (std::string(c.button) == "User") { EXPECT_EQ(names(), std::vector<std::string>{"u.aupreset"}); }
        if (std::string(c.button) == "Factory") { EXPECT_EQ(browser->fileTableViewPresets->mode, "factory"); }
        // Browsers that stay open are dismissed so the next open() starts with nothing presented.
        if (!c.closes) {
            presenter->dismiss(false);
            drainMainQueue();
        }
    }
}

TEST_F(PresetBrowser, DeleteDialogs) {
    fs::create_directories(documents.path() / "Presets" / "User");
    writeText(documents.path() / "Presets" / "User" / "u.aupreset", "u");
    writeText(documents.path() / "Presets" / "User" / "v.aupreset", "v");
    auto browser = FileViewControllerPresets::makeFromScene();
    browser->loadUserFolder = true;
    logged([&] { presenter->present(browser, true); });
    auto table = browser->fileTableViewPresets;

    // Committing a remove on row 0 stands in for a swipe delete. It records the pending file and
    // presents the question.
    logged([&] { table->commit(*table, UITableViewCellEditingStyle::remove, IndexPath{0, 0}); });
    auto alert = alertOf(browser);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Delete Files");
    EXPECT_EQ(alert->message(), "Do You really want to delete the file (or folder) 'u.aupreset'? \nThis cannot be undone!");
    EXPECT_EQ(alert->preferredStyle(), UIAlertController::Style::alert);
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    EXPECT_EQ(alert->actions()[0]->style(), UIAlertAction::Style::defaultStyle);
    EXPECT_EQ(alert->actions()[1]->title(), "Cancel");
    EXPECT_EQ(alert->actions()[1]->style(), UIAlertAction::Style::cancel);
    // The full path is held as pending until the alert is answered.
    EXPECT_EQ(table->pendingFile, (documents.path() / "Presets" / "User" / "u.aupreset").string());

    const std::string out = logged([&] { EXPECT_TRUE(alert->tapAction("OK")); });
    // find() == 0 requires the permission line to come first, while more output may follow it.
    EXPECT_EQ(out.find("FileViewControllerPresets::alertFileDelete() : Delete action was permitted.\n"), 0u) << out;
    EXPECT_FALSE(fs::exists(documents.path() / "Presets" / "User" / "u.aupreset"));
    EXPECT_EQ(table->mode, "user");
    // After the deletion the table stays in user mode and relists, so only v.aupreset remains.
    EXPECT_EQ(names(), std::vector<std::string>{"v.aupreset"});

    logged([&] { table->commit(*table, UITableViewCellEditingStyle::remove, IndexPath{0, 0}); });
    EXPECT_EQ(logged([&] { alertOf(browser)->tapAction("Cancel"); }),
              "FileViewControllerPresets::alertFileDelete() : Delete action was canceled.\n");
    // Cancelling clears the pending file and leaves the file on disk.
    EXPECT_EQ(table->pendingFile, "");
    EXPECT_TRUE(fs::exists(documents.path() / "Presets" / "User" / "v.aupreset"));

    // Called directly, this presents the factory refusal, which offers only OK.
    browser->alertFileDelete2();
    alert = alertOf(browser);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Delete Files");
    EXPECT_EQ(alert->message(), "Factory content cannot be deleted.");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(logged([&] { alert->tapAction("OK"); }),
              "FileViewControllerPresets::alertFileDelete2() : Factory content should not be modified.\n");
}

// The user's road in the window: a right click deletes one row after the question; the
// listing that follows has nothing highlighted, so Delete alone asks about nothing.
TEST_F(PresetBrowser, WindowDeleteActsOnlyOnTheRowChosenInThisListing) {
    const fs::path user = documents.path() / "Presets" / "User";
    auto [window, browser] = userSetInWindow({"a.aupreset", "b.aupreset", "c.aupreset"});
    auto table = browser->fileTableViewPresets;
    // The point sits 30 points into row 1 in table coordinates and is converted to window
    // coordinates by passing nullptr.
    const CGPoint rowB = table->convertTo(CGPoint{200, 1 * table->rowHeight + 30}, nullptr);

    // A secondary click on the row asks about that row's file.
    logged([&] { window->deliverSecondaryClick(rowB); });
    auto alert = alertOf(browser);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Do You really want to delete the file (or folder) 'b.aupreset'? \nThis cannot be undone!");
    logged([&] { alert->tapAction("OK"); });
    EXPECT_EQ(names(), (std::vector<std::string>{"a.aupreset", "c.aupreset"}));
    // After the relisting, no row is highlighted.
    EXPECT_EQ(table->highlightedRow(), -1);

    // With no highlighted row, Delete presents nothing, leaves nothing pending, and c.aupreset,
    // now in row 1, survives.
    logged([&] { window->deliverDeleteKey(); });
    EXPECT_FALSE(alertOf(browser));
    EXPECT_EQ(table->pendingFile, "");
    EXPECT_TRUE(fs::exists(user / "c.aupreset"));

    // A row chosen in the new listing is the one asked about.
    logged([&] { window->deliverSecondaryClick(rowB); });
    ASSERT_TRUE(alertOf(browser));
    EXPECT_EQ(table->pendingFile, (user / "c.aupreset").string());
    logged([&] { alertOf(browser)->tapAction("Cancel"); });
}

// Rows scrolled above the table's top are cut off at its edge: the button bar looks the same
// at any scroll position.
TEST_F(PresetBrowser, ScrolledRowsStayUnderTheButtonBar) {
    std::vector<std::string> files;
    // Twenty files make the list taller than the table, so it can scroll.
    for (int i = 0; i < 20; ++i) files.push_back("p" + std::to_string(i) + ".aupreset");
    auto [window, browser] = userSetInWindow(files);
    // The sampler reads every fifth column and every third line across the top 48 pixels, the
    // button bar.
    auto bar = [&] {
        std::vector<std::array<int, 4>> pixels;
        for (int y = 0; y < 48; y += 3)
            for (int x = 0; x < 720; x += 5) pixels.push_back(kivo::test::pixelAt(window->surface(), x, y));
        return pixels;
    };
    const auto before = bar();
    auto table = browser->fileTableViewPresets;
    window->deliverScroll(table->convertTo(CGPoint{200, 100}, nullptr), 1);
    // One scroll step moves the content by half a row.
    ASSERT_EQ(table->contentOffset(), table->rowHeight / 2);
    window->renderNow();
    // The bar is pixel-for-pixel the same, so scrolled rows do not draw over it.
    EXPECT_TRUE(bar() == before);
}

TEST_F(PresetBrowser, ChosenPresetLoadsIntoUnitThenCloses) {
    auto made = Kivo_Zell_Chorus_Extension_AudioUnit::create(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription);
    ASSERT_TRUE(made);
    auto unit = *made;
    auto parameter = unit->parameterTree()->parameterWithAddress(19);
    ASSERT_TRUE(parameter);
    // The preset is saved with the value 40, then the live value is set to 10 so that only loading
    // can bring back 40.
    logged([&] {
        parameter->setValue(40.0f);
        ASSERT_TRUE(unit->savePreset("mine"));
        parameter->setValue(10.0f);
    });

    // Records whether the browser was still presented when the selection arrived, then loads the
    // chosen file into the unit.
    class Loader : public FileViewControllerPresetsDelegate {
    public:
        std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit;
        UIViewController* presenter = nullptr;
        bool shownWhileLoading = false;
        void onPresetFileSelect(int64_t, const std::string& path) override {
            shownWhileLoading = presenter->presentedViewController() != nullptr;
            unit->loadPresetFile(URL::fileURLWithPath(path));
        }
        void onPresetFileSave() override {}
        void onPresetFileImport() override {}
        void onPresetFileExport(const std::string&) override {}
    };
    auto loader = std::make_shared<Loader>();
    loader->unit = unit;
    loader->presenter = presenter.get();

    auto browser = FileViewControllerPresets::makeFromScene();
    browser->delegate = loader;
    browser->loadUserFolder = true;
    logged([&] { presenter->present(browser, true); });
    // The preset saved above is the only file in the user folder.
    ASSERT_EQ(names(), std::vector<std::string>{"mine.aupreset"});
    // The table's selection callback is called directly for row 0.
    logged([&] { browser->fileTableViewPresets->didSelectRowAt(*browser->fileTableViewPresets, IndexPath{0, 0}); });
    EXPECT_TRUE(loader->shownWhileLoading);
    EXPECT_EQ(parameter->value(), 40.0f);
    // The browser loaded the preset while still shown, and is dismissed afterwards.
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

// A preset written by another program (python3's plistlib, as a binary property list) is listed
// and loads like the unit's own.
TEST_F(PresetBrowser, PresetOfAnotherWriterLoads) {
    ASSERT_TRUE(kivo::test::pythonImports({"plistlib"}));
    auto made = Kivo_Zell_Chorus_Extension_AudioUnit::create(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription);
    ASSERT_TRUE(made);
    auto unit = *made;
    auto parameter = unit->parameterTree()->parameterWithAddress(19);
    ASSERT_TRUE(parameter);
    logged([&] { ASSERT_TRUE(unit->savePreset("mine")); });
    const fs::path user = documents.path() / "Presets" / "User";
    // The script reads mine.aupreset, sets value 33.0 in every dictionary with address 19 at any
    // depth, and writes the result as a binary property list named other.aupreset.
    ASSERT_TRUE(kivo::test::runPython(
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "def walk(v):\n"
        "    if isinstance(v, dict):\n"
        "        if v.get('address') == 19: v['value'] = 33.0\n"
        "        for x in v.values(): walk(x)\n"
        "    elif isinstance(v, list):\n"
        "        for x in v: walk(x)\n"
        "walk(d)\n"
        "plistlib.dump(d, open(sys.argv[2], 'wb'), fmt=plistlib.FMT_BINARY)\n",
        {(user / "mine.aupreset").string(), (user / "other.aupreset").string()}));

    class Loader : public FileViewControllerPresetsDelegate {
    public:
        std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit;
        void onPresetFileSelect(int64_t, const std::string& path) override { unit->loadPresetFile(URL::fileURLWithPath(path)); }
        void onPresetFileSave() override {}
        void onPresetFileImport() override {}
        void onPresetFileExport(const std::string&) override {}
    };
    auto loader = std::make_shared<Loader>();
    loader->unit = unit;
    auto browser = FileViewControllerPresets::makeFromScene();
    browser->delegate = loader;
    browser->loadUserFolder = true;
    logged([&] { presenter->present(browser, true); });
    ASSERT_EQ(names(), (std::vector<std::string>{"mine.aupreset", "other.aupreset"}));
    // Row 1 is other.aupreset in the sorted listing.
    logged([&] { browser->fileTableViewPresets->didSelectRowAt(*browser->fileTableViewPresets, IndexPath{0, 1}); });
    EXPECT_EQ(parameter->value(), 33.0f);
}

TEST_F(PresetBrowser, FreedAfterDismissal) {
    // Weak pointers observe the browser and its table without keeping them alive.
    std::weak_ptr<FileViewControllerPresets> first;
    std::weak_ptr<FileTableViewPresets> table;
    {
        auto browser = open();
        first = browser;
        table = browser->fileTableViewPresets;
        auto second = FileViewControllerPresets::makeFromScene();
        EXPECT_NE(second, browser);
        // The Save tap dismisses the browser. Once the scope ends, nothing else may hold it or its
        // table.
        logged([&] { browser->buttonSave->sendActions(UIControl::touchUpInside); });
    }
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(table.expired());
}

TEST_F(PresetBrowser, WindowClickAndSnapshot) {
    const fs::path factory = documents.path() / "Presets" / "Factory";
    // The factory folder gets a subfolder, a preset, a .fullstate file and a markdown file, so the
    // listing mixes kinds.
    fs::create_directories(factory / "Bank");
    writeText(factory / "Bank" / "info.txt", "Warm settings");
    writeText(factory / "Lush.aupreset", std::string(2048, 'x'));
    writeText(factory / "Wide.fullstate", "w");
    writeText(factory / "readme.md", "r");
    auto window = UIWindow::makeHeadless({720, 480});
    window->setRootViewController(presenter);
    auto browser = open();
    window->renderNow();
    auto table = browser->fileTableViewPresets;
    ASSERT_FALSE(table->visibleCells().empty());

    TempDir out;
    const std::string png = (out.path() / "browser.png").string();
    ASSERT_TRUE(window->renderPNG(png));
    // The table's first row (the folder icon) is drawn in colour below the button bar.
    const auto anchor = FileTableViewPresets::anchorFrame;
    // 48 is added for the button bar, and the sample lands inside the first row's icon.
    const auto px = kivo::test::pixelAt(window->surface(), static_cast<int>(anchor.origin.x + 20), static_cast<int>(48 + anchor.origin.y + 25));
    // A red channel more than 60 above blue means the icon was drawn in colour.
    EXPECT_GT(px[0], px[2] + 60) << "folder icon";

    // Click the preset's row.
    int64_t row = -1;
    // The row is looked up by name because the position in the listing depends on the enumerator.
    for (std::size_t i = 0; i < FileEnumerator::shared().fileTree.filelist.size(); ++i)
        if (FileEnumerator::shared().fileTree.filelist[i]->getFileName() == "Lush.aupreset") row = static_cast<int64_t>(i);
    ASSERT_GE(row, 0);
    // The point lies 30 points into that row, below the 48-point bar, in window coordinates.
    const CGPoint point{200, 48 + row * table->rowHeight + 30};
    logged([&] {
        window->deliverTouch(UITouch::Phase::began, point);
        window->deliverTouch(UITouch::Phase::ended, point);
    });
    // Exactly one call, marked "shown", means the selection was reported with its index and full
    // path before the browser closed.
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"shown select " + std::to_string(row) + " " + (factory / "Lush.aupreset").string()});
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

TEST_F(PresetBrowser, SdlWindowMouseClickChoosesPreset) {
    const fs::path factory = documents.path() / "Presets" / "Factory";
    fs::create_directories(factory);
    writeText(factory / "One.aupreset", "1");
    writeText(factory / "Two.aupreset", "2");
    auto made = UIWindow::makeSDL("presets", {480, 320}, 1.0);
    ASSERT_TRUE(made) << made.error();
    auto window = *made;
    window->setRootViewController(presenter);
    auto browser = open();
    window->pumpEvents(0);
    auto table = browser->fileTableViewPresets;
    const CGPoint p = table->convertTo(CGPoint{150, 1 * table->rowHeight + 30}, nullptr);
    // A left button press and release at the row's point are queued through SDL. SDL_PushEvent
    // returns 1 when the event was added.
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = static_cast<int>(p.x);
        e.button.y = static_cast<int>(p.y);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // Pumping delivers the two queued events to the window.
    logged([&] { window->pumpEvents(0); });
    // Row 1 of the two factory presets is Two.aupreset.
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"shown select 1 " + (factory / "Two.aupreset").string()});
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    window->close();
}
