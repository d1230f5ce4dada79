// A node of a parameter tree: a parameter or a group, with an identifier and a display name.
#pragma once

#include <memory>
#include <string>

class AUParameterNode {
public:
    virtual ~AUParameterNode() = default;
    AUParameterNode(const AUParameterNode&) = delete;
    AUParameterNode& operator=(const AUParameterNode&) = delete;

    const std::string& identifier() const { return identifier_; }
    const std::string& displayName() const { return displayName_; }
    // The identifiers from the top group down to this node, joined by "."; the tree itself
    // adds none, so a group at the top of a tree gives its own identifier alone.
    std::string keyPath() const {
        std::string path = identifier_;
        for (auto parent = parent_.lock(); parent; parent = parent->parent_.lock())
            path = parent->identifier_ + "." + path;
        return path;
    }

protected:
    AUParameterNode(std::string identifier, std::string displayName)
        : identifier_(std::move(identifier)), displayName_(std::move(displayName)) {}

private:
    friend class AUParameterTree;

    std::string identifier_;
    std::string displayName_;
    // The group made by AUParameterTree::createGroup() that holds this node, if any.
    std::weak_ptr<AUParameterNode> parent_;
};
