// Text pieces shared by the dumps of the song tree: node descriptions, references, dump lines.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

namespace kivo {

// "<ClassName: 0x…>": the dynamic class of the node and its address.
std::string nodeDescription(const std::type_info& type, const void* address);

// The node's debugDescription, or "nil" when the reference is absent.
template <typename Node>
std::string referenceText(const std::shared_ptr<Node>& node) {
    return node ? node->debugDescription() : std::string("nil");
}

// "\t\t" + label + ": " + value + ".", the form of every event dump line.
std::string eventDumpLine(std::string_view label, std::string_view value);
// "\t" + label + ": " + value + ".", the form of pattern and track dump lines.
std::string nodeDumpLine(std::string_view label, std::string_view value);

// Writes text and a line feed to standard output at once, on the calling thread.
void printNow(std::string_view text);

}  // namespace kivo
