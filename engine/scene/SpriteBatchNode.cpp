/*
 * Draws a tree of sprites with one batch command by keeping their quads together in one texture
 * atlas. addChild passes an accepted sprite to appendChild and appendTree, which put its subtree
 * at the end of both m_descendants and the atlas and only mark the order dirty. The next visit
 * sorts the children, lets updateAtlasIndex move quads and list entries into drawing order, and
 * calls draw, which has the sprites refresh their quads before the command is queued. For sprites
 * added this way, a sprite's atlas index is also its position in m_descendants, so code that moves
 * one must move the other. Both sprite lists hold plain pointers, so a sprite has to be unlinked
 * before it can be freed.
 */
#include "scene/SpriteBatchNode.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "core/base/Log.h"
#include "core/base/StringFormat.h"
#include "core/frame/Director.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/Sprite.h"
#include "scene/detail/TextureLoading.h"

namespace mica {

SpriteBatchNode* SpriteBatchNode::create(const std::string& fileImage, ssize_t capacity)
{
    auto* batchNode = new (std::nothrow) SpriteBatchNode();
    if (batchNode && batchNode->initWithFile(fileImage, capacity)) {
        batchNode->autorelease();
        return batchNode;
    }
    // Covers both a failed allocation, where deleting null does nothing, and a failed init. The
    // node is not yet autoreleased at this point, so deleting it directly cannot release it twice.
    delete batchNode;
    return nullptr;
}

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, ssize_t capacity)
{
    auto* batchNode = new (std::nothrow) SpriteBatchNode();
    if (batchNode && batchNode->initWithTexture(texture, capacity)) {
        batchNode->autorelease();
        return batchNode;
    }
    delete batchNode;
    return nullptr;
}

SpriteBatchNode::~SpriteBatchNode()
{
    // Sprites that something else still holds (linked here by a script too) would keep pointing
    // at this node and at the atlas freed below.
    for (Sprite* sprite : m_descendants)
        sprite->setBatchNode(nullptr);
    // Takes the back element anew on each pass instead of iterating, because setBatchNode shrinks
    // this vector through unlinkSprite. The check on the back element makes every pass remove
    // something, so the loop ends.
    while (!m_linkedSprites.empty()) {
        Sprite* sprite = m_linkedSprites.back();
        sprite->setBatchNode(nullptr);
        // Unlinked by setBatchNode; a subclass that does not reach it is unlinked here.
        if (!m_linkedSprites.empty() && m_linkedSprites.back() == sprite) {
            m_linkedSprites.pop_back();
            sprite->m_batchNode = nullptr;
            sprite->m_textureAtlas = nullptr;
        }
    }
    if (m_textureAtlas)
        m_textureAtlas->release();
}

bool SpriteBatchNode::init()
{
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture)
        return false;
    texture->autorelease();
    // The 0 is not an empty atlas: initWithTexture turns it into DEFAULT_CAPACITY, 29 quads.
    return initWithTexture(texture, 0);
}

bool SpriteBatchNode::initWithFile(const std::string& fileImage, ssize_t capacity)
{
    Texture2D* texture = detail::addImage(fileImage);
    if (!texture) {
        log("SpriteBatchNode: couldn't load \"%s\"", fileImage.c_str());
        return false;
    }
    return initWithTexture(texture, capacity);
}

bool SpriteBatchNode::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    m_blendFunc = texture && texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                              : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    if (capacity <= 0)
        capacity = DEFAULT_CAPACITY;
    if (m_textureAtlas)
        m_textureAtlas->release();
    m_textureAtlas = new (std::nothrow) TextureAtlas();
    if (!m_textureAtlas)
        return false;
    // The cap is set before the atlas is initialised, so the requested capacity is already
    // measured against it.
    m_textureAtlas->setMaxQuads(m_maxQuads);
    // A node that is initialised again gets a new atlas, and with it one new log line for a full
    // one.
    m_atlasFullLogged = false;
    // A refused capacity leaves no node: one that held an empty atlas would drop every sprite.
    if (!m_textureAtlas->initWithTexture(texture, capacity))
        return false;

    // Has to come after the atlas is initialised, since updateBlendFunc reads the texture through
    // the atlas.
    updateBlendFunc();

    children().reserve(capacity);
    m_descendants.reserve(static_cast<size_t>(capacity));

    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

void SpriteBatchNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    if (textureAtlas == m_textureAtlas)
        return;
    // Retaining the new atlas before releasing the old one keeps it alive even if the old one's
    // end drops other references to it.
    if (textureAtlas)
        textureAtlas->retain();
    if (m_textureAtlas)
        m_textureAtlas->release();
    m_textureAtlas = textureAtlas;
}

Texture2D* SpriteBatchNode::getTexture() const
{
    return m_textureAtlas ? m_textureAtlas->getTexture() : nullptr;
}

void SpriteBatchNode::setTexture(Texture2D* texture)
{
    if (!m_textureAtlas)
        return;
    m_textureAtlas->setTexture(texture);
    // Picks the blend function again from the new texture, so one set earlier with setBlendFunc is
    // lost. Callers that want their own must set it after the texture.
    updateBlendFunc();
}

void SpriteBatchNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    const bool premultiplied = texture && texture->hasPremultipliedAlpha();
    m_blendFunc = premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    // Premultiplied colours already contain alpha, so opacity has to scale their RGB as well.
    // Without a texture the node counts as not premultiplied.
    setOpacityModifyRGB(premultiplied);
}

std::string SpriteBatchNode::getDescription() const
{
    return StringUtils::format("<SpriteBatchNode | tag = %d>", m_tag);
}

// ---------------------------------------------------------------------------------------------
// Children

void SpriteBatchNode::addChild(Node* child, int zOrder, int tag)
{
    // A null child gets past the sprite check and is left to Node::addChild; the null sprite then
    // keeps appendChild from running. A sprite with a plain node anywhere beneath it is refused
    // whole, before the tree changes.
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (child && !holdsOnlySprites(child)) {
        log("SpriteBatchNode: addChild: children must be sprites, as must theirs");
        return;
    }
    Node::addChild(child, zOrder, tag);
    // Only what the tree took: the batch node does not hold its descendants.
    if (sprite && child->getParent() == this)
        appendChild(sprite);
}

void SpriteBatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (child && !holdsOnlySprites(child)) {
        log("SpriteBatchNode: addChild: children must be sprites, as must theirs");
        return;
    }
    Node::addChild(child, zOrder, name);
    // Only what the tree took: the batch node does not hold its descendants.
    if (sprite && child->getParent() == this)
        appendChild(sprite);
}

void SpriteBatchNode::reorderChild(Node* child, int zOrder)
{
    // With an unchanged z order nothing is called, so the child keeps its place among siblings of
    // equal z.
    if (!child || zOrder == child->getLocalZOrder())
        return;
    Node::reorderChild(child, zOrder);
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup)
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite)
        return;
    // The quads go first, while the tree still holds the sprite: Node::removeChild may drop the
    // last reference. A sprite that has no quad here is only logged by this call and still leaves
    // the tree.
    removeSpriteFromAtlas(sprite);
    Node::removeChild(sprite, cleanup);
}

void SpriteBatchNode::removeChildAtIndex(ssize_t index, bool doCleanup)
{
    if (index < 0 || index >= children().size())
        return;
    removeChild(children().at(index), doCleanup);
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup)
{
    // Unlinks every descendant before the tree lets go of the children, because the plain pointers
    // in m_descendants may dangle after that.
    for (Sprite* sprite : m_descendants)
        sprite->setBatchNode(nullptr);
    Node::removeAllChildrenWithCleanup(cleanup);
    m_descendants.clear();
    if (m_textureAtlas)
        m_textureAtlas->removeAllQuads();
}

// ---------------------------------------------------------------------------------------------
// Atlas order

void SpriteBatchNode::increaseAtlasCapacity() { growAtlas(); }

