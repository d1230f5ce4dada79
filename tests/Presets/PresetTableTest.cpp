/*
 * Tests for the preset browser's table, run against a real temporary Documents folder that holds a
 * factory set with presets, an unsupported file and a subfolder with its own information file. A
 * fixture presents the browser, lists the set into the shared FileEnumerator tree and gives
 * helpers to find rows by file name, tap rows and answer alerts. The tests check the cells drawn
 * per kind and depth, folder expansion, the taps and exports that report to a recording delegate
 * after dismissal, delete confirmation, set switching and window-level input. Most checks compare
 * the text captured by logged with the exact log lines the table writes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "Common/Files/FileEnumerator.h"
#include "Presets/PresetBrowser/FileTableViewPresets.h"
#include "Presets/PresetBrowser/FileViewControllerPresets.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIWindow.h"
#include "support/TestHelpers.h"
#include "support/UiTest.h"
#include "BrowserTestSupport.h"

namespace fs = std::filesystem;
using kivo::test::drainMainQueue;
using kivo::test::ScopedEnv;
using kivo::test::StdoutCapture;
using kivo::test::TempDir;
using kivo::test::writeText;
using kivo::test::logged;
using Recorder = kivo::test::RecordingDelegate;

namespace {

// Runs the UI environment preparation during static initialization, so it is done before any
// fixture creates views.
const bool tableUiReady = kivo::test::prepareUiEnvironment();

// A Documents folder with a factory set, a presenting controller and a browser over it whose
// table lists the set.
class PresetTable : public ::testing::Test {
protected:
    // Members are built in declaration order, so the temporary folder exists before the
    // environment variable and the factory path are derived from it.
    TempDir documents;
    // Points KIVO_DOCUMENTS at the temporary folder for the fixture's lifetime, so the sets are
    // created and read under it.
    ScopedEnv env{"KIVO_DOCUMENTS", documents.str()};
    fs::path factory = documents.path() / "Presets" / "Factory";
    std::shared_ptr<UIViewController> presenter = std::make_shared<UIViewController>();
    std::shared_ptr<FileViewControllerPresets> browser = FileViewControllerPresets::make();
    std::shared_ptr<FileTableViewPresets> table = FileTableViewPresets::make({{0, 0}, {600, 2000}});
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    // The files cover each row kind: a 123-byte preset for the size label, an extension in mixed
    // case that must still count as a preset, a fullstate file, an unsupported text file, and a
    // subfolder with an information file and a depth-1 preset.
    void SetUp() override {
        fs::create_directories(factory / "Sub");
        writeText(factory / "a.aupreset", std::string(123, 'a'));
        writeText(factory / "b.AuPreset", "b");
        writeText(factory / "c.fullstate", "c");
        writeText(factory / "notes.txt", "n");
        writeText(factory / "Sub" / "info.txt", "About\nthese");
        writeText(factory / "Sub" / "d.aupreset", "d");
        browser->delegate = recorder;
        browser->closeButton = std::make_shared<UIButton>();
        browser->fileTableViewPresets = table;
        presenter->present(browser, false);
        // Listing must come last, after the delegate, close button and table are wired and the
        // browser is presented.
        list();
    }
    void list() {
        logged([&] { table->initialize(browser); });
    }
    // Scans the shared listing, so indices refer to whatever is expanded at the moment; returns
    // the first match, or -1 when the name is not listed.
    int64_t rowOf(const std::string& name) const {
        const auto& rows = FileEnumerator::shared().fileTree.filelist;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->getFileName() == name) return static_cast<int64_t>(i);
        return -1;
    }
    // Null when nothing is presented or the presented controller is not an alert.
    std::shared_ptr<UIAlertController> alert() const {
        return std::dynamic_pointer_cast<UIAlertController>(browser->presentedViewController());
    }
    // Performs every action whose title matches; the ASSERT returns from this helper early when no
    // alert is shown.
    void answer(const std::string& title) {
        auto shown = alert();
        ASSERT_TRUE(shown);
        for (const auto& action : shown->actions())
            if (action->title() == title) shown->performAction(action);
    }
    std::string select(int64_t row) {
        return logged([&] { table->didSelectRowAt(*table, IndexPath{0, row}); });
    }
};

// Subviews are taken by position; at throws when the position is past the end, and the cast gives
// null for a view of another type.
template <typename T>
std::shared_ptr<T> at(const std::shared_ptr<UITableViewCell>& cell, std::size_t position) {
    return std::dynamic_pointer_cast<T>(cell->contentView()->subviews().at(position));
}

}  // namespace

TEST_F(PresetTable, CellsByKind) {
    // Open "Sub" so that depth-1 rows are shown.
    select(rowOf("Sub"));
    // Subview layout checked below: 0 is an image at the anchor, 1 an image shifted by depth, 2
    // the title, 3 the detail, 4 the export button of a sound row.
    struct Case {
        const char* name;
        const char* identifier;
        std::string title;
        std::string detail;
        int64_t indent;
    };
    const Case cases[] = {
        {"Sub", "FolderItem", "Sub", "", 0},
        {"a.aupreset", "SoundItem", "a.aupreset", "123 bytes", 0},
        {"b.AuPreset", "SoundItem", "b.AuPreset", "1 bytes", 0},
        {"c.fullstate", "SoundItem", "c.fullstate", "1 bytes", 0},
        {"notes.txt", "Item", "Unsupported File ( 'notes.txt' )", "This file type is not supported.", 0},
        {"d.aupreset", "SoundItem", "d.aupreset", "1 bytes", 1},
    };
    const CGFloat anchorX = FileTableViewPresets::anchorFrame.origin.x;
    for (const auto& c : cases) {
        const int64_t row = rowOf(c.name);
        ASSERT_GE(row, 0) << c.name;
        std::shared_ptr<UITableViewCell> cell;
        logged([&] { cell = table->cellForRowAt(*table, IndexPath{0, row}); });
        EXPECT_EQ(cell->reuseIdentifier(), c.identifier) << c.name;
        EXPECT_EQ(at<UILabel>(cell, 2)->text(), c.title) << c.name;
        // Only non-empty details are compared, so the folder row's detail label is not checked.
        if (*c.detail.c_str()) { EXPECT_EQ(at<UILabel>(cell, 3)->text(), c.detail) << c.name; }
        // Each depth level shifts by 20 points: d.aupreset at depth 1 puts its icon at anchorX +
        // 20 and its title at anchorX + 74.
        const CGFloat shift = static_cast<CGFloat>(c.indent * 20);
        EXPECT_EQ(at<UIImageView>(cell, 1)->frame().origin.x, anchorX + shift) << c.name;
        EXPECT_EQ(at<UIImageView>(cell, 0)->frame().origin.x, anchorX) << c.name;
        EXPECT_EQ(at<UILabel>(cell, 2)->frame().origin.x, anchorX + shift + 54) << c.name;
        if (std::string(c.identifier) == "SoundItem") {
            auto button = at<UIButton>(cell, 4);
            // Only non-fullstate sound rows show the export button, and its tag carries the row so
            // the export handler can find the file.
            const bool preset = std::string(c.name).find("fullstate") == std::string::npos;
            EXPECT_EQ(button->isHidden(), !preset) << c.name;
            if (preset) { EXPECT_EQ(button->tag, row) << c.name; }
        } else if (std::string(c.identifier) == "FolderItem" || std::string(c.identifier) == "Item") {
            EXPECT_EQ(at<UILabel>(cell, 3)->frame().origin.x, anchorX + shift + 54) << c.name;
        }
        // A reused cell is laid out the same.
        auto again = table->cellForRowAt(*table, IndexPath{0, row});
        EXPECT_EQ(at<UILabel>(again, 2)->frame().origin.x, at<UILabel>(cell, 2)->frame().origin.x) << c.name;
    }

    const int64_t info = rowOf("info.txt");
    auto cell = table->cellForRowAt(*table, IndexPath{0, info});
    EXPECT_EQ(cell->reuseIdentifier(), "FolderInfoItem");
    EXPECT_EQ(at<UILabel>(cell, 0)->text(), "Info: About\nthese");

    // An empty information file gives the bare prefix with no log; the second byte sequence is
    // expected to fail loading, leaving an empty label and an error line at the start of the
    // output.
    for (const auto& [bytes, text, log] :
         std::vector<std::tuple<std::string, std::string, bool>>{{"", "Info: ", false}, {"\xC3(", "", true}}) {
        writeText(factory / "Sub" / "info.txt", bytes);
        const std::string out = logged([&] { cell = table->cellForRowAt(*table, IndexPath{0, info}); });
        EXPECT_EQ(at<UILabel>(cell, 0)->text(), text);
        EXPECT_EQ(out.find("FileTableViewPresets::cellForRowAt : ERROR: Could not load folder description: ") == 0, log) << out;
    }

    // A row equal to the count is one past the last row and yields an empty cell with no subviews.
    const auto count = static_cast<int64_t>(FileEnumerator::shared().fileTree.filelist.size());
    EXPECT_EQ(logged([&] { cell = table->cellForRowAt(*table, IndexPath{0, count}); }), "FileTableViewPresets::cellForRowAt : Error: The row exceeds the count of items.\n");
    EXPECT_EQ(cell->reuseIdentifier(), "");
    EXPECT_TRUE(cell->contentView()->subviews().empty());
}

// An information file that is no regular text file, or a huge one, is refused at once: the
// folder is still listed and its row shows an empty label after one error line.
TEST_F(PresetTable, HostileInfoFileIsRefusedWithoutBlocking) {
    const fs::path infoFile = factory / "Sub" / "info.txt";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(infoFile.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", infoFile); }},
        {"100 MB", [&] {
             writeText(infoFile, "");
             // 100u << 20 is 104857600 bytes; resizing sets the size without writing data.
             fs::resize_file(infoFile, 100u << 20);
         }},
    };
    for (const auto& c : cases) {
        // Removes the previous case's entry itself; for the link this removes the link, not its
        // target.
        fs::remove(infoFile);
        c.make();
        // Listing and opening the folder draws its rows, the information row too.
        std::shared_ptr<UITableViewCell> cell;
        int64_t info = -1;
        // Runs on another thread, so that a read that blocks on the FIFO or never ends is caught
        // by the timeout below instead of hanging the test.
        auto pending = std::async(std::launch::async, [&] {
            list();
            select(rowOf("Sub"));
            info = rowOf("info.txt");
            // Returns no output when the information row is missing; the ASSERT after the wait
            // then reports it.
            if (info < 0) return std::string();
            return logged([&] { cell = table->cellForRowAt(*table, IndexPath{0, info}); });
        });
        if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Give every reader stuck on the FIFO a writer, so that the test can end.
            while (pending.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                if (const int fd = ::open(infoFile.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
            ADD_FAILURE() << c.name << ": the information file blocked the table";
            // The remaining checks are skipped for this case, since its result already failed.
            continue;
        }
        const std::string out = pending.get();
        ASSERT_GE(info, 0) << c.name;
        // The preset beside the refused file is still listed, so the bad file does not stop the
        // folder's listing.
        EXPECT_GE(rowOf("d.aupreset"), 0) << c.name;
        EXPECT_EQ(out.find("FileTableViewPresets::cellForRowAt : ERROR: Could not load folder description: "), 0u)
            << c.name << ": " << out;
        EXPECT_EQ(at<UILabel>(cell, 0)->text(), "") << c.name;
    }
}

TEST_F(PresetTable, NodeWithoutAttributesShowsMinusOne) {
    // The node is shared with the listing, so clearing its attributes changes what the next cell
    // shows.
    auto node = FileEnumerator::shared().fileTree.filelist.at(static_cast<std::size_t>(rowOf("a.aupreset")));
    node->attributes.clear();
    auto cell = table->cellForRowAt(*table, IndexPath{0, rowOf("a.aupreset")});
    EXPECT_EQ(at<UILabel>(cell, 3)->text(), "-1 bytes");
}

TEST_F(PresetTable, TapPresetCallsDelegateThenCloses) {
    const int64_t before = table->numberOfRowsInSection(*table, 0);
    const int64_t sub = rowOf("Sub");
    // Opening Sub adds its two entries, the information row and d.aupreset, so the new count is
    // the old one plus 2.
    EXPECT_EQ(select(sub), "row: " + std::to_string(sub) + "\ncount: " + std::to_string(before) + "\nnew count: " +
                               std::to_string(before + 2) + "\n");
    const int64_t d = rowOf("d.aupreset");
    ASSERT_GT(d, sub);
    const std::string path = (factory / "Sub" / "d.aupreset").string();
    // A preset tap logs row and count and then the row again, reports the path to the delegate,
    // keeps it as currentFile and dismisses the browser.
    EXPECT_EQ(select(d), "row: " + std::to_string(d) + "\ncount: " + std::to_string(before + 2) + "\n" + std::to_string(d) + "\n");
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"select " + std::to_string(d) + " " + path});
    EXPECT_EQ(table->currentFile, path);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

TEST_F(PresetTable, TapsThatKeepTheBrowserOpen) {
    const int64_t rows = table->numberOfRowsInSection(*table, 0);
    // A folder tapped twice restores the list.
    select(rowOf("Sub"));
    // The second tap on the expanded folder collapses it again.
    select(rowOf("Sub"));
    EXPECT_EQ(table->numberOfRowsInSection(*table, 0), rows);

    EXPECT_NE(select(rowOf("notes.txt")).find("FileTableViewPresets::didSelectRowAt : WARNING: The file format is not supported.\n"),
              std::string::npos);
    // The listing is not refreshed, so the removed file keeps its row and the tap reports that it
    // does not exist.
    fs::remove(factory / "a.aupreset");
    EXPECT_NE(select(rowOf("a.aupreset"))
                  .find("FileTableViewPresets::didSelectRowAt : ERROR: The file '" + (factory / "a.aupreset").string() +
                        "' does not exist.\n"),
              std::string::npos);
    // rows was counted while Sub was collapsed, so it is one past the last row here.
    EXPECT_NE(select(rows).find("FileTableViewPresets::didSelectRowAt : Error: The row exceeds the count of items.\n"),
              std::string::npos);
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(presenter->presentedViewController(), browser);
}

TEST_F(PresetTable, DeleteAfterConfirmation) {
    // Cancel keeps the file and empties the pending path.
    table->commit(*table, UITableViewCellEditingStyle::remove, IndexPath{0, rowOf("b.AuPreset")});
    EXPECT_EQ(table->pendingFile, (factory / "b.AuPreset").string());
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Delete Files");
    EXPECT_EQ(logged([&] { answer("Cancel"); }), "FileViewControllerPresets::alertFileDelete() : Delete action was canceled.\n");
    EXPECT_EQ(table->pendingFile, "");
    EXPECT_TRUE(fs::exists(factory / "b.AuPreset"));

    // OK removes a folder with its contents and relists the set shown.
    select(rowOf("Sub"));
    table->commit(*table, UITableViewCellEditingStyle::remove, IndexPath{0, rowOf("Sub")});
    const std::string out = logged([&] { answer("OK"); });
    EXPECT_EQ(out.find("FileViewControllerPresets::alertFileDelete() : Delete action was permitted.\n"
                       "FileTableViewPresets::deleteFile() : The file '" +
                       (factory / "Sub").string() +
                       "' is asked to be removed.\n"
                       "FileTableViewPresets::deleteFile() : The file was removed.\n"),
              0u)
        << out;
    EXPECT_FALSE(fs::exists(factory / "Sub"));
    EXPECT_EQ(rowOf("Sub"), -1);
    EXPECT_EQ(table->pendingFile, "");
    EXPECT_EQ(table->mode, "factory");

    // An item already gone: logged, pending path kept.
    table->commit(*table, UITableViewCellEditingStyle::remove, IndexPath{0, rowOf("c.fullstate")});
    // The file vanishes between confirmation request and OK, so deletion fails and the pending
    // path is left as it was.
    fs::remove(factory / "c.fullstate");
    EXPECT_NE(logged([&] { answer("OK"); })
                  .find("FileTableViewPresets::deleteFile() : ERROR: The file for deletion (" + (factory / "c.fullstate").string() +
                        ") does not exist.\n"),
              std::string::npos);
    EXPECT_EQ(table->pendingFile, (factory / "c.fullstate").string());

    // A row past the end does nothing.
    table->pendingFile.clear();
    EXPECT_EQ(logged([&] { table->commit(*table, UITableViewCellEditingStyle::remove, IndexPath{0, 99}); }), "FileTableViewPresets::commit : Error: The row exceeds the count of items.\n");
    EXPECT_EQ(table->pendingFile, "");
    EXPECT_FALSE(alert());
}

TEST_F(PresetTable, ExportDismissesThenReports) {
    UIButton button;
    // Rows that are not plain presets still set currentFile, but the browser stays presented, as
    // checked after the out-of-range case.
    for (const char* name : {"c.fullstate", "Sub", "notes.txt"}) {
        button.tag = rowOf(name);
        logged([&] { table->onButtonExport(button); });
        EXPECT_EQ(table->currentFile, (factory / name).string());
    }
    button.tag = 42;
    // The handler prints the tag before checking it against the count.
    EXPECT_EQ(logged([&] { table->onButtonExport(button); }), "42\nFileTableViewPresets::onButtonExport : Error: The row exceeds the count of items.\n");
    EXPECT_EQ(presenter->presentedViewController(), browser);

    button.tag = rowOf("a.aupreset");
    table->onButtonExport(button);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_TRUE(recorder->calls.empty()) << "reported only once the dismissal has completed";
    // Dropping the test's reference before the queue runs shows the report still arrives; after
    // the table is released no owner keeps the browser alive.
    std::weak_ptr<FileViewControllerPresets> weak = browser;
    browser.reset();
    drainMainQueue();
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"export " + (factory / "a.aupreset").string()});
    table.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(PresetTable, SetsAndFailedLoads) {
    TempDir fresh;
    ScopedEnv freshEnv("KIVO_DOCUMENTS", fresh.str());
    // Loading the user set creates Presets/User under the fresh folder and switches mode; listing
    // again creates Presets/Factory and switches back.
    logged([&] { table->loadUserSet(); });
    EXPECT_TRUE(fs::is_directory(fresh.path() / "Presets" / "User"));
    EXPECT_EQ(table->mode, "user");
    list();
    EXPECT_TRUE(fs::is_directory(fresh.path() / "Presets" / "Factory"));
    EXPECT_EQ(table->mode, "factory");

    // A file in the user folder's place: the check's line, the loader's line, nothing changed.
    fs::remove_all(fresh.path() / "Presets" / "User");
    writeText(fresh.path() / "Presets" / "User", "not a folder");
    writeText(fresh.path() / "Presets" / "Factory" / "z.aupreset", "z");
    list();
    // Copies the node pointers, so the comparison below proves the very same nodes are still
    // listed.
    const auto rows = FileEnumerator::shared().fileTree.filelist;
    const std::string out = logged([&] { table->loadUserSet(); });
    // The failure is logged twice, first by the directory check and then by the loader, in that
    // order.
    EXPECT_EQ(out.find("KivoTandem_AudioUnit::ensureDirectoryExists() : ERROR: Creating required directory '" +
                       (fresh.path() / "Presets" / "User").string() + "' failed: "),
              0u)
        << out;
    EXPECT_NE(out.find("\nFileTableViewPresets::loadUserSet() : ERROR: The user preset directory could not be created.\n"),
              std::string::npos);
    EXPECT_EQ(table->mode, "factory");
    EXPECT_EQ(FileEnumerator::shared().fileTree.filelist, rows);
}

TEST_F(PresetTable, WindowClickSelectsAndRightClickDeletes) {
    auto window = UIWindow::makeHeadless({600, 400});
    window->setRootViewController(presenter);
    // Each tap that picks a preset dismisses the browser, so it is presented again and rendered to
    // get visible cells before the next input.
    auto reopen = [&] {
        presenter->dismiss(false);
        drainMainQueue();
        logged([&] { presenter->present(browser, false); });
        window->renderNow();
    };
    reopen();
    ASSERT_FALSE(table->visibleCells().empty());
    // Converts a point 30 points below the top of the row, 100 points in, from table to window
    // coordinates; y is row times rowHeight plus 30.
    auto pointOf = [&](int64_t row) { return table->convertTo(CGPoint{100, row * table->rowHeight + 30}, nullptr); };
    const int64_t row = rowOf("a.aupreset");
    logged([&] {
        // A began and an ended touch at the same point make a tap that selects the preset.
        window->deliverTouch(UITouch::Phase::began, pointOf(row));
        window->deliverTouch(UITouch::Phase::ended, pointOf(row));
    });
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"select " + std::to_string(row) + " " + (factory / "a.aupreset").string()});

    reopen();
    // A secondary click asks for deletion of the row under the point.
    window->deliverSecondaryClick(pointOf(rowOf("b.AuPreset")));
    EXPECT_EQ(table->pendingFile, (factory / "b.AuPreset").string());
    ASSERT_TRUE(alert());
    logged([&] { alert()->tapAction("Cancel"); });

    // Delete acts on the highlighted row (a row whose tap leaves the listing as it is).
    logged([&] { table->selectRow(rowOf("notes.txt")); });
    // The queue is drained so that the highlight is in place before the delete key is read.
    drainMainQueue();
    window->deliverDeleteKey();
    EXPECT_EQ(table->pendingFile, (factory / "notes.txt").string());
    logged([&] { alert()->tapAction("Cancel"); });

    // A folder's tap lists the rows again, which leaves nothing highlighted.
    logged([&] { table->selectRow(rowOf("Sub")); });
    // With no row highlighted after the folder relists, the delete key sets no pending path and
    // shows no alert.
    window->deliverDeleteKey();
    EXPECT_EQ(table->pendingFile, "");
    EXPECT_FALSE(alert());
}
