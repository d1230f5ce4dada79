// Reader and writer of the engine's XML documents (root "Harvane-data"), branch by branch,
// over a Mini-XML tree; files are read plain or gzip-compressed and written as plain text.
#pragma once

#include <mxml.h>

// Whitespace rule of the serialised documents: a line feed before every tag, except before the
// XML declaration (which opens the first line) and before the closing tag of a "string".
const char* XMLwrapper_whitespace_callback(mxml_node_t* node, int where);

class XMLwrapper {
public:
    XMLwrapper();
    ~XMLwrapper();
    XMLwrapper(const XMLwrapper&) = delete;
    XMLwrapper& operator=(const XMLwrapper&) = delete;

    // Writing, at the current node.
    void beginBranch(const char* name);
    void beginBranch(const char* name, int id);
    void endBranch();
    void addParameter_Int(const char* name, int value);
    void addParameter_Real(const char* name, float value);
    void addParameter_Bool(const char* name, int value);
    void addParameter_String(const char* name, const char* text);
    // The serialised document in a malloc'd text the caller frees; null without a tree.
    char* getXMLdata();
    int saveXMLfile(const char* filename);
    int dosavefile(const char* filename, int compression, const char* text);

    // Reading.
    int loadXMLfile(const char* filename);
    bool putXMLdata(const char* text);
    int checkFileInformation(const char* filename);
    bool enterBranch(const char* name);
    bool enterBranch(const char* name, int id);
    void exitBranch();
    int getBranchID(int min, int max);
    int getParameter(const char* name, int defaultValue, int min, int max);
    int getParameter_Int(const char* name, int defaultValue);
    float getParameter_Real(const char* name, float defaultValue);
    float getParameter_Real(const char* name, float defaultValue, float min, float max);
    int getParameter_Bool(const char* name, int defaultValue);
    void getParameter_String(const char* name, char* buffer, int size);

    // Helpers: bare elements under the current node, number formatting into the scratch text
    // (valid until the next call), conversions, the parent stack and raw file reading.
    mxml_node_t* addparams0(const char* name);
    mxml_node_t* addparams1(const char* name, const char* attribute, const char* value);
    mxml_node_t* addparams2(const char* name, const char* attribute1, const char* value1,
                            const char* attribute2, const char* value2);
    const char* int2str(int value);
    const char* real2str(float value);
    int str2int(const char* text);
    float str2real(const char* text);
    void push(mxml_node_t* element);
    mxml_node_t* pop();
    mxml_node_t* peek();
    // The file's content as a malloc'd, zero-terminated text, or null.
    char* doloadfile(const char* filename);

    // The document's top node (a container of the top-level nodes), its root and current node.
    mxml_node_t* getTree() const { return tree; }
    mxml_node_t* getRoot() const { return root; }
    mxml_node_t* getNode() const { return node; }
    bool getPadEngineUsed() const { return padEngineUsed; }

    // When set, writers may leave out branches that hold only defaults.
    bool minimal;

    struct {
        int Major;
        int Minor;
    } version;

    // Parent-stack capacity; index 0 is never used.
    static constexpr int kStackSize = 100;

private:
    void clearStack();
    // Replaces the tree by the parsed text; 0, -2 (no parse) or -3 (no "Harvane-data").
    int parse(const char* text);
    void deleteTree();
    // Looks up a direct child of the enclosing branch; it becomes the current node.
    mxml_node_t* lookup(const char* element, const char* attribute, const char* value);
    // Starts a trace line: tabs for the depth and the raised running number.
    int traceNumber();

    bool padEngineUsed;
    mxml_node_t* tree;
    mxml_node_t* root;
    mxml_node_t* node;
    mxml_node_t* info;
    char scratch[50];
    mxml_node_t* parentstack[kStackSize];
    int stackpos;
    int traceDepth;
    int traceCounter;
};
