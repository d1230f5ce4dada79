// Loads any file, plain or gzip-compressed, as an engine document, as its information block and
// as the engine configuration.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "FuzzQuiet.h"
#include "engine/Misc/Config.h"
#include "engine/Misc/XMLwrapper.h"

namespace {
// Path of the single scratch file that every input is written to and then read back three ways.
std::string path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kivo::fuzz::silence();
    char name[] = "/tmp/kivo-fuzz-file-XXXXXX";
    // mkstemp creates the file and writes its unique name over the XXXXXX, so path is fixed for
    // the whole run; the descriptor is closed at once because each input reopens the file with
    // fopen.
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    path = name;
    // The scratch file is removed when the process exits normally.
    std::atexit([] { ::unlink(path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    XMLwrapper xml;
    // Only a zero result counts as a load, and only then is the CONFIGURATION branch read, with
    // the string bounded by the 64-byte buffer.
    if (xml.loadXMLfile(path.c_str()) == 0) {
        char buffer[64];
        if (xml.enterBranch("CONFIGURATION")) {
            xml.getParameter("sample_rate", 48000, 4000, 1024000);
            xml.getParameter_String("dump_file", buffer, sizeof buffer);
            xml.exitBranch();
        }
    }
    xml.checkFileInformation(path.c_str());

    // One Config reads the file after init() and one without it, so readConfig runs from both
    // starting states.
    Config initialised;
    initialised.init();
    initialised.readConfig(path.c_str());
    Config fresh;
    fresh.readConfig(path.c_str());
    return 0;
}
