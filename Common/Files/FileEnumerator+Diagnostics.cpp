/*
 * Diagnostic reports for the folder enumerator. testFileManager prints the bundle's folders and
 * several listings of the resources folder, then a per-entry report from examineFile. It then
 * walks that folder into the file tree through enumerate and ends with the system's standard
 * folders. Every line goes through printFileTreeLine straight to standard output, and absent
 * values print as "nil" or as an "empty (...)" marker.
 */
#include <optional>
#include <string>
#include <vector>

#include "Common/Files/FileEnumerator.h"
#include "Foundation/Bundle.h"
#include "Foundation/Describe.h"

namespace {

// Short name used by every report below; each call prints one output line.
void line(const std::string& text) { printFileTreeLine(text); }

// Absent values read as Swift's nil.
std::string orNil(const std::optional<URL>& url) { return url ? url->absoluteString() : std::string("nil"); }
std::string orNil(const std::optional<std::string>& text) { return text ? *text : std::string("nil"); }

// Joins the absolute strings with commas inside brackets: URLs a and b give "[a, b]", and an empty
// vector gives "[]".
std::string describeURLs(const std::vector<URL>& urls) {
    std::string out = "[";
    for (std::size_t i = 0; i < urls.size(); ++i) out += (i ? ", " : "") + urls[i].absoluteString();
    return out + "]";
}

// Pairs a system search-path directory with the heading printed above its URL list.
struct StandardFolder {
    SearchPathDirectory directory;
    const char* heading;
};

// testFileManager walks this table in order; each entry prints one heading line and one URL-list
// line.
constexpr StandardFolder kStandardFolders[] = {
    {SearchPathDirectory::documentDirectory, "Dokumenten Ordner: "},
    {SearchPathDirectory::applicationDirectory, "Application Ordner: "},
    {SearchPathDirectory::demoApplicationDirectory, "Demo Ordner: "},
    {SearchPathDirectory::developerApplicationDirectory, "Entwickler Application Ordner: "},
    {SearchPathDirectory::adminApplicationDirectory, "Administrativer Ordner: "},
    {SearchPathDirectory::libraryDirectory, "Bibliotheks Ordner: "},
    {SearchPathDirectory::developerDirectory, "Entwickler Ordner: "},
    {SearchPathDirectory::userDirectory, "Nutzer Ordner: "},
    {SearchPathDirectory::documentationDirectory, "Dokumentations Ordner: "},
    {SearchPathDirectory::documentDirectory, "Dokument Ordner"},
    {SearchPathDirectory::coreServiceDirectory, "Core Service Ordner: "},
    {SearchPathDirectory::autosavedInformationDirectory, "Autosaved Information Ordner: "},
    {SearchPathDirectory::desktopDirectory, "Desktop Ordner: "},
    {SearchPathDirectory::cachesDirectory, "Cache Ordner: "},
    {SearchPathDirectory::applicationSupportDirectory, "Application Support Ordner: "},
    {SearchPathDirectory::downloadsDirectory, "Downloads Ordner: "},
    {SearchPathDirectory::inputMethodsDirectory, "Eingabemethoden Ordner: "},
    {SearchPathDirectory::moviesDirectory, "Filme Ordner: "},
    {SearchPathDirectory::musicDirectory, "Musik Ordner: "},
    {SearchPathDirectory::picturesDirectory, "Bilder Ordner: "},
    {SearchPathDirectory::printerDescriptionDirectory, "Druckerbeschreibungen Ordner: "},
    {SearchPathDirectory::sharedPublicDirectory, "Gemeinsamer Öffentlicher Ordner: "},
    {SearchPathDirectory::preferencePanesDirectory, "Eigenschaftsdialog Ordner: "},
    {SearchPathDirectory::itemReplacementDirectory, "Element Austausch Ordner: "},
    {SearchPathDirectory::allApplicationsDirectory, "Alle Application Ordner: "},
    {SearchPathDirectory::allLibrariesDirectory, "Alle Resourcen Ordner : "},
};

}  // namespace

