/*
 * Flattens a group's nested nodes into one list of parameters, depth first, in child order.
 */
#include "AudioToolbox/AUParameterGroup.h"

namespace {
void collect(const std::vector<std::shared_ptr<AUParameterNode>>& nodes, std::vector<std::shared_ptr<AUParameter>>& out) {
    for (const auto& node : nodes) {
        // A null node, or one that is neither a parameter nor a group, is skipped, since the casts
        // give null for it.
        if (auto parameter = std::dynamic_pointer_cast<AUParameter>(node))
            out.push_back(std::move(parameter));
        else if (auto group = std::dynamic_pointer_cast<AUParameterGroup>(node))
            collect(group->children(), out);
    }
}
}  // namespace

AUParameterGroup::AUParameterGroup(std::string identifier, std::string name,
                                   std::vector<std::shared_ptr<AUParameterNode>> children)
    : AUParameterNode(std::move(identifier), std::move(name)), children_(std::move(children)) {}

// For children p1, group{p2, p3}, p4 the list is p1, p2, p3, p4.
std::vector<std::shared_ptr<AUParameter>> AUParameterGroup::allParameters() const {
    std::vector<std::shared_ptr<AUParameter>> out;
    collect(children_, out);
    return out;
}
