/*
 * Clips a node's content to the shape of a stencil node by queueing work for the renderer. During
 * the scene visit, visit queues one group: the before step, the stencil's commands, the
 * after-stencil step, the content and the after step. The three steps run later, when the renderer
 * reaches them, and that order must hold because each relies on the GL state the previous one
 * left. They share a static layer index, raised by the first step and lowered by the last, so that
 * a clip nested in another takes the next stencil bit.
 */
#include "scene/ClippingNode.h"

#include <string>

#include "core/frame/Director.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "scene/Camera.h"

namespace mica {

namespace {

// Program keys made once: names this long would be heap strings every frame.
const std::string& alphaTestProgramKey()
{
    static const std::string key = GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV;
    return key;
}

} // namespace

int ClippingNode::s_layer = -1;

// Goes depth first through the whole subtree. visit calls it each time while the threshold is
// below 1, so a node added to the stencil later gets the program at the next visit.
void setProgram(Node* node, GLProgram* program)
{
    node->setGLProgram(program);
    for (Node* child : node->getSceneChildren())
        setProgram(child, program);
}

ClippingNode* ClippingNode::create()
{
    return create(nullptr);
}

ClippingNode* ClippingNode::create(Node* stencil)
{
    auto* node = new ClippingNode();
    if (node->init(stencil)) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

ClippingNode::~ClippingNode()
{
    // Others may still hold the stencil, so its actions are stopped here rather than left to its
    // own destruction.
    if (m_stencil) {
        m_stencil->stopAllActions();
        m_stencil->release();
    }
}

bool ClippingNode::init() { return init(nullptr); }

bool ClippingNode::init(Node* stencil)
{
    if (!Node::init())
        return false;
    setStencil(stencil);
    // The field starts at 0, which visit would take as a request for the alpha test; 1 turns the
    // test off.
    m_alphaThreshold = 1.0f;
    m_inverted = false;
    return true;
}

void ClippingNode::setAlphaThreshold(float alphaThreshold)
{
    m_alphaThreshold = alphaThreshold;
    // The alpha-test program is built on its first fetch: here rather than in the visit, which
    // only queues commands.
    if (m_alphaThreshold < 1.0f)
        GLProgramCache::getInstance()->getGLProgram(alphaTestProgramKey());
}

void ClippingNode::setStencil(Node* stencil)
{
    // Retained before the old one is released: when both are the same node, releasing first could
    // destroy it.
    if (stencil)
        stencil->retain();
    if (m_stencil)
        m_stencil->release();
    m_stencil = stencil;
}

bool ClippingNode::hasContent() const { return !children().empty(); }

void ClippingNode::onEnter()
{
    Node::onEnter();
    if (m_stencil)
        m_stencil->onEnter();
}

void ClippingNode::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    if (m_stencil)
        m_stencil->onEnterTransitionDidFinish();
}

void ClippingNode::onExitTransitionDidStart()
{
    // The stencil leaves before the base class runs, the reverse of the order used on entering.
    if (m_stencil)
        m_stencil->onExitTransitionDidStart();
    Node::onExitTransitionDidStart();
}

void ClippingNode::onExit()
{
    if (m_stencil)
        m_stencil->onExit();
    Node::onExit();
}

void ClippingNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!m_visible || !hasContent())
        return;
    // Nothing to clip to: the children draw as under a plain node.
    if (!m_stencil) {
        Node::visit(renderer, parentTransform, parentFlags);
        return;
    }

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, m_modelViewTransform);

    m_groupCommand.init(m_globalZOrder);
    renderer->addCommand(&m_groupCommand);
    renderer->pushGroup(m_groupCommand.getRenderQueueID());

    m_beforeVisitCmd.init(0);
    m_beforeVisitCmd.func = [this] { onBeforeVisit(); };
    renderer->addCommand(&m_beforeVisitCmd);

    if (m_alphaThreshold < 1.0f) {
        // The threshold itself reaches GL in the before step, when the stencil is about to draw.
        if (GLProgram* program =
                GLProgramCache::getInstance()->getGLProgram(alphaTestProgramKey()))
            setProgram(m_stencil, program);
    }
    m_stencilPart.begin(renderer);
    {
        // The shape is the clip's: it draws for whichever camera draws the clip.
        const Camera::AnyMask anyMask;
        m_stencil->visit(renderer, m_modelViewTransform, flags);
    }
    m_stencilPart.end(renderer);

    m_afterDrawStencilCmd.init(0);
    m_afterDrawStencilCmd.func = [this] { onAfterDrawStencil(); };
    renderer->addCommand(&m_afterDrawStencilCmd);

    // Children below zero, the node's own drawing, then the remaining children. The sort comes
    // first because the split by order depends on it, and index carries the place where the first
    // pass stopped to the second. The camera check guards only the node's own draw.
    m_contentPart.begin(renderer);
    sortAllChildren();
    const ssize_t index = visitChildrenBelowZero(renderer, flags);
    if (isVisitableByVisitingCamera())
        draw(renderer, m_modelViewTransform, flags);
    visitChildrenFrom(renderer, flags, index);
    m_contentPart.end(renderer);

    m_afterVisitCmd.init(0);
    m_afterVisitCmd.func = [this] { onAfterVisit(); };
    renderer->addCommand(&m_afterVisitCmd);

    renderer->popGroup();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void ClippingNode::onBeforeVisit()
{
    ++s_layer;
    // At layer 2 the bit is 1 << 2 = 4 and the combined mask is 4 | 3 = 7, this layer plus layers
    // 0 and 1. The modulo keeps the shift below 32, as a wider one is undefined.
    const GLuint maskLayer = 1u << (static_cast<unsigned int>(s_layer) % 32u);
    m_maskLayerLe = maskLayer | (maskLayer - 1);

    m_stencilLayer.begin(maskLayer, m_inverted);

    if (m_alphaThreshold < 1.0f) {
        // The cached program is shared by every clip that uses it, so the threshold is set right
        // before this clip's stencil draws; set during the visit, it would be overwritten by the
        // next clip.
        if (GLProgram* program =
                GLProgramCache::getInstance()->getGLProgram(alphaTestProgramKey())) {
            program->use();
            program->setUniformLocationWith1f(program->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE),
                                              m_alphaThreshold);
        }
    }
}

void ClippingNode::onAfterDrawStencil()
{
    // Content draws where this layer's bit and every enclosing layer's bit are set.
    m_stencilLayer.endShape(m_maskLayerLe);
}

void ClippingNode::onAfterVisit()
{
    // Runs after any nested clip has finished, so the index is back at this clip's layer when it
    // is lowered.
    m_stencilLayer.restore();
    --s_layer;
}

void ClippingNode::drawFullScreenQuadClearStencil() { detail::drawFullScreenStencilQuad(); }

} // namespace mica
