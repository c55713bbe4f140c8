/*
 * Draws child armatures in render groups, one for each unbroken run of them, while other children
 * are visited outside any group. Adding an armature links it to this node and makes sure the pool
 * holds a command; visit then sorts the children and calls draw, which takes commands from that
 * pool in run order.
 */
#include "editor-support/studio/armature/BatchNode.h"

#include <new>

#include "core/frame/Director.h"
#include "editor-support/studio/armature/Armature.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"

namespace studio {

BatchNode* BatchNode::create()
{
    auto* node = new (std::nothrow) BatchNode();
    if (node == nullptr)
        return nullptr;
    if (!node->init()) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

BatchNode::~BatchNode() = default;

bool BatchNode::init()
{
    const bool initialised = Node::init();
    setGLProgramState(mica::GLProgramState::getOrCreateWithGLProgramName(mica::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return initialised;
}

void BatchNode::addChild(mica::Node* child, int zOrder, int tag)
{
    Node::addChild(child, zOrder, tag);
    armatureAdded(child);
}

void BatchNode::addChild(mica::Node* child, int zOrder, const std::string& name)
{
    Node::addChild(child, zOrder, name);
    armatureAdded(child);
}

// Called after the base class has added the child, so the parent check passes over a child that
// did not end up under this node.
void BatchNode::armatureAdded(mica::Node* child)
{
    auto* armature = dynamic_cast<Armature*>(child);
    if (armature == nullptr || armature->getParent() != this)
        return;
    armature->setBatchNode(this);
    if (m_groupCommands.empty())
        m_groupCommands.push_back(std::make_unique<mica::GroupCommand>());
}

void BatchNode::removeChild(mica::Node* child, bool cleanup)
{
    // The link is cleared before the removal, which may drop the last reference to the armature.
    if (auto* armature = dynamic_cast<Armature*>(child))
        armature->setBatchNode(nullptr);
    Node::removeChild(child, cleanup);
}

void BatchNode::visit(mica::Renderer* renderer, const mica::Mat4& parentTransform, uint32_t parentFlags)
{
    if (!m_visible || !isVisitableByVisitingCamera())
        return;
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    mica::Director* director = mica::Director::getInstance();
    director->beginNodeModelView(&m_modelViewTransform);
    // Runs are made of neighbours in the sorted list, so this must come before draw.
    sortAllChildren();
    draw(renderer, m_modelViewTransform, flags);
    director->endNodeModelView();
}

// With children armature, armature, sprite, armature, the first two share command 0, the sprite
// closes that group, and the last armature opens command 1. The count restarts at 0 on each call,
// so the pool grows only when a draw has more runs than any before it.
void BatchNode::draw(mica::Renderer* renderer, const mica::Mat4& /*transform*/, uint32_t flags)
{
    bool pushed = false;
    size_t runs = 0;
    const mica::Vector<mica::Node*>& list = getChildren();
    for (long i = 0; i < list.size(); ++i) {
        mica::Node* child = list.at(i);
        if (child == nullptr)
            continue;
        if (dynamic_cast<Armature*>(child) && !m_groupCommands.empty()) {
            if (!pushed) {
                if (runs == m_groupCommands.size())
                    m_groupCommands.push_back(std::make_unique<mica::GroupCommand>());
                mica::GroupCommand* group = m_groupCommands[runs++].get();
                group->init(getGlobalZOrder());
                // Queued before its own group is pushed, so that the command lands in the
                // enclosing queue and not in the one it stands for.
                renderer->addCommand(group);
                renderer->pushGroup(group->getRenderQueueID());
                pushed = true;
            }
        } else if (pushed) {
            renderer->popGroup();
            pushed = false;
        }
        child->visit(renderer, m_modelViewTransform, flags);
    }
    // A run that reaches the end of the list has no later child to close it.
    if (pushed)
        renderer->popGroup();
}

} // namespace studio
