#include "TOOLS/ReplaceFile.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

ReplaceFile::ReplaceFile(const char* path) {
    if (path == nullptr || *path == '\0') return;
    target = path;
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    // The temporary name never contains the target's name, so folder scans that match on a
    // file-name part cannot pick up a left-over temporary file.
    temporary = folder + (folder.back() == '/' ? "" : "/") + ".kivo-tmp-XXXXXX";
    fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        temporary.clear();
        return;
    }
    ::fchmod(fd, 0644);
}

ReplaceFile::~ReplaceFile() {
    if (fd >= 0) ::close(fd);
    if (!committed && !temporary.empty()) ::unlink(temporary.c_str());
}

int ReplaceFile::takeDescriptor() {
    const int taken = fd;
    fd = -1;
    return taken;
}

bool ReplaceFile::commit() {
    if (temporary.empty() || committed) return false;
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) return false;
    committed = true;
    return true;
}

}  // namespace kivo
