/*
 * Draws the quads of many particle systems with a single command from one shared texture atlas.
 * Each child has a contiguous run of quads there, starting at its atlas index and as long as its
 * total particle count, and the runs follow the child list, which is kept in ascending z-order.
 * Adding, removing and reordering therefore change the list and the quad memory together and then
 * renumber the runs. Visiting the node does not visit its children; it submits the atlas as a
 * whole.
 */
#include "effects/ParticleBatchNode.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/base/Log.h"
#include "core/base/StringFormat.h"
#include "core/frame/Director.h"
#include "effects/ParticleSystemQuad.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

namespace mica {

namespace {

// Together these two form the blend pair that setTexture looks for before it switches to the
// non-premultiplied function.
constexpr uint32_t kGLOne = 1;
constexpr uint32_t kGLOneMinusSrcAlpha = 771;
constexpr size_t kQuadSize = sizeof(V3F_C4B_T2F_Quad);

} // namespace

ParticleBatchNode* ParticleBatchNode::createWithTexture(Texture2D* texture, int capacity)
{
    auto* node = new (std::nothrow) ParticleBatchNode();
    if (!node)
        return nullptr;
    node->initWithTexture(texture, capacity);
    // The caller gets an autoreleased node and has to retain it or give it a parent to keep it.
    node->autorelease();
    return node;
}

ParticleBatchNode* ParticleBatchNode::create(const std::string& imageFile, int capacity)
{
    auto* node = new (std::nothrow) ParticleBatchNode();
    if (!node)
        return nullptr;
    node->initWithFile(imageFile, capacity);
    node->autorelease();
    return node;
}

ParticleBatchNode::~ParticleBatchNode()
{
    // Systems that something else still holds would keep writing into the atlas freed below.
    for (Node* child : children())
        static_cast<ParticleSystem*>(child)->setBatchNode(nullptr);
    if (m_textureAtlas)
        m_textureAtlas->release();
}

bool ParticleBatchNode::initWithTexture(Texture2D* texture, int capacity)
{
    // A negative capacity counts as 0; insertChild grows the atlas once systems need more room.
    capacity = std::max(capacity, 0);
    // The quads are made up front: a capacity past what one system may hold is held to that.
    if (capacity > ParticleSystem::maxParticles()) {
        log("ParticleBatchNode: a capacity of %d quads is more than %d (setting \"%s\"), held to it", capacity,
            ParticleSystem::maxParticles(), ParticleSystem::kMaxParticlesSetting);
        capacity = ParticleSystem::maxParticles();
    }
    // A repeated init replaces the atlas, so the reference held from the earlier one is dropped
    // first.
    if (m_textureAtlas)
        m_textureAtlas->release();
    m_textureAtlas = new (std::nothrow) TextureAtlas();
    if (!m_textureAtlas)
        return false;
    m_textureAtlas->initWithTexture(texture, capacity);
    children().reserve(capacity);
    // Only a starting value: the first system added to an empty batch replaces it with its own
    // blend function.
    m_blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

bool ParticleBatchNode::initWithFile(const std::string& fileImage, int capacity)
{
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(fileImage);
    return initWithTexture(texture, capacity);
}

// ---------------------------------------------------------------------------------------------
// Children

void ParticleBatchNode::addChild(Node* child, int zOrder, int tag)
{
    // The static_cast calls in the rest of the class rely on this check. The cast also gives null
    // for a null child, which is ignored without a log line.
    auto* system = dynamic_cast<ParticleSystemQuad*>(child);
    if (!system) {
        if (child)
            log("ParticleBatchNode: addChild: %s is not a quad particle system", child->getDescription().c_str());
        return;
    }
    addChildByTagOrName(system, zOrder, tag, "", true);
}

void ParticleBatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    auto* system = dynamic_cast<ParticleSystemQuad*>(child);
    if (!system) {
        if (child)
            log("ParticleBatchNode: addChild: %s is not a quad particle system", child->getDescription().c_str());
        return;
    }
    // The tag 0 is not used: with setTag false the child is handed to Node under its name.
    addChildByTagOrName(system, zOrder, 0, name, false);
}

// The child is first linked into the list, then insertChild opens its run in the atlas, and
// setBatchNode comes last, so a system that is refused on the way is not pointed at this batch.
void ParticleBatchNode::addChildByTagOrName(ParticleSystem* child, int zOrder, int tag, const std::string& name,
                                            bool setTag)
{
    if (child->getParent() != nullptr) {
        Node::addChild(child, zOrder, tag); // refuses it with its log line
        return;
    }
    if (!m_textureAtlas)
        return;
    // Room first: a child whose quads the atlas cannot hold is refused before anything changes.
    const ssize_t needed = m_textureAtlas->getTotalQuads() + child->getTotalParticles();
    // With 90 quads in use, a capacity of 100 and a system of 30 particles, 120 quads are needed,
    // and the probe asks for the size of 120 quads plus 720 indices.
    if (needed > m_textureAtlas->getCapacity()) {
        // The atlas empties itself when a resize fails, so make sure the memory is there first.
        void* probe = std::malloc(static_cast<size_t>(needed) * (kQuadSize + 6 * sizeof(unsigned short)));
        if (!probe) {
            log("ParticleBatchNode: addChild: no memory for %ld quads, %s refused", static_cast<long>(needed),
                child->getDescription().c_str());
            return;
        }
        std::free(probe);
    }

    // One draw command has one blend function, so the first system decides it for the batch and
    // later ones leave it alone.
    if (children().empty())
        setBlendFunc(child->getBlendFunc());

    // Finds the first child with a greater z-order. Among z-orders 0, 1, 1, 3 a new child with 1
    // gets position 3; if none is greater it stays at the end.
    ssize_t position = children().size();
    for (ssize_t i = 0; i < children().size(); ++i) {
        if (children().at(i)->getLocalZOrder() > zOrder) {
            position = i;
            break;
        }
    }

    if (setTag)
        Node::addChild(child, zOrder, tag);
    else
        Node::addChild(child, zOrder, name);
    // Had Node not attached the child, the rotation below would move some other child.
    if (child->getParent() != this)
        return;
    // Node appends; the list stays in ascending z-order, an equal z-order after the others.
    std::rotate(children().begin() + position, children().end() - 1, children().end());
    m_reorderChildDirty = false;

    // The new run starts where the previous child's run ends: a neighbour at atlas index 40 with
    // 25 particles gives 65.
    const int atlasIndex = position == 0 ? 0
                                         : static_cast<ParticleSystem*>(children().at(position - 1))->getAtlasIndex() +
                                               static_cast<ParticleSystem*>(children().at(position - 1))->getTotalParticles();
    if (!insertChild(child, atlasIndex)) {
        Node::removeChild(child, true);
        updateAllAtlasIndexes();
        return;
    }
    child->setBatchNode(this);
}

// Opens a gap of the system's particle count at the index. The system must already stand at the
// matching place in the child list, because the closing renumbering works from that list alone.
bool ParticleBatchNode::insertChild(ParticleSystem* system, int index)
{
    // Scripts reach this too: an index outside the quads in use would move memory past them.
    if (!system || !m_textureAtlas || index < 0 || index > m_textureAtlas->getTotalQuads()) {
        log("ParticleBatchNode: insertChild: index %d outside the %ld quads in use", index,
            static_cast<long>(m_textureAtlas ? m_textureAtlas->getTotalQuads() : 0));
        return false;
    }
    const ssize_t total = system->getTotalParticles();
    system->setAtlasIndex(index);

    const ssize_t needed = m_textureAtlas->getTotalQuads() + total;
    if (needed > m_textureAtlas->getCapacity()) {
        if (!m_textureAtlas->resizeCapacity(needed)) {
            // The atlas is empty now: no child may keep writing into it.
            log("ParticleBatchNode: couldn't grow the atlas to %ld quads", static_cast<long>(needed));
            removeAllChildrenWithCleanup(true);
            return false;
        }
        // Clears the slots gained at the end: growing from 90 quads to a capacity of 120 for 30
        // particles clears 90 to 119.
        m_textureAtlas->fillWithEmptyQuadsFromIndex(m_textureAtlas->getCapacity() - total, total);
    }
    // Has to run before the total is raised, while it still counts the old quads. With 90 in use,
    // index 40 and 30 new particles, quads 40 to 89 move to 70 to 119. An insert at the very end
    // has nothing to shift.
    if (index < m_textureAtlas->getTotalQuads())
        m_textureAtlas->moveQuadsFromIndex(index, index + total);
    m_textureAtlas->increaseTotalQuadsWith(total);
    updateAllAtlasIndexes();
    return true;
}

// Numbers the runs as a running sum: systems of 10, 20 and 5 particles start at 0, 10 and 30.
// Quads are not moved here, so callers must bring the memory into the same order.
void ParticleBatchNode::updateAllAtlasIndexes()
{
    int index = 0;
    for (Node* child : children()) {
        auto* system = static_cast<ParticleSystem*>(child);
        system->setAtlasIndex(index);
        index += system->getTotalParticles();
    }
}

void ParticleBatchNode::removeChild(Node* child, bool cleanup)
{
    if (!child || child->getParent() != this || !m_textureAtlas)
        return;
    auto* system = static_cast<ParticleSystem*>(child);
    const ssize_t total = system->getTotalParticles();
    // The quads are cut out first, while the system's atlas index still describes its run.
    m_textureAtlas->removeQuadsAtIndex(system->getAtlasIndex(), total);
    m_textureAtlas->fillWithEmptyQuadsFromIndex(m_textureAtlas->getTotalQuads(), total);
    // Comes before Node::removeChild, which may drop the last reference to the system.
    system->setBatchNode(nullptr);
    Node::removeChild(child, cleanup);
    updateAllAtlasIndexes();
}

// The index is a place in the child list, not a quad index; one out of range is ignored.
void ParticleBatchNode::removeChildAtIndex(int index, bool doCleanup)
{
    if (index < 0 || index >= children().size())
        return;
    removeChild(children().at(index), doCleanup);
}

void ParticleBatchNode::removeAllChildrenWithCleanup(bool doCleanup)
{
    // Done while the list still holds the systems, since removing them may free them.
    for (Node* child : children())
        static_cast<ParticleSystem*>(child)->setBatchNode(nullptr);
    Node::removeAllChildrenWithCleanup(doCleanup);
    if (m_textureAtlas)
        m_textureAtlas->removeAllQuads();
}

void ParticleBatchNode::reorderChild(Node* child, int zOrder)
{
    if (!child || zOrder == child->getLocalZOrder())
        return;
    if (child->getParent() != this)
        return;
    auto* system = static_cast<ParticleSystem*>(child);

    if (!children().empty()) {
        const ssize_t oldPosition = children().getIndex(child);
        ssize_t newPosition = children().size();
        for (ssize_t i = 0; i < children().size(); ++i) {
            if (children().at(i)->getLocalZOrder() > zOrder) {
                newPosition = i;
                break;
            }
        }
        // The search ran with the child still in the list, so moving it towards the end takes one
        // off. With z-orders 0, 1, 2, changing the first to 1 finds position 2, which becomes 1.
        if (oldPosition < newPosition)
            --newPosition;
        if (oldPosition != newPosition) {
            // A rotation keeps the one reference the list holds.
            if (oldPosition < newPosition)
                std::rotate(children().begin() + oldPosition, children().begin() + oldPosition + 1,
                            children().begin() + newPosition + 1);
            else
                std::rotate(children().begin() + newPosition, children().begin() + oldPosition,
                            children().begin() + oldPosition + 1);
            // Read before the renumbering overwrites it; the move below needs both the old and the
            // new start of the run.
            const int oldAtlasIndex = system->getAtlasIndex();
            updateAllAtlasIndexes();
            if (system->getTotalParticles() > 0)
                m_textureAtlas->moveQuadsFromIndex(oldAtlasIndex, system->getTotalParticles(),
                                                   system->getAtlasIndex());
            system->updateWithNoTime();
        }
    }
    // Stored even when the child keeps its place, so that later searches compare against the new
    // value.
    child->setLocalZOrder(zOrder);
}

// Puts all four corners on one point, so the quad covers no area. The index counts from the start
// of the atlas, not from a system's own run.
void ParticleBatchNode::disableParticle(int particleIndex)
{
    if (!m_textureAtlas || particleIndex < 0 || particleIndex >= m_textureAtlas->getCapacity())
        return;
    V3F_C4B_T2F_Quad& quad = m_textureAtlas->getQuads()[particleIndex];
    quad.br.vertices.x = quad.br.vertices.y = 0;
    quad.tr.vertices.x = quad.tr.vertices.y = 0;
    quad.tl.vertices.x = quad.tl.vertices.y = 0;
    quad.bl.vertices.x = quad.bl.vertices.y = 0;
}

// ---------------------------------------------------------------------------------------------
// Texture and drawing

Texture2D* ParticleBatchNode::getTexture() const
{
    return m_textureAtlas ? m_textureAtlas->getTexture() : nullptr;
}

void ParticleBatchNode::setTexture(Texture2D* texture)
{
    if (!m_textureAtlas)
        return;
    m_textureAtlas->setTexture(texture);
    // Only the premultiplied pair is switched; any other blend function stays as it was set.
    if (texture && !texture->hasPremultipliedAlpha() && m_blendFunc.src == kGLOne &&
        m_blendFunc.dst == kGLOneMinusSrcAlpha)
        m_blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
}

// The batch holds one reference to its current atlas. Null is accepted, and draw then submits
// nothing.
void ParticleBatchNode::setTextureAtlas(TextureAtlas* atlas)
{
    if (atlas == m_textureAtlas)
        return;
    if (atlas)
        atlas->retain();
    if (m_textureAtlas)
        m_textureAtlas->release();
    m_textureAtlas = atlas;
}

void ParticleBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!m_visible || !isVisitableByVisitingCamera())
        return;
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    // Push and pop stay paired around draw, so the caller's matrix is back on top afterwards.
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, m_modelViewTransform);
    draw(renderer, m_modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void ParticleBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    // Without a texture there is no texture name to draw the quads with.
    if (!m_textureAtlas || m_textureAtlas->getTotalQuads() == 0 || !m_textureAtlas->getTexture())
        return;
    // The command is a member because the renderer is given its address, not a temporary.
    m_batchCommand.init(m_globalZOrder, getGLProgram(), m_blendFunc, m_textureAtlas, transform);
    renderer->addCommand(&m_batchCommand);
}

std::string ParticleBatchNode::getDescription() const
{
    return StringUtils::format("<ParticleBatchNode | Tag = %d>", m_tag);
}

} // namespace mica