bool SpriteBatchNode::growAtlas()
{
    if (!m_textureAtlas)
        return false;
    // The last step stops at the cap exactly; past it the node says so once, not per sprite.
    const ssize_t capacity = m_textureAtlas->getCapacity();
    const ssize_t limit = m_textureAtlas->getMaxQuads();
    // Grows by about a third and by at least one quad: 29 gives (116 + 4) / 3 = 40, and 0 gives 1.
    // With a limit of 50, 40 goes to 50 rather than 54; at 50 the result no longer exceeds the
    // capacity and growth is refused.
    const ssize_t quantity = std::min((capacity * 4 + 4) / 3, limit);
    if (quantity > capacity && m_textureAtlas->resizeCapacity(quantity))
        return true;
    if (!m_atlasFullLogged) {
        m_atlasFullLogged = true;
        if (quantity <= capacity)
            log("SpriteBatchNode: the atlas holds its most, %ld quads (setting \"%s\"): further sprites are not drawn",
                static_cast<long>(capacity), TextureAtlas::kMaxQuadsSetting);
        else
            log("SpriteBatchNode: couldn't grow the atlas to %ld quads", static_cast<long>(quantity));
    }
    return false;
}

bool SpriteBatchNode::holdsOnlySprites(const Node* node)
{
    // A null node fails the cast too, so the answer for null is false.
    if (!dynamic_cast<const Sprite*>(node))
        return false;
    for (const Node* child : node->getChildren()) {
        if (!holdsOnlySprites(child))
            return false;
    }
    return true;
}

bool SpriteBatchNode::isInTree(const Sprite* sprite) const
{
    const Node* node = sprite;
    // Climbs until the parent is this node. Every ancestor on the way must be a sprite; running
    // past the root gives null, which fails the cast and returns false.
    while (node && node->getParent() != this) {
        node = node->getParent();
        if (!dynamic_cast<const Sprite*>(node))
            return false;
    }
    return node != nullptr;
}

void SpriteBatchNode::linkSprite(Sprite* sprite)
{
    // Remembers the position so that unlinkSprite can usually find the sprite without a search.
    sprite->m_batchLinkSlot = m_linkedSprites.size();
    m_linkedSprites.push_back(sprite);
}

void SpriteBatchNode::unlinkSprite(Sprite* sprite)
{
    size_t slot = sprite->m_batchLinkSlot;
    // The stored slot is only a hint and is checked against the list. If it does not match, the
    // list is searched, and a sprite that is not listed changes nothing.
    if (slot >= m_linkedSprites.size() || m_linkedSprites[slot] != sprite) {
        const auto it = std::find(m_linkedSprites.begin(), m_linkedSprites.end(), sprite);
        if (it == m_linkedSprites.end())
            return;
        slot = static_cast<size_t>(it - m_linkedSprites.begin());
    }
    // Fills the gap with the last entry instead of shifting: unlinking A from A, B, C leaves C, B,
    // with C's slot now 0. The order of this list therefore carries no meaning. If the sprite is
    // itself the last entry, it is written over itself and popped.
    Sprite* last = m_linkedSprites.back();
    m_linkedSprites[slot] = last;
    last->m_batchLinkSlot = slot;
    m_linkedSprites.pop_back();
}

// These checks are what appendTree relies on: it casts children to Sprite without testing them,
// and it would give a sprite already linked here a second quad.
void SpriteBatchNode::appendChild(Sprite* sprite)
{
    // Scripts reach this directly. The batch node keeps plain pointers to its descendants: a
    // sprite outside its tree (which the tree does not hold) or already drawn here is refused.
    if (!sprite || sprite->getBatchNode() == this || !isInTree(sprite) || !holdsOnlySprites(sprite)) {
        log("SpriteBatchNode: appendChild: the sprite is not a new sprite of this batch node's tree");
        return;
    }
    // A label without a font has no atlas yet: the sprite stays a child that draws itself.
    if (!m_textureAtlas)
        return;
    appendTree(sprite);
}

