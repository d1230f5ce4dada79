/*
 * Holds the engine's one configuration and moves it between memory and an XML file. The Settings
 * constructor gives first values. init replaces them with the working defaults and allocates the
 * owned texts. readConfig calls init itself when those texts are still null, so a read can come
 * before any init. saveConfig writes every setting and each non-null folder entry under its slot
 * index, and readConfig puts entries back into the same slots, leaving slots the file lacks as
 * they were. The destructor frees every owned text.
 */
#include "engine/Misc/Config.h"

#include "engine/Misc/XMLwrapper.h"

#include <climits>
#include <cmath>
#include <cstdio>

Config config;

namespace {

// Gives a list entry (or text setting) its own buffer if needed and fills it.
void setText(char*& entry, const char* text) {
    // Reuses an existing buffer, so later calls only overwrite the text. snprintf cuts anything
    // past MAX_STRING_SIZE - 1 characters and always terminates it.
    if (entry == nullptr) entry = new char[MAX_STRING_SIZE];
    std::snprintf(entry, MAX_STRING_SIZE, "%s", text);
}

bool isEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Frees every slot of a folder list and nulls it. A later setText or readConfig then allocates
// afresh, and the destructor never frees a slot twice.
void clearList(char** list) {
    for (int i = 0; i < MAX_BANK_ROOT_DIRS; ++i) {
        delete[] list[i];
        list[i] = nullptr;
    }
}

}  // namespace

// These values last only until init runs. init changes several of them: sound_buffer_size 256
// becomes 512, oscil_size 4096 becomes 512, and interpolation 1 becomes 0.
Config::Settings::Settings()
    : sample_rate(48000),
      sound_buffer_size(256),
      oscil_size(4096),
      swap_stereo(0),
      bank_window_auto_close(0),
      dump_notes_to_file(0),
      dump_append(0),
      gzip_compression(3),
      interpolation(1),
      dump_file(nullptr),
      bankRootDirList{},
      bank_current(nullptr),
      presetsDirList{},
      check_pad_synth(0),
      user_interface_mode(0),
      virtual_keyboard_layout(1) {}

Config::Config() {
    for (int i = 0; i < MAX_BANK_ROOT_DIRS; ++i) {
        cfg.bankRootDirList[i] = nullptr;
        cfg.presetsDirList[i] = nullptr;
    }
}

Config::~Config() {
    clearbankrootdirlist();
    clearpresetsdirlist();
    delete[] cfg.dump_file;
    delete[] cfg.bank_current;
}

// Resets every number and fills the two owned texts, allocating them on first use. The folder
// lists get their three defaults only when entry 0 is null or empty, so lists already read from a
// file keep their entries.
void Config::init() {
    cfg.sample_rate = 48000;
    cfg.sound_buffer_size = 512;
    cfg.oscil_size = 512;
    cfg.swap_stereo = 0;
    cfg.bank_window_auto_close = 0;
    cfg.dump_notes_to_file = 0;
    cfg.dump_append = 1;
    cfg.gzip_compression = 3;
    cfg.interpolation = 0;
    cfg.check_pad_synth = 1;
    cfg.user_interface_mode = 0;
    cfg.virtual_keyboard_layout = 1;

    setText(cfg.dump_file, "harvane_dump.txt");
    setText(cfg.bank_current, "/HARV/banks");

    if (isEmpty(cfg.bankRootDirList[0])) {
        setText(cfg.bankRootDirList[0], "./");
        setText(cfg.bankRootDirList[1], "/banks");
        setText(cfg.bankRootDirList[2], "banks");
    }
    if (isEmpty(cfg.presetsDirList[0])) {
        setText(cfg.presetsDirList[0], "./");
        setText(cfg.presetsDirList[1], "/presets");
        setText(cfg.presetsDirList[2], "presets");
    }
}

void Config::clearbankrootdirlist() { clearList(cfg.bankRootDirList); }
void Config::clearpresetsdirlist() { clearList(cfg.presetsDirList); }

// Writes a fixed file name, cut to size - 1 characters. A null buffer or a non-positive size
// leaves the buffer untouched.
void Config::getConfigFileName(char* name, int size) {
    if (name == nullptr || size <= 0) return;
    name[0] = '\0';
    std::snprintf(name, static_cast<size_t>(size), "%s", "harvaneXML.cfg");
}

void Config::save() {
    char filename[MAX_STRING_SIZE];
    getConfigFileName(filename, MAX_STRING_SIZE);
    saveConfig(filename);
}

