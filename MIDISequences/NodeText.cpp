/*
 * Formats the text pieces of the song-tree dumps and writes them out. A node description joins the
 * demangled dynamic class name with the node's address. The two dump-line forms differ only in
 * their indent, and printNow adds the line feed.
 */
#include "MIDISequences/NodeText.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

namespace kivo {

std::string nodeDescription(const std::type_info& type, const void* address) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer or null; on failure the mangled name is used, and
    // free(nullptr) does nothing.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    char pointer[32];
    // The address text comes from %p, whose exact form depends on the C library.
    std::snprintf(pointer, sizeof pointer, "%p", address);
    return "<" + name + ": " + pointer + ">";
}

std::string eventDumpLine(std::string_view label, std::string_view value) {
    std::string line = "\t\t";
    // eventDumpLine("number", "5") gives "\t\tnumber: 5.".
    line.append(label).append(": ").append(value).push_back('.');
    return line;
}

std::string nodeDumpLine(std::string_view label, std::string_view value) {
    std::string line = "\t";
    line.append(label).append(": ").append(value).push_back('.');
    return line;
}

void printNow(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    // A single fwrite writes the text and its line feed in one call; nothing is flushed here.
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace kivo
