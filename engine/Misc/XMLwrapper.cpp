/*
 * Builds, serialises, saves, loads and queries the engine's XML documents on a Mini-XML tree. For
 * writing, the constructor makes a holder node with the declaration, root, an information element
 * and base parameters; beginBranch and the addParameter_* calls then append under the current
 * node, and the parent stack keeps each enclosing branch. For reading, loadXMLfile or putXMLdata
 * parse text into a fresh holder and push the root; enterBranch finds a direct child of the stack
 * top and pushes it, and the getParameter_* calls find named children, each becoming the current
 * node. The current node, the parent stack and the shared scratch text are state every call
 * depends on, so beginBranch/endBranch and successful enterBranch/exitBranch calls must pair.
 */
#include "engine/Misc/XMLwrapper.h"

#include "TOOLS/ReplaceFile.h"
#include "platform/Foundation/PropertyList.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>
#include <zlib.h>

namespace {

// Container of a document's top-level nodes; never serialised itself.
const char kDocumentHolder[] = "#document";
const char kDeclaration[] = "?xml version=\"1.0\" encoding=\"UTF-8\"?";
const char kAuthor[] = "Velmaro";

// Longest stored file read, and longest content taken from a compressed one.
constexpr long kMaxGzipContent = 10000000;
constexpr unsigned kReadChunk = 65536;

// The content of one or more gzip members; reading stops a chunk past kMaxGzipContent. Bytes
// after the last member that start no new member are ignored. Nothing for a corrupt or
// truncated stream.
std::optional<std::string> inflateXmlGzip(const std::vector<std::uint8_t>& bytes) {
    z_stream stream{};
    // Window bits of 16 + MAX_WBITS make zlib expect a gzip header and trailer rather than a raw
    // zlib stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::string content;
    std::string chunk(kReadChunk, '\0');
    bool ok = true;
    // The size is checked before each pass, so the result can exceed kMaxGzipContent by up to one
    // 65536-byte chunk; the caller reads any size over the limit as overflow.
    while (content.size() <= static_cast<std::size_t>(kMaxGzipContent)) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = kReadChunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        content.append(chunk.data(), kReadChunk - stream.avail_out);
        if (status == Z_STREAM_END) {
            // Decoding goes on only when the next two unread bytes are the gzip magic 0x1f 0x8b;
            // inflateReset keeps the input position, so the next member starts at those bytes.
            if (stream.avail_in < 2 || stream.next_in[0] != 0x1f || stream.next_in[1] != 0x8b) break;
            inflateReset(&stream);
            continue;
        }
        if (status != Z_OK) {
            ok = false;  // also Z_BUF_ERROR: the input ended inside a member
            break;
        }
    }
    // Leaving the loop through the size limit keeps ok true, so the long content is returned and
    // judged by the caller.
    inflateEnd(&stream);
    if (!ok) return std::nullopt;
    return content;
}

// Whether a parse gave a document: at least one element that is not a declaration, comment or
// processing instruction, and no text outside the elements.
bool holdsDocument(mxml_node_t* holder) {
    // Top-level text of anything but spaces, tabs and line breaks rejects the parse: text "hello"
    // alone fails here.
    for (mxml_node_t* top = mxmlGetFirstChild(holder); top; top = mxmlGetNextSibling(top)) {
        if (mxmlGetType(top) != MXML_OPAQUE) continue;
        for (const char* c = mxmlGetOpaque(top); c && *c; ++c) {
            if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
        }
    }
    // Every descendant is walked; a text holding only "<?xml ...?>" finds no qualifying element
    // and fails.
    for (mxml_node_t* n = mxmlWalkNext(holder, holder, MXML_DESCEND); n; n = mxmlWalkNext(n, holder, MXML_DESCEND)) {
        const char* name = mxmlGetElement(n);
        if (name && name[0] != '?' && name[0] != '!') return true;
    }
    return false;
}

}  // namespace

const char* XMLwrapper_whitespace_callback(mxml_node_t* node, int where) {
    // Text nodes have no element name and get no added whitespace.
    const char* name = mxmlGetElement(node);
    if (name == nullptr) return nullptr;
    if (where == MXML_WS_BEFORE_OPEN) {
        // Nothing may come before the declaration: it has to open the document.
        if (std::strncmp(name, "?xml", 4) == 0) return nullptr;
        return "\n";
    }
    if (where == MXML_WS_BEFORE_CLOSE) {
        // A line feed before a string's closing tag would become part of its text when read back,
        // so none is added there.
        if (std::strcmp(name, "string") == 0) return nullptr;
        return "\n";
    }
    return nullptr;
}