void Config::saveConfig(const char* filename) {
    XMLwrapper xml;
    xml.beginBranch("CONFIGURATION");
    xml.addParameter_Int("sample_rate", cfg.sample_rate);
    xml.addParameter_Int("sound_buffer_size", cfg.sound_buffer_size);
    xml.addParameter_Int("oscil_size", cfg.oscil_size);
    xml.addParameter_Int("swap_stereo", cfg.swap_stereo);
    xml.addParameter_Int("bank_window_auto_close", cfg.bank_window_auto_close);
    xml.addParameter_Int("dump_notes_to_file", cfg.dump_notes_to_file);
    xml.addParameter_Int("dump_append", cfg.dump_append);
    xml.addParameter_String("dump_file", cfg.dump_file);
    xml.addParameter_Int("gzip_compression", cfg.gzip_compression);
    xml.addParameter_Int("check_pad_synth", cfg.check_pad_synth);
    xml.addParameter_String("bank_current", cfg.bank_current);
    xml.addParameter_Int("user_interface_mode", cfg.user_interface_mode);
    xml.addParameter_Int("virtual_keyboard_layout", cfg.virtual_keyboard_layout);
    // Null slots are skipped, and each kept entry is written under its slot index. readConfig can
    // then restore it into the same slot even when earlier slots are empty.
    for (int i = 0; i < MAX_BANK_ROOT_DIRS; ++i) {
        if (cfg.bankRootDirList[i] == nullptr) continue;
        xml.beginBranch("BANKROOT", i);
        xml.addParameter_String("bank_root", cfg.bankRootDirList[i]);
        xml.endBranch();
    }
    for (int i = 0; i < MAX_BANK_ROOT_DIRS; ++i) {
        if (cfg.presetsDirList[i] == nullptr) continue;
        xml.beginBranch("PRESETSROOT", i);
        xml.addParameter_String("presets_root", cfg.presetsDirList[i]);
        xml.endBranch();
    }
    xml.addParameter_Int("interpolation", cfg.interpolation);
    xml.endBranch();

    // The file keeps the level it had; from now on documents are written uncompressed.
    cfg.gzip_compression = 0;
    xml.saveXMLfile(filename);
}

void Config::readConfig(const char* filename) {
    {
        XMLwrapper xml;
        // When the file cannot be loaded nothing changes: the function returns here, so the
        // power-of-two rounding below is skipped too.
        if (xml.loadXMLfile(filename) < 0) return;
        // The text settings are read into the buffers that init allocates.
        if (cfg.dump_file == nullptr || cfg.bank_current == nullptr) init();

        // When init ran just above, it also reset every number, so the current values passed into
        // each read are init's. Each read passes the current value and a lower and upper bound,
        // for example 4000 to 1024000 for the sample rate.
        if (xml.enterBranch("CONFIGURATION")) {
            cfg.sample_rate = xml.getParameter("sample_rate", cfg.sample_rate, 4000, 1024000);
            cfg.sound_buffer_size = xml.getParameter("sound_buffer_size", cfg.sound_buffer_size, 16, 8192);
            cfg.oscil_size = xml.getParameter("oscil_size", cfg.oscil_size, 256, 131072);
            cfg.swap_stereo = xml.getParameter("swap_stereo", cfg.swap_stereo, 0, 1);
            cfg.bank_window_auto_close = xml.getParameter("bank_window_auto_close", cfg.bank_window_auto_close, 0, 1);
            cfg.dump_notes_to_file = xml.getParameter("dump_notes_to_file", cfg.dump_notes_to_file, 0, 1);
            cfg.dump_append = xml.getParameter("dump_append", cfg.dump_append, 0, 1);
            // Text settings are read straight into the owned buffers, limited to MAX_STRING_SIZE
            // bytes.
            xml.getParameter_String("dump_file", cfg.dump_file, MAX_STRING_SIZE);
            cfg.gzip_compression = xml.getParameter("gzip_compression", cfg.gzip_compression, 0, 9);
            xml.getParameter_String("bank_current", cfg.bank_current, MAX_STRING_SIZE);
            cfg.interpolation = xml.getParameter("interpolation", cfg.interpolation, 0, 1);
            cfg.check_pad_synth = xml.getParameter("check_pad_synth", cfg.check_pad_synth, 0, 1);
            cfg.user_interface_mode = xml.getParameter("user_interface_mode", cfg.user_interface_mode, 0, 2);
            cfg.virtual_keyboard_layout =
                xml.getParameter("virtual_keyboard_layout", cfg.virtual_keyboard_layout, 0, 10);

            for (int i = 0; i < MAX_BANK_ROOT_DIRS; ++i) {
                // A slot present in the file gets a fresh buffer. Slots the file lacks keep
                // whatever init or an earlier read put there.
                if (xml.enterBranch("BANKROOT", i)) {
                    delete[] cfg.bankRootDirList[i];
                    cfg.bankRootDirList[i] = new char[MAX_STRING_SIZE];
                    xml.getParameter_String("bank_root", cfg.bankRootDirList[i], MAX_STRING_SIZE);
                    xml.exitBranch();
                }
            }
            for (int i = 0; i < MAX_BANK_ROOT_DIRS; ++i) {
                if (xml.enterBranch("PRESETSROOT", i)) {
                    delete[] cfg.presetsDirList[i];
                    cfg.presetsDirList[i] = new char[MAX_STRING_SIZE];
                    xml.getParameter_String("presets_root", cfg.presetsDirList[i], MAX_STRING_SIZE);
                    xml.exitBranch();
                }
            }
            xml.exitBranch();
        }
    }

    // Round up to a power of two: 2 to the ceiling of log2(oscil_size - 1).
    const double rounded =
        std::pow(2.0, std::ceil(std::log2(static_cast<double>(cfg.oscil_size) - 1.0)));
    // For oscil_size 300, log2(299) is about 8.22, the ceiling is 9, and the result is 512. For
    // 256, log2(255) is about 7.99, so 256 stays. The check keeps the cast to int within range.
    if (std::isfinite(rounded) && rounded >= 0.0 && rounded <= static_cast<double>(INT_MAX)) {
        cfg.oscil_size = static_cast<int>(rounded);
    }
}
