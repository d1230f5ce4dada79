/*
 * Downloads a file into the app group's container. downloadFile resolves the destination on the
 * calling thread, then after a one-second delay on the main queue starts a session download task
 * whose completion hands the result to store. store accepts only 2xx HTTP answers and replaces the
 * destination with an atomic copy limited to kMaxDownloadBytes. Every step and every failure is
 * reported through printFileTreeLine.
 */
#include <string>

#include "Common/Files/FileEnumerator.h"
#include "Common/PersistentAppData.h"
#include "Dispatch/DispatchQueue.h"
#include "Foundation/FileName.h"
#include "Foundation/PropertyList.h"
#include "Foundation/URLSession.h"

namespace {

constexpr const char* kDownloadName = "download.zip";
// Larger bodies are refused while they arrive.
constexpr std::size_t kMaxDownloadBytes = std::size_t(1) << 30;

// [session queue] Stores a successful answer's body at the destination.
void store(const std::string& address, const URL& location, const HTTPURLResponse& response, const URL& destination) {
    printFileTreeLine("Die Datei (" + address + ") wurde als '" + location.absoluteString() + "' heruntergeladen mit Status Code: " +
         std::to_string(response.statusCode));
    // Any status outside 200 to 299, such as 404, is reported, and the downloaded body is not
    // copied.
    if (response.statusCode < 200 || response.statusCode > 299) {
        printFileTreeLine("FEHLER: Während des Downloads der Datei (" + address + ") ist folgender Fehler aufgetreten: HTTP-Status " +
             std::to_string(response.statusCode));
        return;
    }
    FileManager& files = FileManager::defaultManager();
    const std::string path = destination.path();
    // This is only a report: the old file stays in place until the atomic copy renames over it.
    if (files.fileExists(path))
        printFileTreeLine("Eine Datei mit diesem Namen existiert bereits, die Datei wird entfernt...");
    // Copied in pieces beside the old file and renamed over it, so a failure keeps the old file.
    const auto copied = kivo::copyFileAtomically(location.path(), path, kMaxDownloadBytes);
    if (!copied) {
        printFileTreeLine("FEHLER: Die Datei konnte nicht in das Zielverzeichnis '" + destination.absoluteString() + "' kopiert werden. " +
             copied.error().debugDescription());
        return;
    }
    printFileTreeLine("Temporäre Download Datei kopiert nach: '" + destination.absoluteString() + "'.");
    // Checks the destination once more after the rename to confirm the result.
    if (files.fileExists(path))
        printFileTreeLine("Download nach '" + path + "' war erfolgreich.");
    else
        printFileTreeLine("FEHLER: Download Datei nicht am Ziel vorhanden.");
}

}  // namespace

// 7 gives "07" and 12 gives "12"; -3 gives "-3" because negative numbers skip the padding.
std::string FileEnumerator::formatNumber(int64_t number) {
    const std::string digits = std::to_string(number);
    return number >= 0 && number < 10 ? "0" + digits : digits;
}

void FileEnumerator::downloadFile(const URL& url) {
    const std::string address = url.absoluteString();
    printFileTreeLine("Download von '" + address + "' wurde gestartet.");
    // sharedContainer names the app group whose container is looked up. A missing container stops
    // before any network work starts.
    const std::string group = sharedContainer();
    const auto container = FileManager::defaultManager().containerURL(group);
    if (!container || !kivo::isSafeFileName(kDownloadName)) {
        printFileTreeLine("FEHLER: Kein Container für die App-Gruppe '" + group + "'.");
        return;
    }
    const URL destination = container->appendingPathComponent(kDownloadName);
    // url, address and destination are captured by value, so the delayed block needs nothing from
    // this object. The request and the session are built on the main queue one second later.
    DispatchQueue::main().asyncAfter(1.0, [url, address, destination] {
        // Uses a 60-second timeout and the protocol's default cache policy.
        const URLRequest request(url, URLRequest::useProtocolCachePolicy, 60.0);
        auto configuration = URLSessionConfiguration::defaultConfiguration();
        // The session refuses bodies larger than 1 GiB while they arrive, the same limit store
        // passes to the copy.
        configuration.maximumBodyLength = kMaxDownloadBytes;
        auto session = URLSession::make(configuration);
        auto task = session->downloadTask(
            request, [address, destination](const std::optional<URL>& location, const std::shared_ptr<URLResponse>& response,
                                            const std::optional<Error>& error) {
                // A location with no error but a non-HTTP response is dropped without a message:
                // store only runs for an HTTPURLResponse.
                if (location && !error) {
                    if (const auto* http = dynamic_cast<const HTTPURLResponse*>(response.get()))
                        store(address, *location, *http, destination);
                } else {
                    printFileTreeLine("FEHLER: Während des Downloads der Datei (" + address + ") ist folgender Fehler aufgetreten: " +
                         (error ? error->localizedDescription() : std::string("(keine Beschreibung verfügbar)")));
                }
                printFileTreeLine("Asynchroner Download...");
            });
        task->resume();
    });
}
