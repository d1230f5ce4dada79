// Base of the preset-folder tree nodes: a process-unique id, the row flags and the row depth.
// Nodes belong to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class FileBase {
public:
    static std::shared_ptr<FileBase> make() { return std::shared_ptr<FileBase>(new FileBase()); }
    virtual ~FileBase() = default;
    FileBase(const FileBase&) = delete;
    FileBase& operator=(const FileBase&) = delete;

    bool _remote = false;    // spare; only the dump shows it
    bool _expanded = false;  // a folder's children are shown as rows
    bool _selected = false;  // spare; only the dump shows it
    int64_t _indent = 0;     // row depth: 0 for the listed folder and its direct entries

    int64_t getID() const { return _id; }
    std::string getIDFormatted() const { return std::to_string(_id); }

    // Prints the base line of the node dump.
    virtual void dumpout() const;

    // "<File: id 3>": the generic description the dumps show for a node.
    std::string description() const;

protected:
    FileBase();
    virtual std::string_view className() const { return "FileBase"; }

private:
    int64_t _id = -1;
    // One counter for the process, shared by every node class; never reset.
    static inline std::atomic<int64_t> count{0};
};

// Writes one line and its line break to standard output in a single write, on the calling
// thread: the tree's found-lines, messages and dumps bypass the main-queue logging.
void printFileTreeLine(std::string_view line);

// `depth` tabs; none for a depth of zero or below.
std::string fileTreeIndent(int64_t depth);
