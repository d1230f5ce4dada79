/*
 * Folder helpers for the app. ensureDirectoryExists makes sure a folder exists at a URL, and
 * getPaths fills the process-wide documents and resources URLs. Each URL is kept in a
 * function-local static that stays empty until assigned.
 */
#include "Common/FolderHelpers.h"

#include <string>
#include <system_error>

#include "Common/Logging.h"
#include "Foundation/FileManager.h"
#include "Foundation/Places.h"

bool ensureDirectoryExists(const URL& url) {
    auto& manager = FileManager::defaultManager();
    const std::string path = url.path();
    std::string failure;
    bool isDirectory = false;
    // A folder that already exists counts as success without creating anything.
    if (manager.fileExists(path, isDirectory)) {
        if (isDirectory) return true;
        // A file where the folder should be: callers would fail on it later, so say so now.
        failure = std::make_error_code(std::errc::file_exists).message();
    } else if (auto created = manager.createDirectory(url, true); created) {
        return true;
    } else {
        // The creation error's text goes into the log line below.
        failure = created.error();
    }
    debugprint("ensureDirectoryExists() : ERROR: Creating required directory '" + path + "' failed: " + failure);
    return false;
}

std::optional<URL>& documentsURL() {
    // Function-local static: a single slot for the whole process, created on first call and
    // nullopt until assigned.
    static std::optional<URL> url;
    return url;
}

std::optional<URL>& resourcesURL() {
    static std::optional<URL> url;
    return url;
}

// getPaths does not set this slot; it stays empty until a caller assigns it.
std::optional<URL>& sharedURLAudio() {
    static std::optional<URL> url;
    return url;
}

std::optional<URL>& sharedURLMIDI() {
    static std::optional<URL> url;
    return url;
}

void getPaths() {
    const auto documents =
        FileManager::defaultManager().urls(SearchPathDirectory::documentDirectory, SearchPathDomainMask::userDomainMask);
    // Only the first user-domain documents URL is kept; an empty result leaves the slot empty.
    documentsURL() = documents.empty() ? std::nullopt : std::optional<URL>(documents.front());
    if (documentsURL())
        safeprint("AudioUnitViewController::getPaths() : Audio Unit's documents path is: " + documentsURL()->path());
    else
        safeprint("AudioUnitViewController::getPaths() : ERROR: Audio Unit's documents path is nil.");

    resourcesURL() = kivo::resourcesDirectory();
    if (resourcesURL())
        safeprint("AudioUnitViewController::getPaths() : Audio Unit's resources path is: " + resourcesURL()->path());
    else
        safeprint("AudioUnitViewController::getPaths() : ERROR: Audio Unit's resources path is nil.");
}
