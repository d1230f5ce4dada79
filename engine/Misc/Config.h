// The engine's settings, with reading from and writing to its XML configuration file.
#pragma once

// Entries of each folder list (bank roots, presets roots).
constexpr int MAX_BANK_ROOT_DIRS = 128;
// Size of every owned text of the configuration and the presets store.
constexpr int MAX_STRING_SIZE = 4096;

class Config {
public:
    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    struct Settings {
        Settings();
        int sample_rate;
        int sound_buffer_size;
        int oscil_size;
        int swap_stereo;
        int bank_window_auto_close;
        int dump_notes_to_file;
        int dump_append;
        int gzip_compression;
        int interpolation;
        // Owned texts of MAX_STRING_SIZE bytes (new[]), null until init.
        char* dump_file;
        char* bankRootDirList[MAX_BANK_ROOT_DIRS];
        char* bank_current;
        char* presetsDirList[MAX_BANK_ROOT_DIRS];
        int check_pad_synth;
        int user_interface_mode;
        int virtual_keyboard_layout;
    } cfg;

    void init();
    void clearbankrootdirlist();
    void clearpresetsdirlist();
    void getConfigFileName(char* name, int size);
    void save();
    void saveConfig(const char* filename);
    void readConfig(const char* filename);
};

// The engine's one configuration.
extern Config config;
