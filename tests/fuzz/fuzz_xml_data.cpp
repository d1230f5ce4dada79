// Loads any text as an engine document from memory, reads every value in it the way the engine's
// readers do, then writes and re-reads it.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzQuiet.h"
#include "engine/Misc/XMLwrapper.h"
#include "engine/State/FilterState.h"

namespace {

int toInt(const char* text) {
    const long v = std::strtol(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

void readBranch(XMLwrapper& xml, mxml_node_t* branch, int depth) {
    std::vector<mxml_node_t*> children;
    for (mxml_node_t* c = mxmlGetFirstChild(branch); c; c = mxmlGetNextSibling(c)) {
        if (mxmlGetType(c) == MXML_ELEMENT) children.push_back(c);
    }
    for (mxml_node_t* child : children) {
        const char* element = mxmlGetElement(child);
        const char* name = mxmlElementGetAttr(child, "name");
        if (name == nullptr) name = "";
        if (std::strcmp(element, "par") == 0) {
            xml.getParameter(name, 0, -1000, 1000);
            xml.getParameter_Int(name, 64);
        } else if (std::strcmp(element, "par_real") == 0) {
            xml.getParameter_Real(name, 0.5f);
            xml.getParameter_Real(name, 0.5f, -1.0f, 1.0f);
        } else if (std::strcmp(element, "par_bool") == 0) {
            xml.getParameter_Bool(name, 0);
        } else if (std::strcmp(element, "string") == 0) {
            char small[4];
            char large[256];
            xml.getParameter_String(name, small, sizeof small);
            xml.getParameter_String(name, large, sizeof large);
        } else if (depth < 120) {  // deeper than the parent stack on purpose
            const char* id = mxmlElementGetAttr(child, "id");
            const bool entered = id ? xml.enterBranch(element, toInt(id)) : xml.enterBranch(element);
            if (entered) {
                xml.getBranchID(0, 0);
                xml.getBranchID(-3, 3);
                readBranch(xml, xml.getNode(), depth + 1);
                xml.exitBranch();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kivo::fuzz::silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    XMLwrapper xml;
    if (xml.putXMLdata(text.c_str())) readBranch(xml, xml.getRoot(), 0);

    // Write what came in back out as values and serialise, then read the result again.
    XMLwrapper writer;
    writer.beginBranch("FUZZ", static_cast<int>(size));
    writer.addParameter_String("text", text.c_str());
    writer.addParameter_Int(text.c_str(), static_cast<int>(size));
    writer.endBranch();
    char* out = writer.getXMLdata();
    if (out == nullptr) std::abort();
    XMLwrapper reader;
    if (reader.putXMLdata(out)) readBranch(reader, reader.getRoot(), 0);
    std::free(out);

    char* again = xml.getXMLdata();
    std::free(again);

    // Filter parameters read from the document's root and from its text form; the bytes they
    // keep must stay usable by the display response.
    FilterState filter(0, 64, 64);
    XMLwrapper parameters;
    if (parameters.putXMLdata(text.c_str())) filter.getFromXML(&parameters);
    filter.setName("FILTER");
    filter.setValuesFromString(text.c_str());
    float response[8];
    filter.formantfilterH(filter.sequence[0].vowel_id, 8, response);
    std::free(filter.getValuesAsString());
    return 0;
}
