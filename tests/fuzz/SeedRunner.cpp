// Runs a fuzz target's harness without libFuzzer: every file named on the command line, or found
// under a folder named there, is handed once to LLVMFuzzerTestOneInput. The plain build runs each
// harness over its seeds this way, so a harness that no longer builds or fails on its own seeds
// is noticed without clang. Exits 1 when no input was found or a file cannot be read; a harness
// that finds a fault aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by the harnesses that set themselves up once.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool collectSeedFiles(const std::filesystem::path& path, std::vector<std::filesystem::path>& files) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        files.push_back(path);
        return true;
    }
    if (!std::filesystem::is_directory(path, error)) return false;
    std::vector<std::filesystem::path> found;
    for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error)) found.push_back(it->path());
    if (error) return false;
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "seed runner";
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::fprintf(argc < 2 ? stderr : stdout, "usage: %s SEED_FILE_OR_FOLDER...\n", name.c_str());
        return argc < 2 ? 2 : 0;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!collectSeedFiles(argv[i], files)) {
            std::fprintf(stderr, "%s: no seed file or folder '%s'\n", name.c_str(), argv[i]);
            return 1;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "%s: no seed files found\n", name.c_str());
        return 1;
    }
    // The harnesses may send standard output elsewhere: the report goes to standard error.
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "%s: cannot read '%s'\n", name.c_str(), file.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s: %s (%zu bytes)\n", name.c_str(), file.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "%s: %zu inputs run\n", name.c_str(), files.size());
    return 0;
}