XMLwrapper::XMLwrapper()
    : minimal(false),
      version{0, 0},
      padEngineUsed(false),
      tree(nullptr),
      root(nullptr),
      node(nullptr),
      info(nullptr),
      scratch{},
      parentstack{},
      stackpos(0),
      traceDepth(0),
      traceCounter(0) {
    // The doctype and the root are children of the declaration element, the nesting in which parse
    // finds the root by searching all descendants.
    tree = mxmlNewElement(MXML_NO_PARENT, kDocumentHolder);
    mxml_node_t* declaration = mxmlNewElement(tree, kDeclaration);
    mxml_node_t* doctype = mxmlNewElement(declaration, "!DOCTYPE");
    // A null value makes the attribute a bare name with no value.
    mxmlElementSetAttr(doctype, "Harvane-data", nullptr);

    root = mxmlNewElement(declaration, "Harvane-data");
    mxmlElementSetAttr(root, "version-major", "1");
    mxmlElementSetAttr(root, "version-minor", "1");
    mxmlElementSetAttr(root, "Harvane-author", kAuthor);

    node = root;
    // info is kept so getXMLdata can add the pad flag at serialisation time; node stays at the
    // root, and the branch below starts from there.
    info = addparams0("INFORMATION");

    // beginBranch pushes the root and endBranch pops it, so the constructor leaves the stack empty
    // and the root current.
    beginBranch("BASE_PARAMETERS");
    addparams2("par", "name", "max_midi_parts", "value", int2str(16));
    addparams2("par", "name", "max_kit_items_per_instrument", "value", int2str(16));
    addparams2("par", "name", "max_system_effects", "value", int2str(4));
    addparams2("par", "name", "max_insertion_effects", "value", int2str(8));
    addparams2("par", "name", "max_instrument_effects", "value", int2str(3));
    addparams2("par", "name", "max_additive_voices", "value", int2str(8));
    endBranch();
}

XMLwrapper::~XMLwrapper() { deleteTree(); }

void XMLwrapper::deleteTree() {
    // Every node pointer held points into this tree, so all are cleared once mxmlDelete frees it.
    if (tree) mxmlDelete(tree);
    tree = nullptr;
    root = nullptr;
    node = nullptr;
    info = nullptr;
}

// ---- writing ----

mxml_node_t* XMLwrapper::addparams0(const char* name) {
    // After a failed lookup there is no current node; nothing is written then.
    if (node == nullptr || name == nullptr) return nullptr;
    return mxmlNewElement(node, name);
}

mxml_node_t* XMLwrapper::addparams1(const char* name, const char* attribute, const char* value) {
    mxml_node_t* element = addparams0(name);
    // Attributes are set only when the element was made, so a null current node writes nothing.
    if (element) mxmlElementSetAttr(element, attribute, value);
    return element;
}

mxml_node_t* XMLwrapper::addparams2(const char* name, const char* attribute1, const char* value1,
                                    const char* attribute2, const char* value2) {
    mxml_node_t* element = addparams0(name);
    if (element) {
        mxmlElementSetAttr(element, attribute1, value1);
        mxmlElementSetAttr(element, attribute2, value2);
    }
    return element;
}

const char* XMLwrapper::int2str(int value) {
    // Any int's decimal text fits the 50-byte scratch, which real2str also writes.
    std::snprintf(scratch, sizeof scratch, "%d", value);
    return scratch;
}

const char* XMLwrapper::real2str(float value) {
    // %g keeps six significant digits, so 0.1234567 is stored as 0.123457 and reads back rounded.
    std::snprintf(scratch, sizeof scratch, "%g", static_cast<double>(value));
    return scratch;
}

void XMLwrapper::beginBranch(const char* name) {
    // The enclosing node is saved first; if no element can be made, node becomes null and writes
    // in this branch are skipped until endBranch restores the saved one.
    push(node);
    node = addparams0(name);
}

void XMLwrapper::beginBranch(const char* name, int id) {
    push(node);
    node = addparams1(name, "id", int2str(id));
}

// On an empty stack pop prints a message and returns the root.
void XMLwrapper::endBranch() { node = pop(); }

void XMLwrapper::addParameter_Int(const char* name, int value) {
    addparams2("par", "name", name, "value", int2str(value));
}

