#pragma once

#include <memory>
#include <string>
#include <vector>

#include "renderer/GroupCommand.h"
#include "scene/Node.h"

namespace studio {

/// A container that draws each run of consecutive armature children inside one render group.
class BatchNode : public mica::Node {
public:
    static BatchNode* create();
    ~BatchNode() override;

    bool init() override;
    using mica::Node::addChild;
    void addChild(mica::Node* child, int zOrder, int tag) override;
    void addChild(mica::Node* child, int zOrder, const std::string& name) override;
    void removeChild(mica::Node* child, bool cleanup) override;
    using mica::Node::visit;
    void visit(mica::Renderer* renderer, const mica::Mat4& parentTransform, uint32_t parentFlags) override;
    using mica::Node::draw;
    void draw(mica::Renderer* renderer, const mica::Mat4& transform, uint32_t flags) override;

protected:
    BatchNode() = default;
    void armatureAdded(mica::Node* child);

    // One command per run of armatures in a frame: a command queued twice would stand for one
    // queue twice, drawing every run at every place.
    std::vector<std::unique_ptr<mica::GroupCommand>> m_groupCommands;
};

} // namespace studio
