// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class MiscTempFolder {
public:
    MiscTempFolder() {
        // Counts folders made in this process, so two folders in one test still get distinct
        // names.
        static int made = 0;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() /
               ("kivo-" + std::string(test ? test->test_suite_name() : "suite") + "-" +
                std::string(test ? test->name() : "test") + "-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
        // Clears anything left under the same name before creating the folder empty.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~MiscTempFolder() { std::filesystem::remove_all(path); }

    std::string file(const std::string& name) const { return (path / name).string(); }

    void write(const std::string& name, const std::string& content) const {
        // The stream is a temporary, closed at the end of this statement, so the content is on
        // disk when write returns.
        std::ofstream(path / name, std::ios::binary) << content;
    }

    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        // Reads every byte; a file that cannot be opened yields an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path path;
};