void SpriteBatchNode::appendTree(Sprite* sprite)
{
    // An atlas that may not grow takes no more sprites: they stay children that are not drawn.
    if (m_textureAtlas->getTotalQuads() >= m_textureAtlas->getCapacity() && !growAtlas())
        return;
    // The sprite goes to the end whatever its z order, so the next visit has to sort.
    m_reorderChildDirty = true;
    // The batch node is set before the index because setAtlasIndex checks the index against that
    // node's atlas. The dirty mark makes the next draw recompute the quad, so the one inserted
    // below is only a placeholder.
    sprite->setBatchNode(this);
    sprite->setDirty(true);

    m_descendants.push_back(sprite);
    // The list position is the atlas index: the third sprite appended gets 2.
    const ssize_t index = static_cast<ssize_t>(m_descendants.size()) - 1;
    sprite->setAtlasIndex(index);

    V3F_C4B_T2F_Quad quad = sprite->getQuad();
    m_textureAtlas->insertQuad(&quad, index);

    for (Node* child : sprite->getChildren())
        appendTree(static_cast<Sprite*>(child));
}

void SpriteBatchNode::removeSpriteFromAtlas(Sprite* sprite)
{
    // Scripts reach this directly: a sprite of another batch (or none) has no quad here.
    if (!sprite || sprite->getBatchNode() != this) {
        log("SpriteBatchNode: the sprite is not drawn by this batch node");
        return;
    }
    // The atlas index only counts while the sprite is linked, so the quad is removed before the
    // link is cut.
    m_textureAtlas->removeQuadAtIndex(sprite->getAtlasIndex());
    sprite->setBatchNode(nullptr);

    const auto it = std::find(m_descendants.begin(), m_descendants.end(), sprite);
    if (it != m_descendants.end()) {
        // Later sprites move down by one to match the closed gap: with indices 0 to 3, removing 1
        // turns 2 and 3 into 1 and 2.
        for (auto next = it + 1; next != m_descendants.end(); ++next)
            (*next)->setAtlasIndex((*next)->getAtlasIndex() - 1);
        m_descendants.erase(it);
    }

    // Each child goes through the same steps in turn and reads its own index afresh, already
    // shifted by the removals before it.
    for (Node* child : sprite->getChildren()) {
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
            removeSpriteFromAtlas(childSprite);
    }
}

void SpriteBatchNode::sortAllChildren()
{
    if (!m_reorderChildDirty)
        return;
    // A stable sort keeps siblings that compare equal in their present order.
    std::stable_sort(children().begin(), children().end(), nodeComparisonLess);
    numberChildren();
    if (!children().empty()) {
        // The whole tree is sorted before any index is given out, since updateAtlasIndex reads
        // each sprite's children in order and judges by the first one.
        for (Node* child : children())
            child->sortAllChildren();
        // One counter runs through all the subtrees, so each child's subtree takes a contiguous
        // run of indices right after the previous one's.
        ssize_t index = 0;
        for (Node* child : children()) {
            if (auto* sprite = dynamic_cast<Sprite*>(child))
                updateAtlasIndex(sprite, &index);
        }
    }
    m_reorderChildDirty = false;
}

// Gives a subtree its indices in drawing order: children with negative z, the sprite itself, then
// the other children. With the counter at 5, a sprite S with children A (z -1) and B (z 2) yields
// A 5, S 6, B 7, and the counter ends at 8.
void SpriteBatchNode::updateAtlasIndex(Sprite* sprite, ssize_t* curIndex)
{
    // A sprite the full atlas refused has no quad here, and neither has anything below it.
    if (sprite->getBatchNode() != this)
        return;
    auto place = [this, sprite, curIndex] {
        const ssize_t oldIndex = sprite->getAtlasIndex();
        sprite->setAtlasIndex(*curIndex);
        sprite->setOrderOfArrival(0);
        // Indices below the counter are already final, so the sprite displaced here moves to a
        // later index and is placed when the walk reaches it.
        if (oldIndex != *curIndex)
            swap(oldIndex, *curIndex);
        ++*curIndex;
    };

    const Vector<Node*>& children = sprite->getChildren();
    if (children.empty()) {
        place();
        return;
    }

    bool placed = false;
    // The children are sorted, so if the first is not negative none is, and the sprite comes
    // before them all.
    if (children.at(0)->getLocalZOrder() >= 0) {
        place();
        placed = true;
    }
    for (Node* child : children) {
        if (!placed && child->getLocalZOrder() >= 0) {
            place();
            placed = true;
        }
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
            updateAtlasIndex(childSprite, curIndex);
    }
    // All children have negative z, so the sprite is drawn last, over them.
    if (!placed)
        place();
}