void XMLwrapper::addParameter_Real(const char* name, float value) {
    addparams2("par_real", "name", name, "value", real2str(value));
}

void XMLwrapper::addParameter_Bool(const char* name, int value) {
    // Any non-zero value is written as "yes".
    addparams2("par_bool", "name", name, "value", value != 0 ? "yes" : "no");
}

void XMLwrapper::addParameter_String(const char* name, const char* text) {
    mxml_node_t* element = addparams1("string", "name", name);
    // A null text is stored as an empty text child.
    if (element) mxmlNewOpaque(element, text ? text : "");
}

char* XMLwrapper::getXMLdata() {
    if (tree == nullptr) return nullptr;
    // The flag is added when serialising, so it holds padEngineUsed as it is at that moment.
    if (info) {
        mxml_node_t* flag = mxmlNewElement(info, "par_bool");
        mxmlElementSetAttr(flag, "name", "pad_engine_used");
        mxmlElementSetAttr(flag, "value", padEngineUsed ? "yes" : "no");
    }
    // Mini-XML escapes markup characters in attribute values and text as it writes.
    std::string text;
    // The holder itself is never written; its top-level children are serialised one by one, and
    // one failed part discards the text built so far.
    for (mxml_node_t* top = mxmlGetFirstChild(tree); top; top = mxmlGetNextSibling(top)) {
        char* part = mxmlSaveAllocString(top, XMLwrapper_whitespace_callback);
        if (part == nullptr) return nullptr;
        text += part;
        std::free(part);
    }
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

int XMLwrapper::saveXMLfile(const char* filename) {
    char* text = getXMLdata();
    // -2 covers both a missing tree and a failed serialisation; otherwise the result is
    // dosavefile's 0 or -1.
    if (text == nullptr) return -2;
    const int result = dosavefile(filename, 0, text);
    std::free(text);
    return result;
}

int XMLwrapper::dosavefile(const char* filename, int compression, const char* text) {
    // Returns -1 for a null name or text, a target that cannot be opened, a failed write or a
    // failed commit, and 0 only when all steps succeed.
    if (filename == nullptr || text == nullptr) return -1;
    kivo::ReplaceFile target(filename);
    if (!target.isOpen()) return -1;
    const size_t size = std::strlen(text);
    bool written = false;
    if (compression == 0) {
        // Once fdopen succeeds, the stream owns the descriptor and fclose closes it.
        FILE* file = ::fdopen(target.takeDescriptor(), "w");
        if (file == nullptr) return -1;
        written = std::fwrite(text, 1, size, file) == size;
        // Flush and close run even after a short write, so the stream is always closed before the
        // result is judged.
        written = (std::fflush(file) == 0) && written;
        written = (std::fclose(file) == 0) && written;
    } else {
        // Any non-zero level is clamped into 1..9: -3 gives 1, 12 gives 9, forming the mode "wb9".
        if (compression < 1) compression = 1;
        if (compression > 9) compression = 9;
        char mode[8];
        std::snprintf(mode, sizeof mode, "wb%d", compression);
        const int fd = target.takeDescriptor();
        gzFile file = gzdopen(fd, mode);
        if (file == nullptr) {
            ::close(fd);
            return -1;
        }
        // An empty text counts as written without calling gzwrite.
        written = size == 0 || gzwrite(file, text, static_cast<unsigned>(size)) == static_cast<int>(size);
        written = (gzclose(file) == Z_OK) && written;
    }
    // A failed write leaves any earlier file in place.
    if (!written || !target.commit()) return -1;
    return 0;
}

// ---- reading ----

char* XMLwrapper::doloadfile(const char* filename) {
    // A null name reads nothing.
    if (filename == nullptr) return nullptr;
    // Regular files only, opened without blocking, and no larger than the content limit.
    const auto stored = kivo::readFileContents(filename, static_cast<std::size_t>(kMaxGzipContent));
    if (!stored) return nullptr;
    auto copy = [](const std::uint8_t* bytes, std::size_t size) {
        // calloc's extra byte terminates the text, so an empty file gives an empty text rather
        // than null.
        char* text = static_cast<char*>(std::calloc(size + 1, 1));
        if (text && size > 0) std::memcpy(text, bytes, size);
        return text;
    };
    const auto& bytes = *stored;
    // Content not starting with the gzip magic bytes 0x1f 0x8b is returned as stored.
    if (bytes.size() < 2 || bytes[0] != 0x1f || bytes[1] != 0x8b) return copy(bytes.data(), bytes.size());
    const auto content = inflateXmlGzip(bytes);
    if (!content) return nullptr;  // a corrupt or truncated compressed file
    // Content past the limit: the file as stored.
    if (content->size() > static_cast<std::size_t>(kMaxGzipContent)) return copy(bytes.data(), bytes.size());
    return copy(reinterpret_cast<const std::uint8_t*>(content->data()), content->size());
}

int XMLwrapper::parse(const char* text) {
    // The old tree, stack and version go first, so a failed parse leaves no document and version
    // 0.0.
    deleteTree();
    clearStack();
    version.Major = 0;
    version.Minor = 0;
    // Parsing under a container keeps every node the parser makes inside one tree, also
    // when the text holds several top-level elements or breaks off.
    mxml_node_t* holder = mxmlNewElement(MXML_NO_PARENT, kDocumentHolder);
    // Both a Mini-XML error and a result with no real element free the holder and give -2.
    if (mxmlLoadString(holder, text, MXML_OPAQUE_CALLBACK) == nullptr || !holdsDocument(holder)) {
        mxmlDelete(holder);
        return -2;
    }
    tree = holder;
    // The root is searched among all descendants, as it sits below the declaration.
    root = mxmlFindElement(tree, tree, "Harvane-data", nullptr, nullptr, MXML_DESCEND);
    // With -3 the tree stays but root and node are null, so reads find nothing and return their
    // defaults.
    if (root == nullptr) return -3;
    node = root;
    // With the root on the stack, the first enterBranch and getParameter calls look among the
    // root's children; missing version attributes read as 0.
    push(root);
    version.Major = str2int(mxmlElementGetAttr(root, "version-major"));
    version.Minor = str2int(mxmlElementGetAttr(root, "version-minor"));
    return 0;
}

int XMLwrapper::loadXMLfile(const char* filename) {
    // The trace depth and numbering restart with each file loaded.
    traceDepth = 0;
    traceCounter = 0;
    deleteTree();
    clearStack();
    version.Major = 0;
    version.Minor = 0;
    char* text = doloadfile(filename);
    // -1 means unreadable; otherwise the result is parse's 0, -2 or -3, and the text is freed
    // either way.
    if (text == nullptr) return -1;
    const int result = parse(text);
    std::free(text);
    return result;
}

bool XMLwrapper::putXMLdata(const char* text) {
    // Unlike loadXMLfile, this keeps the trace counters running.
    if (text == nullptr) return false;
    return parse(text) == 0;
}

int XMLwrapper::checkFileInformation(const char* filename) {
    // Any current document, the constructor's included, is discarded; the result is -1 for an
    // unreadable file, 0 when no information block is found or parsed, and 1 when the pad flag was
    // read from it.
    clearStack();
    padEngineUsed = false;
    deleteTree();
    char* text = doloadfile(filename);
    if (text == nullptr) return -1;

    // A plain text search finds the block, so the first "<INFORMATION>" and the first
    // "</INFORMATION>" are taken even inside other content.
    char* start = std::strstr(text, "<INFORMATION>");
    char* end = std::strstr(text, "</INFORMATION>");
    if (start == nullptr || end == nullptr || start > end) {
        std::free(text);
        return 0;
    }
    // The text is cut just after the closing tag: "<a><INFORMATION>...</INFORMATION></a>" leaves
    // "<INFORMATION>...</INFORMATION>" from start.
    end[std::strlen("</INFORMATION>")] = '\0';
    // Only the information element itself is parsed: the text before it leaves the root
    // element open, which the parser refuses.
    tree = mxmlNewElement(MXML_NO_PARENT, "?xml");
    mxml_node_t* information = nullptr;
    if (mxmlLoadString(tree, start, MXML_OPAQUE_CALLBACK) != nullptr) {
        information = mxmlFindElement(tree, tree, "INFORMATION", nullptr, nullptr, MXML_DESCEND);
    }
    if (information == nullptr) {
        deleteTree();
        std::free(text);
        return 0;
    }
    // The stack was cleared above, so the block becomes the only entry and getParameter_Bool looks
    // among its children; exitBranch pops it again.
    push(information);
    padEngineUsed = getParameter_Bool("pad_engine_used", 0) != 0;
    exitBranch();
    // The object ends up holding no document, so a load must follow before reading.
    deleteTree();
    std::free(text);
    return 1;
}

void XMLwrapper::push(mxml_node_t* element) {
    // Index 0 is never used, so at most kStackSize - 1 = 99 entries fit; a further push is dropped
    // with a message.
    if (stackpos >= kStackSize - 1) {
        std::printf("BUG!: XMLwrapper::push() - full parentstack\n");
        return;
    }
    parentstack[++stackpos] = element;
}

mxml_node_t* XMLwrapper::pop() {
    // An empty stack returns the root and leaves stackpos at 0.
    if (stackpos <= 0) {
        std::printf("BUG!: XMLwrapper::pop() - empty parentstack\n");
        return root;
    }
    mxml_node_t* element = parentstack[stackpos];
    parentstack[stackpos] = nullptr;
    --stackpos;
    return element;
}

mxml_node_t* XMLwrapper::peek() {
    // With nothing pushed, lookups search under the root, or find nothing when it is null.
    if (stackpos <= 0) {
        std::printf("BUG!: XMLwrapper::peek() - empty parentstack\n");
        return root;
    }
    return parentstack[stackpos];
}

void XMLwrapper::clearStack() {
    // Both the index and the entries return to the empty state.
    for (auto& entry : parentstack) entry = nullptr;
    stackpos = 0;
}

int XMLwrapper::str2int(const char* text) {
    if (text == nullptr) return 0;
    // strtol reads the leading number: "12abc" gives 12, text with no number gives 0; the long
    // result is clamped into int range.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

float XMLwrapper::str2real(const char* text) {
    if (text == nullptr) return 0.0f;
    const double value = std::strtod(text, nullptr);
    // Out of the float range the value saturates instead of converting undefined.
    if (value > FLT_MAX) return HUGE_VALF;
    if (value < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(value);
}

mxml_node_t* XMLwrapper::lookup(const char* element, const char* attribute, const char* value) {
    mxml_node_t* parent = peek();
    // MXML_DESCEND_FIRST searches only the parent's direct children; a null attribute matches any
    // element of that name, and on a miss node becomes null.
    node = parent ? mxmlFindElement(parent, parent, element, attribute, value, MXML_DESCEND_FIRST) : nullptr;
    return node;
}

int XMLwrapper::traceNumber() {
    // Trace lines go to stdout, indented by one tab per entered branch.
    for (int i = 0; i < traceDepth; ++i) std::fputc('\t', stdout);
    return ++traceCounter;
}

bool XMLwrapper::enterBranch(const char* name) {
    if (name == nullptr) name = "";
    // On a miss nothing is pushed, so the caller must not call exitBranch for it.
    if (lookup(name, nullptr, nullptr) == nullptr) {
        const int n = traceNumber();
        std::printf("(%d) name: %s (not defined)\n", n, name);
        return false;
    }
    push(node);
    const int n = traceNumber();
    std::printf("(%d) name: %s\n", n, name);
    ++traceDepth;
    return true;
}

bool XMLwrapper::enterBranch(const char* name, int id) {
    if (name == nullptr) name = "";
    // The id is matched as the text int2str makes, so an attribute "07" does not match id 7.
    if (lookup(name, "id", int2str(id)) == nullptr) {
        const int n = traceNumber();
        std::printf("(%d) name: %s, id: %d, (not defined)\n", n, name, id);
        return false;
    }
    push(node);
    const int n = traceNumber();
    std::printf("(%d) name: %s, id: %d\n", n, name, id);
    ++traceDepth;
    return true;
}

void XMLwrapper::exitBranch() {
    // The trace depth never goes below 0, while pop reports an empty stack.
    if (traceDepth > 0) --traceDepth;
    pop();
}

int XMLwrapper::getBranchID(int min, int max) {
    // The id comes from the current node, so this is meant right after enterBranch; after a
    // getParameter call node is the parameter element.
    int id = node ? str2int(mxmlElementGetAttr(node, "id")) : 0;
    // Bounds 0 and 0 mean no clamping; otherwise id 20 with bounds 0..15 gives 15.
    if (min == 0 && max == 0) return id;
    if (id < min) id = min;
    if (id > max) id = max;
    return id;
}

int XMLwrapper::getParameter(const char* name, int defaultValue, int min, int max) {
    if (name == nullptr) name = "";
    if (lookup("par", "name", name) == nullptr) {
        const int n = traceNumber();
        std::printf("(%d) name: %s, default: %d, min: %d, max: %d, (not defined)\n", n, name, defaultValue, min, max);
        // A missing element or value returns the default unclamped.
        return defaultValue;
    }
    const char* text = mxmlElementGetAttr(node, "value");
    if (text == nullptr) {
        const int n = traceNumber();
        std::printf("(%d) name: %s, default: %d, min: %d, max: %d, (no value)\n", n, name, defaultValue, min, max);
        return defaultValue;
    }
    int value = str2int(text);
    // Out-of-range values are clamped: "300" with 0..127 gives 127.
    if (value < min) value = min;
    if (value > max) value = max;
    const int n = traceNumber();
    std::printf("(%d) name: %s, default: %d, min: %d, max: %d, value: %d\n", n, name, defaultValue, min, max, value);
    return value;
}

int XMLwrapper::getParameter_Int(const char* name, int defaultValue) {
    // Integer parameters read this way are limited to 0..127.
    return getParameter(name, defaultValue, 0, 127);
}

float XMLwrapper::getParameter_Real(const char* name, float defaultValue) {
    if (name == nullptr) name = "";
    const char* text = lookup("par_real", "name", name) ? mxmlElementGetAttr(node, "value") : nullptr;
    const float value = text ? str2real(text) : defaultValue;
    // A value that is not a number reads as missing.
    if (text == nullptr || std::isnan(value)) {
        const int n = traceNumber();
        std::printf("(%d) name: %s, default: %f\n", n, name, static_cast<double>(defaultValue));
        return defaultValue;
    }
    const int n = traceNumber();
    std::printf("(%d) name: %s, default: %f, value: %f\n", n, name, static_cast<double>(defaultValue),
                static_cast<double>(value));
    return value;
}

float XMLwrapper::getParameter_Real(const char* name, float defaultValue, float min, float max) {
    // The default is clamped too, and the inner call prints its own trace line first: default 5
    // with range 0..1 returns 1.
    float value = getParameter_Real(name, defaultValue);
    if (value < min) value = min;
    if (value > max) value = max;
    const int n = traceNumber();
    std::printf("(%d) name: %s, default: %f, min: %f, max: %f, value: %f\n", n, name ? name : "",
                static_cast<double>(defaultValue), static_cast<double>(min), static_cast<double>(max),
                static_cast<double>(value));
    return value;
}

int XMLwrapper::getParameter_Bool(const char* name, int defaultValue) {
    if (name == nullptr) name = "";
    if (lookup("par_bool", "name", name) == nullptr) {
        const int n = traceNumber();
        std::printf("(%d) name: %s, default: %d (not defined)\n", n, name, defaultValue);
        return defaultValue;
    }
    const char* text = mxmlElementGetAttr(node, "value");
    if (text == nullptr) {
        const int n = traceNumber();
        std::printf("(%d) name: %s, default: %d, value: (no value)\n", n, name, defaultValue);
        return defaultValue;
    }
    // Only a leading 'y' or 'Y' counts as true: "yes" gives 1, while "true" and "1" give 0.
    const int value = (text[0] == 'Y' || text[0] == 'y') ? 1 : 0;
    const int n = traceNumber();
    std::printf("(%d) name: %s, default: %d, value: %d\n", n, name, defaultValue, value);
    return value;
}

void XMLwrapper::getParameter_String(const char* name, char* buffer, int size) {
    if (name == nullptr) name = "";
    const bool usable = buffer != nullptr && size > 0;
    // The buffer is cleared first, so a miss leaves it empty.
    if (usable) std::memset(buffer, 0, static_cast<size_t>(size));
    const char* outcome = nullptr;
    if (lookup("string", "name", name) == nullptr) {
        outcome = "(not defined)";
    } else if (mxml_node_t* child = mxmlGetFirstChild(node); child == nullptr) {
        outcome = "(no child node)";
    } else if (mxmlGetType(child) != MXML_OPAQUE) {
        outcome = "(no opaque child type)";
    } else {
        const char* text = mxmlGetOpaque(child);
        // At most size - 1 bytes are copied and the last byte stays zero: size 4 with "abcdef"
        // gives "abc".
        if (usable && text) std::strncpy(buffer, text, static_cast<size_t>(size - 1));
        outcome = usable ? buffer : "";
    }
    const int n = traceNumber();
    std::printf("(%d) name: %s, param: %s\n", n, name, outcome);
}
