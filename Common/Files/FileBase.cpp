/*
 * Gives each tree node its id from the shared counter and writes the node dumps. The two free
 * helpers carry every line of the tree's output and build its tab indents.
 */
#include "Common/Files/FileBase.h"

#include <cstdio>

#include "Foundation/Describe.h"

// fetch_add returns the value before the increment, so the first node gets id 1 and later nodes of
// any class get 2, 3 and so on in creation order.
FileBase::FileBase() : _id(count.fetch_add(1, std::memory_order_relaxed) + 1) {}

void FileBase::dumpout() const {
    printFileTreeLine(fileTreeIndent(_indent) + "<item id=" + getIDFormatted() + " _remote='" +
                      kivo::describe(_remote) + "' _expanded='" + kivo::describe(_expanded) +
                      "' _selected='" + kivo::describe(_selected) + "' _indent='" + std::to_string(_indent) +
                      "' />");
}

std::string FileBase::description() const {
    return "<" + std::string(className()) + ": id " + getIDFormatted() + ">";
}

void printFileTreeLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    // Appending the break before writing lets one fwrite carry the whole line.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// A negative depth gives an empty string rather than being converted to a huge size_t.
std::string fileTreeIndent(int64_t depth) { return depth > 0 ? std::string(static_cast<std::size_t>(depth), '\t') : std::string(); }