void SpriteBatchNode::swap(ssize_t oldIndex, ssize_t newIndex)
{
    const auto count = static_cast<ssize_t>(m_descendants.size());
    // Both positions must exist in the list and lie within the atlas, because the quads are
    // reached through a raw pointer below.
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= count || newIndex >= count
        || std::max(oldIndex, newIndex) >= m_textureAtlas->getCapacity()) {
        log("SpriteBatchNode: cannot swap the quads at %ld and %ld", static_cast<long>(oldIndex),
            static_cast<long>(newIndex));
        return;
    }
    V3F_C4B_T2F_Quad* quads = m_textureAtlas->getQuads();
    std::swap(quads[oldIndex], quads[newIndex]);
    // Only the displaced sprite gets an index here, as the caller has already set the other's. For
    // swap(4, 1) the quads and list entries at 4 and 1 trade places, and the sprite that was at 1
    // gets index 4.
    Sprite* moved = m_descendants[static_cast<size_t>(newIndex)];
    moved->setAtlasIndex(oldIndex);
    std::swap(m_descendants[static_cast<size_t>(oldIndex)], m_descendants[static_cast<size_t>(newIndex)]);
}

// Numbers a subtree in drawing order and returns the next free index, without moving quads or list
// entries. Starting at 3, a sprite with one child at z -1 gives the child 3 and itself 4, and
// returns 5.
ssize_t SpriteBatchNode::rebuildIndexInOrder(Sprite* parent, ssize_t index)
{
    const Vector<Node*>& children = parent->getChildren();
    // Scripts pass any sprite: children that are not sprites have no index.
    for (Node* child : children) {
        auto* sprite = dynamic_cast<Sprite*>(child);
        if (sprite && child->getLocalZOrder() < 0)
            index = rebuildIndexInOrder(sprite, index);
    }
    if (static_cast<Node*>(parent) != static_cast<Node*>(this)) {
        parent->setAtlasIndex(index);
        ++index;
    }
    for (Node* child : children) {
        auto* sprite = dynamic_cast<Sprite*>(child);
        if (sprite && child->getLocalZOrder() >= 0)
            index = rebuildIndexInOrder(sprite, index);
    }
    return index;
}

// Follows the last child down level by level and returns the index of the sprite where the chain
// ends, so it depends on the children being sorted. A last child that is not a sprite ends the
// chain.
ssize_t SpriteBatchNode::highestAtlasIndexInChild(Sprite* sprite)
{
    if (!sprite)
        return 0;
    const Vector<Node*>& children = sprite->getChildren();
    auto* last = children.empty() ? nullptr : dynamic_cast<Sprite*>(children.back());
    return last ? highestAtlasIndexInChild(last) : sprite->getAtlasIndex();
}

// The mirror of highestAtlasIndexInChild, following the first child at each level.
ssize_t SpriteBatchNode::lowestAtlasIndexInChild(Sprite* sprite)
{
    if (!sprite)
        return 0;
    const Vector<Node*>& children = sprite->getChildren();
    auto* first = children.empty() ? nullptr : dynamic_cast<Sprite*>(children.at(0));
    return first ? lowestAtlasIndexInChild(first) : sprite->getAtlasIndex();
}

ssize_t SpriteBatchNode::atlasIndexForChild(Sprite* sprite, int z)
{
    Node* parent = sprite ? sprite->getParent() : nullptr;
    // Also what makes the later cast of the parent to Sprite valid.
    if (!parent || (parent != this && !dynamic_cast<Sprite*>(parent))) {
        log("SpriteBatchNode: no atlas index for a sprite outside a batch");
        return 0;
    }
    const Vector<Node*>& siblings = parent->getChildren();
    const ssize_t childIndex = siblings.getIndex(sprite);

    Sprite* prev = childIndex > 0 ? dynamic_cast<Sprite*>(siblings.at(childIndex - 1)) : nullptr;

    if (parent == this) {
        // Directly under the batch node, the first child starts at 0 and any other follows its
        // previous sibling's subtree: if that ends at 4, this one gets 5.
        return childIndex <= 0 ? 0 : highestAtlasIndexInChild(prev) + 1;
    }
    auto* parentSprite = static_cast<Sprite*>(parent);
    // A first child with negative z takes the parent's own index, as it is drawn before the
    // parent; otherwise it comes right after. With the parent at 6, that is 6 or 7.
    if (childIndex <= 0 || !prev)
        return z < 0 ? parentSprite->getAtlasIndex() : parentSprite->getAtlasIndex() + 1;
    // The previous sibling lies on the same side of the parent, so the sprite follows that
    // sibling's subtree. Otherwise it is the first one drawn after the parent.
    if ((prev->getLocalZOrder() < 0 && z < 0) || (prev->getLocalZOrder() >= 0 && z >= 0))
        return highestAtlasIndexInChild(prev) + 1;
    return parentSprite->getAtlasIndex() + 1;
}

