/*
 * Checks preset storage through a minimal Presets subclass: rescanning the presets folders into
 * the global presetsstore, copying to a file or the clipboard, pasting back, deleting and the
 * clipboard type check. Copy turns a name into a file name.type.xpz in presets folder 0, adding n
 * to the type when an element is selected, and the element reads -1 after each copy or paste.
 * Stored presets are pasted by 1-based index, the clipboard by 0. The fixture points folder 0 at a
 * fresh temporary folder and clears the global folder list and preset list afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/Misc/Presets.h"
#include "engine/Misc/XMLwrapper.h"
#include "MiscTempFolder.h"

namespace {

// An engine object with one value and three sections.
class Knob : public Presets {
public:
    // The type goes through setpresettype, which may shorten it, as the last check shows.
    explicit Knob(const char* presetType) { setpresettype(presetType); }

    void add2XML(XMLwrapper* xml) override { xml->addParameter_Int("value", value); }
    void getFromXML(XMLwrapper* xml) override { value = xml->getParameter_Int("value", value); }
    void defaults() override { value = 1; }
    void add2XMLsection(XMLwrapper* xml, int n) override { xml->addParameter_Int("section", sections[n]); }
    void getFromXMLsection(XMLwrapper* xml, int n) override {
        sections[n] = xml->getParameter_Int("section", sections[n]);
    }
    void defaults(int n) override { sections[n] = 2; }

    // Exposes the protected element and type for the checks.
    int element() const { return nelement; }
    std::string currentType() const { return presetType; }

    int value = 0;
    int sections[3] = {0, 0, 0};
};

class PresetsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        setFolder(0, folder.path.string());
    }
    void TearDown() override {
        // config and presetsstore are global, so a folder or list left here would reach the next
        // test.
        config.clearpresetsdirlist();
        presetsstore.clearpresets();
    }
    static void setFolder(int i, const std::string& path) {
        // Frees the previous entry before a new MAX_STRING_SIZE buffer; snprintf cuts a longer
        // path to fit and always ends it with a zero byte.
        delete[] config.cfg.presetsDirList[i];
        config.cfg.presetsDirList[i] = new char[MAX_STRING_SIZE];
        std::snprintf(config.cfg.presetsDirList[i], MAX_STRING_SIZE, "%s", path.c_str());
    }
    std::vector<std::string> listedNames() const {
        std::vector<std::string> names;
        for (const auto& p : presetsstore.presets) {
            // Entries without a name are left out, so the list holds only the presets found.
            if (p.name) names.push_back(p.name);
        }
        return names;
    }
    MiscTempFolder folder;
};

}  // namespace

TEST_F(PresetsFolder, RescanListsMatchingFilesSortedByName) {
    // Only names containing .Peffect.xpz count; the .bak file still lists as x, while charlie
    // belongs to Pfilter.
    for (const char* name : {"bright.Peffect.xpz", "Alpha.Peffect.xpz", "charlie.Pfilter.xpz", "x.Peffect.xpz.bak"}) {
        folder.write(name, "");
    }
    MiscTempFolder second;
    second.write("Beta.Peffect.xpz", "");
    // Folder 3 ends in a slash; the stored path must still equal the folder joined with the file
    // name, with no doubled slash.
    setFolder(3, second.path.string() + "/");

    presetsstore.rescanPresets("Peffect");
    // Sorted without regard to case across both folders: Beta from the second folder lands between
    // Alpha and bright.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Alpha", "Beta", "bright", "x"}));
    EXPECT_EQ(std::string(presetsstore.presets[0].file), folder.file("Alpha.Peffect.xpz"));
    EXPECT_EQ(std::string(presetsstore.presets[1].file), second.file("Beta.Peffect.xpz"));
    // The entry after the last listed one is empty.
    EXPECT_EQ(presetsstore.presets[4].file, nullptr);

    presetsstore.rescanPresets("Pfilter");
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"charlie"}));
}

TEST_F(PresetsFolder, CopyWritesACleanedFileNameAndPasteReadsItBack) {
    Knob knob("Peffect");
    knob.value = 77;
    // The slash in the name is written as an underscore while the space is kept.
    knob.copy("My Chorus/1");
    const std::string file = folder.file("My Chorus_1.Peffect.xpz");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(MiscTempFolder::read(file).rfind("<?xml", 0), 0u);

    knob.sections[2] = 55;
    // With element 2 selected, copy writes section 2 under the type Peffectn, both in the file
    // name and as the root tag.
    knob.setElement(2);
    knob.copy("Part");
    EXPECT_EQ(knob.element(), -1);
    const std::string text = MiscTempFolder::read(folder.file("Part.Peffectn.xpz"));
    EXPECT_NE(text.find("<Peffectn>"), std::string::npos);

    knob.rescanPresets();
    ASSERT_EQ(listedNames(), (std::vector<std::string>{"My Chorus_1"}));
    knob.value = 5;
    // Index 1 is the first listed preset, My Chorus_1, restoring value 77.
    knob.paste(1);
    EXPECT_EQ(knob.value, 77);
    EXPECT_EQ(knob.element(), -1);

    // A section reads its defaults first and then the stored value.
    presetsstore.rescanPresets("Peffectn");
    knob.sections[2] = 0;
    knob.setElement(2);
    // Reads the Peffectn file into section 2, restoring 55.
    knob.paste(1);
    EXPECT_EQ(knob.sections[2], 55);
    EXPECT_EQ(knob.element(), -1);
}

TEST_F(PresetsFolder, NamesCannotLeaveThePresetsFolder) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"../../etc/x", "______etc_x.Peffect.xpz"},
        {"a.b", "a_b.Peffect.xpz"},
        {"Bass-Line 2", "Bass-Line 2.Peffect.xpz"},
        {"\xc3\x9c", "__.Peffect.xpz"},
    };
    Knob knob("Peffect");
    for (const auto& c : cases) {
        knob.copy(c.name);
        EXPECT_TRUE(std::filesystem::exists(folder.file(c.file))) << c.name;
    }
    // Exactly the four files, so nothing else was created in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 4);
}

TEST_F(PresetsFolder, NothingIsWrittenWithoutAUsableFolder) {
    Knob knob("Peffect");
    // The path is cut to fit MAX_STRING_SIZE and leaves no room for the file name.
    setFolder(0, folder.path.string() + "/" + std::string(MAX_STRING_SIZE - 20, 'f'));
    knob.copy("x");  // the path does not fit
    config.clearpresetsdirlist();
    knob.copy("x");  // no first presets folder
    // Neither copy created a file, and the element still ends at -1.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 0);
    EXPECT_EQ(knob.element(), -1);
}

TEST_F(PresetsFolder, PasteOfMissingPresetsChangesNothing) {
    folder.write("a.Peffect.xpz", "not a document");
    presetsstore.rescanPresets("Peffect");
    XMLwrapper xml;
    // 0 names the clipboard, not a stored preset, and 1001 lies past the list; both fail.
    EXPECT_FALSE(presetsstore.pastePreset(&xml, 0));
    EXPECT_FALSE(presetsstore.pastePreset(&xml, 1001));
    EXPECT_FALSE(presetsstore.pastePreset(&xml, 2));  // empty entry
    EXPECT_FALSE(presetsstore.pastePreset(&xml, 1));  // not loadable

    Knob knob("Peffect");
    knob.value = 9;
    knob.setElement(1);
    // A failed paste and a negative index both leave the value and still reset the element.
    knob.paste(1);
    knob.paste(-4);
    EXPECT_EQ(knob.value, 9);
    EXPECT_EQ(knob.element(), -1);
}

TEST_F(PresetsFolder, DeletedPresetStaysListedUntilTheNextRescan) {
    Knob knob("Peffect");
    knob.copy("gone");
    knob.rescanPresets();
    // Deleting removes the file at once, but the list keeps its name until the next rescan.
    knob.deletePreset(1);
    EXPECT_FALSE(std::filesystem::exists(folder.file("gone.Peffect.xpz")));
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"gone"}));
    // Index 0 and out-of-range indexes delete nothing.
    knob.deletePreset(0);
    knob.deletePreset(1001);
    knob.rescanPresets();
    EXPECT_TRUE(listedNames().empty());
}

TEST(Presets, ClipboardTypes) {
    // Captures standard output so clipboard copies print nothing to the log.
    testing::internal::CaptureStdout();
    Knob source("Peffect");
    source.value = 42;
    // A null name copies to the clipboard instead of a file.
    source.copy(nullptr);

    Knob same("Peffect");
    EXPECT_TRUE(same.checkClipboardType());
    // Index 0 pastes from the clipboard.
    same.paste(0);
    EXPECT_EQ(same.value, 42);

    Knob other("Pfilter");
    other.value = 3;
    EXPECT_FALSE(other.checkClipboardType());
    other.setElement(0);
    // A type mismatch refuses the paste but still resets the element.
    other.paste(0);
    EXPECT_EQ(other.value, 3);
    EXPECT_EQ(other.element(), -1);

    // Every oscillator kind pastes into every other through the clipboard.
    Knob frequency("PlfoFreq");
    frequency.value = 11;
    frequency.copy(nullptr);
    Knob amplitude("PlfoAmp");
    EXPECT_TRUE(amplitude.checkClipboardType());
    amplitude.paste(0);
    EXPECT_EQ(amplitude.value, 11);
    // The clipboard now holds PlfoFreq, so Peffect no longer matches.
    EXPECT_FALSE(same.checkClipboardType());
    testing::internal::GetCapturedStdout();

    // A new store has an empty clipboard: nothing to paste and no type to match.
    PresetsStore empty;
    XMLwrapper xml;
    EXPECT_FALSE(empty.pasteClipboard(&xml));
    EXPECT_FALSE(empty.checkClipboardType("Peffect"));
}

TEST(Presets, TypeIsCutSoThatTheSectionSuffixFits) {
    // A 40-character type is cut to 28, keeping room for the n suffix of a section copy.
    Knob knob(std::string(40, 't').c_str());
    EXPECT_EQ(knob.currentType(), std::string(28, 't'));
}
