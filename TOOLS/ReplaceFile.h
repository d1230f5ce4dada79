// A file written under a temporary name in its target's folder and renamed into place on commit,
// so that readers never see a half-written file and a failed write leaves the old file intact.
#pragma once

#include <string>

namespace kivo {

class ReplaceFile {
public:
    explicit ReplaceFile(const char* path);
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    bool isOpen() const { return fd >= 0; }
    // Hands the open descriptor to the caller, who closes it (fdopen, gzdopen) before commit().
    int takeDescriptor();
    // Renames the written file over the target; false leaves the target untouched.
    bool commit();

private:
    std::string target;
    std::string temporary;
    int fd = -1;
    bool committed = false;
};

}  // namespace kivo
