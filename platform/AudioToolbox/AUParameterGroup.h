// A named group of parameter nodes, in a fixed order.
#pragma once

#include <memory>
#include <vector>

#include "AudioToolbox/AUParameter.h"

class AUParameterGroup : public AUParameterNode {
public:
    AUParameterGroup(std::string identifier, std::string name, std::vector<std::shared_ptr<AUParameterNode>> children);

    const std::vector<std::shared_ptr<AUParameterNode>>& children() const { return children_; }
    // Every parameter of the group and of its nested groups, in tree order.
    std::vector<std::shared_ptr<AUParameter>> allParameters() const;

private:
    std::vector<std::shared_ptr<AUParameterNode>> children_;
};