void SpriteBatchNode::insertQuadFromSprite(Sprite* sprite, ssize_t index)
{
    // The index comes from scripts too: it must extend the atlas by one quad at most, never size it.
    if (!sprite || !m_textureAtlas || index < 0 || index > m_textureAtlas->getTotalQuads()) {
        log("SpriteBatchNode: no quad can go at index %ld", static_cast<long>(index));
        return;
    }
    // Makes room for one more quad as well as for the index itself; the loop ends without
    // inserting once the atlas may not grow.
    while (index >= m_textureAtlas->getCapacity() || m_textureAtlas->getCapacity() == m_textureAtlas->getTotalQuads()) {
        if (!growAtlas())
            return;
    }
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    V3F_C4B_T2F_Quad quad = sprite->getQuad();
    m_textureAtlas->insertQuad(&quad, index);
    sprite->setDirty(true);
    // Computes the quad at once, because draw updates only children of this node and the sprite
    // need not be one. It must be marked dirty first, or updateTransform would not recompute it.
    sprite->updateTransform();
}

SpriteBatchNode* SpriteBatchNode::addSpriteWithoutQuad(Sprite* child, int z, int aTag)
{
    // The batch node keeps a plain pointer: only a sprite the tree takes goes into its list.
    if (!child || isRefusedChild(child) || !holdsOnlySprites(child))
        return this;
    child->setAtlasIndex(z);
    // Inserts before the first sprite whose index is not smaller, which keeps the list ordered:
    // with indices 2, 5 and 9, a z of 5 goes in front of the 5.
    auto it = std::find_if(m_descendants.begin(), m_descendants.end(),
                           [z](Sprite* sprite) { return sprite->getAtlasIndex() >= z; });
    m_descendants.insert(it, child);
    // Calls the base class directly, since this class's own addChild would append a quad for the
    // child.
    Node::addChild(child, z, aTag);
    // Clears the dirty mark so that the next visit does not sort and renumber, which would replace
    // the index taken from z.
    reorderBatch(false);
    return this;
}

// The child must not be null. Unlike removeSpriteFromAtlas, this leaves the other sprites' indices
// alone, because no quad is taken out.
void SpriteBatchNode::removeSpriteWithoutQuad(Sprite* child, bool cleanup)
{
    const auto it = std::find(m_descendants.begin(), m_descendants.end(), child);
    if (it != m_descendants.end())
        m_descendants.erase(it);
    // Unlinked before Node::removeChild, which may free the child.
    child->setBatchNode(nullptr);
    Node::removeChild(child, cleanup);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void SpriteBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    if (m_textureAtlas->getTotalQuads() == 0)
        return;
    // Dirty sprites write their quads into the atlas here, each passing the update on to its own
    // children, so the atlas is current before the command is queued.
    for (Node* child : children())
        child->updateTransform();
    m_batchCommand.init(m_globalZOrder, getGLProgram(), m_blendFunc, m_textureAtlas, transform);
    // The renderer gets a pointer, so the command is a member that outlives this call.
    renderer->addCommand(&m_batchCommand);
}

void SpriteBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!m_visible || !isVisitableByVisitingCamera())
        return;
    // Indices have to be final before draw, because the sprites write their quads to them.
    sortAllChildren();
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, m_modelViewTransform);
    // The children are not visited one by one: draw covers them all, so a sprite without a quad in
    // the atlas does not appear.
    draw(renderer, m_modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

} // namespace mica
