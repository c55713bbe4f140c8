#include "scene/ClippingNode.h"

#include <string>

#include "core/frame/Director.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"

namespace mica {

namespace {

// Program keys made once: names this long would be heap strings every frame.
const std::string& alphaTestProgramKey()
{
    static const std::string key = GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV;
    return key;
}

const std::string& uniformColorProgramKey()
{
    static const std::string key = GLProgram::SHADER_NAME_POSITION_U_COLOR;
    return key;
}

} // namespace

int ClippingNode::s_layer = -1;

void setProgram(Node* node, GLProgram* program)
{
    node->setGLProgram(program);
    for (Node* child : node->getChildren())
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

    m_beforeVisitCmd.init(m_globalZOrder);
    m_beforeVisitCmd.func = [this] { onBeforeVisit(); };
    renderer->addCommand(&m_beforeVisitCmd);

    if (m_alphaThreshold < 1.0f) {
        // The threshold itself reaches GL in the before step, when the stencil is about to draw.
        if (GLProgram* program =
                GLProgramCache::getInstance()->getGLProgram(alphaTestProgramKey()))
            setProgram(m_stencil, program);
    }
    m_stencil->visit(renderer, m_modelViewTransform, flags);

    m_afterDrawStencilCmd.init(m_globalZOrder);
    m_afterDrawStencilCmd.func = [this] { onAfterDrawStencil(); };
    renderer->addCommand(&m_afterDrawStencilCmd);

    sortAllChildren();
    const ssize_t index = visitChildrenBelowZero(renderer, flags);
    if (isVisitableByVisitingCamera())
        draw(renderer, m_modelViewTransform, flags);
    visitChildrenFrom(renderer, flags, index);

    m_afterVisitCmd.init(m_globalZOrder);
    m_afterVisitCmd.func = [this] { onAfterVisit(); };
    renderer->addCommand(&m_afterVisitCmd);

    renderer->popGroup();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void ClippingNode::onBeforeVisit()
{
    ++s_layer;
    const GLuint maskLayer = 1u << (static_cast<unsigned int>(s_layer) % 32u);
    m_maskLayerLe = maskLayer | (maskLayer - 1);

    m_currentStencilEnabled = glCheck(glIsEnabled(GL_STENCIL_TEST));
    GLint value = 0;
    glCheck(glGetIntegerv(GL_STENCIL_WRITEMASK, &value));
    m_currentStencilWriteMask = static_cast<GLuint>(value);
    glCheck(glGetIntegerv(GL_STENCIL_FUNC, &value));
    m_currentStencilFunc = static_cast<GLenum>(value);
    glCheck(glGetIntegerv(GL_STENCIL_REF, &m_currentStencilRef));
    glCheck(glGetIntegerv(GL_STENCIL_VALUE_MASK, &value));
    m_currentStencilValueMask = static_cast<GLuint>(value);
    glCheck(glGetIntegerv(GL_STENCIL_FAIL, &value));
    m_currentStencilFail = static_cast<GLenum>(value);
    glCheck(glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &value));
    m_currentStencilPassDepthFail = static_cast<GLenum>(value);
    glCheck(glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value));
    m_currentStencilPassDepthPass = static_cast<GLenum>(value);

    glCheck(glEnable(GL_STENCIL_TEST));
    // Only this layer's bit may change.
    glCheck(glStencilMask(maskLayer));
    // The stencil must not occlude anything.
    glCheck(glGetBooleanv(GL_DEPTH_WRITEMASK, &m_currentDepthWriteMask));
    glCheck(glDepthMask(GL_FALSE));

    // Reset this layer's bit over the whole viewport: set when inverted, else cleared.
    glCheck(glStencilFunc(GL_NEVER, static_cast<GLint>(maskLayer), maskLayer));
    glCheck(glStencilOp(m_inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP));
    drawFullScreenQuadClearStencil();

    // Every stencil fragment fails the test, writes no colour and sets (inverted: clears) the bit.
    glCheck(glStencilFunc(GL_NEVER, static_cast<GLint>(maskLayer), maskLayer));
    glCheck(glStencilOp(m_inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP));

    if (m_alphaThreshold < 1.0f) {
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
    glCheck(glDepthMask(m_currentDepthWriteMask));
    // Content draws where this layer's bit and every enclosing layer's bit are set.
    glCheck(glStencilFunc(GL_EQUAL, static_cast<GLint>(m_maskLayerLe), m_maskLayerLe));
    glCheck(glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP));
}

void ClippingNode::onAfterVisit()
{
    glCheck(glStencilFunc(m_currentStencilFunc, m_currentStencilRef, m_currentStencilValueMask));
    glCheck(glStencilOp(m_currentStencilFail, m_currentStencilPassDepthFail, m_currentStencilPassDepthPass));
    glCheck(glStencilMask(m_currentStencilWriteMask));
    if (!m_currentStencilEnabled)
        glCheck(glDisable(GL_STENCIL_TEST));
    --s_layer;
}

void ClippingNode::drawFullScreenQuadClearStencil()
{
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);

    static const Vec2 kVertices[4] = {Vec2(-1, -1), Vec2(1, -1), Vec2(1, 1), Vec2(-1, 1)};
    if (GLProgram* program = GLProgramCache::getInstance()->getGLProgram(uniformColorProgramKey())) {
        const GLfloat white[4] = {1, 1, 1, 1};
        program->use();
        program->setUniformsForBuiltins();
        program->setUniformLocationWith4fv(program->getUniformLocation("u_color"), white, 1);
        GL::enableVertexAttribs(1u << GLProgram::VERTEX_ATTRIB_POSITION);
        glCheck(glBindBuffer(GL_ARRAY_BUFFER, 0));
        glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, kVertices));
        glCheck(glDrawArrays(GL_TRIANGLE_FAN, 0, 4));
        director->getRenderer()->countDrawCall(4);
    }

    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

} // namespace mica