void FileEnumerator::examineFile(const std::string& name, const std::string& path) {
    // Plain joining: a path ending in "/" gives a doubled separator.
    const std::string full = path + "/" + name;
    // Filled by the two-argument fileExists; it stays false when the item is missing.
    bool isDirectory = false;
    const bool existsAndKind = fileManager.fileExists(full, isDirectory);
    line(" ");
    line(name);
    line(full);
    // The one-argument query is printed next to the two-argument one on the following line, so the
    // two results can be compared.
    line(" - file exists: " + kivo::describe(fileManager.fileExists(full)));
    line(" - file exist / is directory: " + kivo::describe(existsAndKind) + " / " + kivo::describe(isDirectory));
    line(" - file is readeble: " + kivo::describe(fileManager.isReadableFile(full)));
    line(" - file is writable: " + kivo::describe(fileManager.isWritableFile(full)));
    line(" - file is executable: " + kivo::describe(fileManager.isExecutableFile(full)));
    line(" - file is deletable: " + kivo::describe(fileManager.isDeletableFile(full)));
    // On failure the error's debug description takes the place of the attribute dump. That keeps
    // the report at ten lines: three heading lines, six query lines and this one.
    if (auto attributes = fileManager.attributesOfItem(full))
        line(kivo::describe(*attributes));
    else
        line(attributes.error().debugDescription());
}

void FileEnumerator::testFileManager() {
    // The main bundle supplies every path printed in the first block.
    Bundle& bundle = Bundle::main();
    // Without a resources folder the listings below fail or come back empty.
    const std::string resources = bundle.resourcePath().value_or(std::string());

    line("Der temporäre Ordner ist: ");
    line(fileManager.temporaryDirectory().absoluteString());
    line("Das momentane Wurzelverzeichnis ist: ");
    line(fileManager.currentDirectoryPath());
    line("Die Resourcen befinden sich im Ordner: ");
    line(orNil(bundle.resourceURL()));
    line(orNil(bundle.resourcePath()));
    line("Der Hauptordner ist: ");
    line(orNil(bundle.bundleURL()));
    line(orNil(bundle.bundlePath()));
    line("Die Identifikation ist: ");
    line(bundle.bundleIdentifier().value_or("empty (bundleIdentifier)"));
    line("Die Hauptklasse ist: ");
    line(bundle.principalClass().value_or("empty (principalClass)"));
    const auto info = bundle.infoDictionary();
    line(info ? kivo::describe(*info) : std::string("empty (infoDictionary)"));
    line("Die ausführbare Datei ist: ");
    line(orNil(bundle.executableURL()));
    line(orNil(bundle.executablePath()));
    line("Private Rahmenwerke sind in: ");
    line(orNil(bundle.privateFrameworksURL()));
    line(orNil(bundle.privateFrameworksPath()));
    line("Gemeinsame Rahmenwerke sind in: ");
    line(orNil(bundle.sharedFrameworksURL()));
    line(orNil(bundle.sharedFrameworksPath()));
    line("Die Plugins befinden sich in: ");
    line(orNil(bundle.builtInPlugInsURL()));
    line(orNil(bundle.builtInPlugInsPath()));
    line("Der Ordner für den gemeisamen Support ist: ");
    line(orNil(bundle.sharedSupportURL()));
    line(orNil(bundle.sharedSupportPath()));

    line("Der Inhalt des 'Resources' Ordners ist: ");
    // contentsOfDirectory lists only the top level. Its error is already text and is printed as
    // is.
    if (auto names = fileManager.contentsOfDirectory(resources))
        line(kivo::describe(*names));
    else
        line(names.error());
    line("Komplette Struktur des 'Resources' Ordners ist: ");
    // subpaths reports failure without a reason, so a fixed marker is printed. subpathsOfDirectory
    // below gives an error with a debug description instead.
    if (auto paths = fileManager.subpaths(resources))
        line(kivo::describe(*paths));
    else
        line("empty (subpaths)");
    line("Alle Pfade des 'Resources' Ordners sind: ");
    if (auto paths = fileManager.subpathsOfDirectory(resources))
        line(kivo::describe(*paths));
    else
        line(paths.error().debugDescription());
    line("Die Einzeluntersuchung der 'Resources' Ordners ergab folgendes: ");
    // Each entry the enumerator yields is joined to the resources path and gets its own ten-line
    // report.
    if (auto walk = fileManager.enumerator(resources))
        while (auto entry = walk->nextObject()) examineFile(*entry, resources);
    line("empty (object)");

    // Replaces fileTree's root with the resources folder and deletes from disk any "__MACOSX" or
    // ".DS_Store" entries found inside it.
    enumerate(resources);

    line("Alle *.png Dateien im 'Resources' Ordners sind: ");
    // Lists the resources with the png extension inside the resources folder.
    line(kivo::describe(Bundle::pathsForResources("png", resources)));
    line("Folgende globale Ordner sind definiert: ");
    FileManager& system = FileManager::defaultManager();
    for (const auto& folder : kStandardFolders) {
        // allDomainsMask asks for the directory in every domain, so a heading may be followed by
        // several URLs or by "[]".
        const auto urls = system.urls(folder.directory, SearchPathDomainMask::allDomainsMask);
        line(folder.heading);
        line(describeURLs(urls));
    }
}
