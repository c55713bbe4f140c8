#include "scene/RenderTexture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "actions/Grabber.h"
#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/base/Utils.h"
#include "core/files/FileUtils.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "core/math/SafeFloat.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLStateCache.h"
#include "renderer/GroupCommandManager.h"
#include "renderer/TextureCache.h"
#include "renderer/Renderer.h"
#include "scene/Sprite.h"
#include "scene/detail/TargetBuffers.h"

namespace mica {

namespace {

// Allocates zeroed pixels without throwing; null when there is no memory for them.
unsigned char* zeroPixels(std::size_t bytes) { return static_cast<unsigned char*>(std::calloc(bytes, 1)); }

// The render-texture pass running now, innermost.
RenderTexture* s_currentPass = nullptr;

} // namespace

RenderTexture* RenderTexture::create(int width, int height)
{
    return create(width, height, Texture2D::PixelFormat::RGBA8888, 0);
}

RenderTexture* RenderTexture::create(int width, int height, Texture2D::PixelFormat format)
{
    return create(width, height, format, 0);
}

RenderTexture* RenderTexture::create(int width, int height, Texture2D::PixelFormat format, GLuint depthStencilFormat)
{
    auto* node = new (std::nothrow) RenderTexture();
    if (node && node->initWithWidthAndHeight(width, height, format, depthStencilFormat)) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

RenderTexture::~RenderTexture()
{
    for (const Pass& pass : m_passes) {
        // Never drawn: what it read waits for the render.
        detail::closePassMarks(pass.marks);
        pass.manager->releaseGroupID(pass.queue);
        pass.manager->release();
    }
    setSprite(nullptr);
    if (m_textureCopy)
        m_textureCopy->release();
    deleteGLObjects();
    if (s_currentPass == this)
        s_currentPass = m_outerPass;
}

void RenderTexture::dropTexture()
{
    if (m_texture)
        m_texture->release();
    m_texture = nullptr;
    if (m_textureCopy)
        m_textureCopy->release();
    m_textureCopy = nullptr;
}

Node* RenderTexture::spriteNode() const
{
    return m_sprite;
}

void RenderTexture::deleteGLObjects()
{
    detail::unregisterStencilSource(m_FBO.id());
    m_FBO.reset();
    m_depthRenderBuffer.reset();
    m_stencilRenderBuffer.reset();
    m_stencilRefused = false;
    m_depthOnly = false;
    m_depthBufferCleared = 1.0f;
}

bool RenderTexture::attachStencil()
{
    if (m_stencilRefused || m_texture == nullptr)
        return false;
    const GLsizei width = static_cast<GLsizei>(m_texture->getPixelsWide());
    const GLsizei height = static_cast<GLsizei>(m_texture->getPixelsHigh());
    GLint oldRBO = 0;
    glCheck(glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRBO));
    if (m_depthRenderBuffer.id() != 0)
        return replaceDepthByDepthStencil(width, height, static_cast<GLuint>(oldRBO));
    // Stencil only, so that a target without depth stays without: a stencil index format where
    // the driver takes one, else the stencil half of a packed depth-and-stencil buffer.
    GLenum status = GL_FRAMEBUFFER_UNSUPPORTED;
    for (const GLenum format : {static_cast<GLenum>(GL_STENCIL_INDEX8), static_cast<GLenum>(GL_DEPTH24_STENCIL8_OES)}) {
        m_stencilRenderBuffer = GLRenderbuffer::generate();
        glCheck(glBindRenderbuffer(GL_RENDERBUFFER, m_stencilRenderBuffer.id()));
        glCheck(glRenderbufferStorage(GL_RENDERBUFFER, format, width, height));
        glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                          m_stencilRenderBuffer.id()));
        status = glCheck(glCheckFramebufferStatus(GL_FRAMEBUFFER));
        if (status == GL_FRAMEBUFFER_COMPLETE)
            break;
        glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0));
        m_stencilRenderBuffer.reset();
    }
    glCheck(glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(oldRBO)));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        m_stencilRefused = true;
        log("RenderTexture: the driver takes no stencil buffer beside depth format 0x%04x (status 0x%04x)",
            m_depthStencilFormat, status);
        return false;
    }
    clearNewBuffers(GL_STENCIL_BUFFER_BIT);
    return true;
}

bool RenderTexture::replaceDepthByDepthStencil(GLsizei width, GLsizei height, GLuint oldRBO)
{
    // Drivers take no stencil buffer beside a separate depth buffer: one packed buffer of the
    // target's size takes the place of both, whatever depth format the game chose.
    GLRenderbuffer packed = GLRenderbuffer::generate();
    glCheck(glBindRenderbuffer(GL_RENDERBUFFER, packed.id()));
    glCheck(glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height));
    glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, packed.id()));
    glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, packed.id()));
    const GLenum status = glCheck(glCheckFramebufferStatus(GL_FRAMEBUFFER));
    glCheck(glBindRenderbuffer(GL_RENDERBUFFER, oldRBO));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0));
        glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                          m_depthRenderBuffer.id()));
        m_stencilRefused = true;
        log("RenderTexture: the driver takes no stencil buffer beside depth format 0x%04x (status 0x%04x)",
            m_depthStencilFormat, status);
        return false;
    }
    m_depthRenderBuffer = std::move(packed);
    m_depthOnly = false;
    // Swapped before any depth was drawn (see onDepthTest): the new buffer starts at the depth
    // the old one was last cleared to, not at a clear value a colour-only clear set since.
    clearNewBuffers(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return true;
}

void RenderTexture::onDepthTest()
{
    RenderTexture* pass = s_currentPass;
    if (pass == nullptr || !pass->m_depthOnly || pass->m_stencilRefused)
        return;
    // A target drawn into inside the pass has buffers of its own.
    GLint bound = 0;
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
    if (static_cast<GLuint>(bound) == pass->m_FBO.id())
        pass->attachStencil();
}

void RenderTexture::clearNewBuffers(GLbitfield mask)
{
    // Every stencil bit set: the clipping layers of an enclosing target do not clip in this one.
    detail::clearAttachedDepthStencil(mask, m_depthBufferCleared);
}

int RenderTexture::maxPixels()
{
    return std::max(0, Settings::getInstance()->getInt(kMaxPixelsSetting, kDefaultMaxPixels));
}

void RenderTexture::freeDrawnCommands(const Renderer* renderer)
{
    if (m_commandsRender != renderer->getRenderCount()) {
        m_commandsRender = renderer->getRenderCount();
        m_usedCommands = 0;
        m_queuedSaves = 0;
        m_waitingSaves.clear();
    }
}

void RenderTexture::capturePendingSaves()
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    freeDrawnCommands(renderer);
    for (std::size_t slot : m_waitingSaves) {
        if (slot < m_usedCommands)
            m_frameCommands[slot]->setPicture(newImage(true));
    }
    m_waitingSaves.clear();
}

RenderTexture::FrameCommand& RenderTexture::frameCommand(Renderer* renderer)
{
    freeDrawnCommands(renderer);
    if (m_usedCommands == m_frameCommands.size())
        m_frameCommands.push_back(std::make_unique<FrameCommand>());
    FrameCommand& slot = *m_frameCommands[m_usedCommands++];
    slot.command.init(m_globalZOrder);
    slot.setPicture(nullptr);
    return slot;
}

int RenderTexture::maxSaves()
{
    return std::max(0, Settings::getInstance()->getInt(kMaxSavesSetting, kDefaultMaxSaves));
}

bool RenderTexture::initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format)
{
    return initWithWidthAndHeight(width, height, format, 0);
}

bool RenderTexture::initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format,
                                           GLuint depthStencilFormat)
{
    if (!Node::init())
        return false;
    m_fullRect = m_rtTextureRect = Rect(0, 0, static_cast<float>(width), static_cast<float>(height));
    const float scale = Director::getInstance()->getContentScaleFactor();
    const int pixelsWide = saturatedInt(static_cast<float>(width) * scale);
    const int pixelsHigh = saturatedInt(static_cast<float>(height) * scale);
    if (pixelsWide <= 0 || pixelsHigh <= 0) {
        log("RenderTexture: no pixels in a %d x %d target", width, height);
        return false;
    }
    // Checked before anything is allocated: the driver would take any size it can address.
    const int maxSide = Configuration::getInstance()->getMaxTextureSize();
    if (maxSide > 0 && (pixelsWide > maxSide || pixelsHigh > maxSide)) {
        log("RenderTexture: a %d x %d pixel target is larger than the GL's %d (\"gl.max_texture_size\")",
            pixelsWide, pixelsHigh, maxSide);
        return false;
    }
    // The sides as allocated; the pixel cap bounds them first, so that rounding up cannot overflow.
    int powW = pixelsWide;
    int powH = pixelsHigh;
    if (static_cast<long long>(powW) * powH <= maxPixels() && !Configuration::getInstance()->supportsNPOT()) {
        powW = mcNextPOT(pixelsWide);
        powH = mcNextPOT(pixelsHigh);
    }
    if (static_cast<long long>(powW) * powH > maxPixels()) {
        log("RenderTexture: %d x %d pixels are more than %d (setting \"%s\")", powW, powH, maxPixels(),
            kMaxPixelsSetting);
        return false;
    }
    m_fullviewPort = Rect(0, 0, static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));

    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_oldFBO));
    const std::size_t bytes = static_cast<std::size_t>(powW) * static_cast<std::size_t>(powH) * 4;
    unsigned char* data = zeroPixels(bytes);
    if (data == nullptr)
        return false;

    m_pixelFormat = format;
    const Size contentSize(static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));
    m_texture = new (std::nothrow) Texture2D();
    if (m_texture == nullptr ||
        !m_texture->initWithData(data, static_cast<ssize_t>(bytes), m_pixelFormat, powW, powH, contentSize)) {
        std::free(data);
        dropTexture();
        return false;
    }

    GLint oldRBO = 0;
    glCheck(glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRBO));
    if (Configuration::getInstance()->checkForGLExtension("GL_QCOM")) {
        m_textureCopy = new (std::nothrow) Texture2D();
        if (m_textureCopy == nullptr ||
            !m_textureCopy->initWithData(data, static_cast<ssize_t>(bytes), m_pixelFormat, powW, powH, contentSize)) {
            std::free(data);
            dropTexture();
            return false;
        }
    }
    std::free(data);

    // A re-initialisation's framebuffer and its stencil source are new.
    deleteGLObjects();
    m_FBO = GLFramebuffer::generate();
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, m_FBO.id()));
    glCheck(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture->getName(), 0));
    m_depthStencilFormat = depthStencilFormat;
    if (depthStencilFormat != 0) {
        m_depthRenderBuffer = GLRenderbuffer::generate();
        glCheck(glBindRenderbuffer(GL_RENDERBUFFER, m_depthRenderBuffer.id()));
        glCheck(glRenderbufferStorage(GL_RENDERBUFFER, depthStencilFormat, powW, powH));
        glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                          m_depthRenderBuffer.id()));
        if (depthStencilFormat == GL_DEPTH24_STENCIL8_OES)
            glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                              m_depthRenderBuffer.id()));
        else
            m_depthOnly = true;
    }
    // A target the driver cannot draw into would swallow every frame in silence.
    const GLenum status = glCheck(glCheckFramebufferStatus(GL_FRAMEBUFFER));
    glCheck(glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(oldRBO)));
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_oldFBO)));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log("RenderTexture: the framebuffer is incomplete (status 0x%04x, pixel format %d, depth format 0x%04x)",
            status, static_cast<int>(format), depthStencilFormat);
        deleteGLObjects();
        dropTexture();
        return false;
    }

    if (depthStencilFormat != GL_DEPTH24_STENCIL8_OES)
        detail::registerStencilSource(m_FBO.id(), this);
    m_texture->setAliasTexParameters();
    // What passes draw is premultiplied, with coverage alpha: a sprite made from the texture
    // blends as this node's own sprite does.
    m_texture->setOffscreenPicture();
    setSprite(Sprite::createWithTexture(m_texture));
    if (m_sprite == nullptr) {
        deleteGLObjects();
        dropTexture();
        return false;
    }
    // The sprite owns the texture from here on.
    m_texture->release();
    m_sprite->setFlippedY(true);
    m_sprite->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
    addChild(m_sprite);
    m_autoDraw = false;
    return true;
}

void RenderTexture::setSprite(Sprite* sprite)
{
    if (sprite)
        sprite->retain();
    if (m_sprite)
        m_sprite->release();
    m_sprite = sprite;
}

void RenderTexture::setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport)
{
    // The viewport of a pass is made from these in whole pixels: the rectangle divides, and every
    // result has to be a pixel count GL can take.
    constexpr float kLimit = 1 << 24;
    const auto within = [](float v) { return std::isfinite(v) && std::fabs(v) <= kLimit; };
    const float x = (fullRect.origin.x - rtBegin.x) * fullViewport.size.width / fullRect.size.width;
    const float y = (fullRect.origin.y - rtBegin.y) * fullViewport.size.height / fullRect.size.height;
    if (!(fullRect.size.width > 0) || !(fullRect.size.height > 0) || !within(x) || !within(y)
        || !within(fullViewport.size.width) || !within(fullViewport.size.height) || fullViewport.size.width < 0
        || fullViewport.size.height < 0) {
        log("RenderTexture: virtual viewport refused (full rectangle %gx%g, viewport %gx%g): sizes must be "
            "positive and the viewport within %g pixels",
            static_cast<double>(fullRect.size.width), static_cast<double>(fullRect.size.height),
            static_cast<double>(fullViewport.size.width), static_cast<double>(fullViewport.size.height),
            static_cast<double>(kLimit));
        return;
    }
    m_rtTextureRect.origin = rtBegin;
    m_fullRect = fullRect;
    m_fullviewPort = fullViewport;
}

void RenderTexture::mapWindowOntoTexture()
{
    Director* director = Director::getInstance();
    const Size window = director->getWinSizeInPixels();
    if (m_texture == nullptr)
        return;
    const Size texture = m_texture->getContentSizeInPixels();
    const float widthRatio = window.width / texture.width;
    const float heightRatio = window.height / texture.height;
    // Applied before the view's projection: it scales the plane only. Depth stays as it is, or a
    // 3D node would be drawn mirrored in depth (far faces in front, a near sprite shrunk).
    Mat4 scaleMatrix;
    Mat4::createScale(widthRatio, heightRatio, 1, &scaleMatrix);
    director->multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, scaleMatrix);
}

bool RenderTexture::canDraw() const
{
    // A failed re-initialisation leaves no texture to draw into.
    if (m_texture == nullptr) {
        log("RenderTexture: no texture to draw into");
        return false;
    }
    return true;
}

void RenderTexture::begin()
{
    if (!canDraw())
        return;
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();
    // A pass of an earlier frame that was never ended has lost its group with that frame's render.
    const uint64_t render = renderer->getRenderCount();
    // Passes are kept in the order they began, so those of earlier renders come first: looked
    // at only when the oldest is stale, nested passes cost nothing here.
    if (!m_passes.empty() && m_passes.front().render != render) {
        const auto current = std::find_if(m_passes.begin(), m_passes.end(),
                                          [render](const Pass& pass) { return pass.render == render; });
        for (auto pass = m_passes.begin(); pass != current; ++pass) {
            pass->manager->releaseGroupID(pass->queue);
            pass->manager->release();
        }
        log("RenderTexture: %zu passes begun in an earlier frame were never ended: dropped",
            static_cast<std::size_t>(current - m_passes.begin()));
        m_passes.erase(m_passes.begin(), current);
    }
    GroupCommandManager* manager = renderer->getGroupCommandManager();
    const int queue = manager->getGroupID();
    if (queue <= 0) {
        log("RenderTexture: no render queue for a pass");
        return;
    }
    // The commands queued from here on call back into this node at render time.
    markQueued();
    // Saves queued earlier in the frame keep the picture they were asked for.
    capturePendingSaves();
    freeDrawnCommands(renderer);
    manager->retain();
    // What the pass's visits queue is drawn at its end: replaced afterwards, it can go at once.
    m_passes.push_back(Pass{manager, queue, renderer->getTransparentQueueSize(), m_usedCommands, m_queuedSaves, render,
                            detail::openPassMarks(), Renderer::VisibilityPass{}});

    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    m_projectionMatrix = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    m_transformMatrix = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    if (!m_keepMatrix) {
        // Matrices only: the viewport is the begin command's to set.
        director->loadProjectionMatrices(director->getProjection());
        mapWindowOntoTexture();
    }

    // The visits of the pass cull by what the target shows, not by the pass or camera that
    // asked for it (the window, a camera's view, a draw handler's frame).
    m_passes.back().outerVisibility =
        renderer->beginTargetVisibilityPass(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION));

    // The pass has a queue of its own, drawn at its end rather than with the frame.
    renderer->pushGroup(queue);
    FrameCommand& opening = frameCommand(renderer);
    opening.projection = m_projectionMatrix;
    opening.modelView = m_transformMatrix;
    opening.command.func = [this, at = &opening] { beginWith(at->projection, at->modelView); };
    renderer->addCommand(&opening.command);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a)
{
    beginWithClear(r, g, b, a, 0, 0, GL_COLOR_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue)
{
    beginWithClear(r, g, b, a, depthValue, 0, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue)
{
    beginWithClear(r, g, b, a, depthValue, stencilValue,
                   GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                   GLbitfield flags)
{
    setClearColor(Color4F(r, g, b, a));
    setClearDepth(depthValue);
    setClearStencil(stencilValue);
    setClearFlags(flags);
    if (!canDraw())
        return;
    begin();
    queueClear(Director::getInstance()->getRenderer());
}

void RenderTexture::end()
{
    // Scripts can end what they never began: popping would take the scene's own group.
    if (m_passes.empty()) {
        log("RenderTexture: end without begin");
        return;
    }
    const Pass pass = m_passes.back();
    m_passes.pop_back();
    detail::closePassMarks(pass.marks);
    markQueued();
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();
    renderer->popGroup();
    renderer->endTargetVisibilityPass(pass.outerVisibility);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // Drawn now, not with the frame: what the visited nodes do after this (change their quads,
    // programs or skins, or go) cannot reach commands still waiting. The callbacks it runs
    // cannot free this node: it is marked queued for the pending render. The pass closes after
    // its transparent commands, so that they too land in the texture.
    const std::size_t used = m_usedCommands;
    renderer->renderGroup(pass.queue, pass.transparentFrom);
    if (renderer->isGLViewAssigned())
        onEnd();
    pass.manager->releaseGroupID(pass.queue);
    pass.manager->release();
    detail::endPassRender(pass.marks);
    // Nodes of the frame's queue (or an enclosing pass's) drawn here go back to how that queue
    // has them.
    revisitNodesKeptForPass(pass.marks);
    // Everything this pass queued has run: its commands serve the next pass, unless a callback
    // of the pass queued more for the frame meanwhile.
    if (m_commandsRender == renderer->getRenderCount() && m_usedCommands == used && used >= pass.firstCommand) {
        m_usedCommands = pass.firstCommand;
        m_queuedSaves = pass.queuedSaves;
        m_waitingSaves.erase(std::remove_if(m_waitingSaves.begin(), m_waitingSaves.end(),
                                            [&](std::size_t slot) { return slot >= pass.firstCommand; }),
                             m_waitingSaves.end());
    }
}

void RenderTexture::clear(float r, float g, float b, float a)
{
    beginWithClear(r, g, b, a);
    end();
}

void RenderTexture::clearDepth(float depthValue)
{
    setClearDepth(depthValue);
    if (!canDraw())
        return;
    begin();
    Renderer* renderer = Director::getInstance()->getRenderer();
    FrameCommand& clear = frameCommand(renderer);
    clear.depth = m_clearDepth;
    clear.command.func = [this, at = &clear] { clearDepthWith(at->depth); };
    renderer->addCommand(&clear.command);
    end();
}

void RenderTexture::clearStencil(int stencilValue)
{
    GLint oldStencil = 0;
    glCheck(glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &oldStencil));
    glCheck(glClearStencil(stencilValue));
    GL::clear(GL_STENCIL_BUFFER_BIT);
    glCheck(glClearStencil(oldStencil));
}

void RenderTexture::clearThroughTextureCopy()
{
    if (m_textureCopy == nullptr)
        return;
    glCheck(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_textureCopy->getName(), 0));
    GL::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (m_texture)
        glCheck(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture->getName(), 0));
}

void RenderTexture::onBegin() { beginWith(m_projectionMatrix, m_transformMatrix); }

void RenderTexture::beginWith(const Mat4& projection, const Mat4& modelView)
{
    Director* director = Director::getInstance();
    m_oldProjMatrix = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    m_oldTransMatrix = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, modelView);
    if (!m_keepMatrix) {
        director->loadProjectionMatrices(director->getProjection());
        mapWindowOntoTexture();
    }

    const Size viewportSize = m_fullviewPort.size;
    const float x = (m_fullRect.origin.x - m_rtTextureRect.origin.x) * viewportSize.width / m_fullRect.size.width;
    const float y = (m_fullRect.origin.y - m_rtTextureRect.origin.y) * viewportSize.height / m_fullRect.size.height;
    m_oldViewport = GL::viewportBox();
    GL::viewport({static_cast<int>(x), static_cast<int>(y), static_cast<int>(viewportSize.width),
                  static_cast<int>(viewportSize.height)});

    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_oldFBO));
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, m_FBO.id()));
    // The pass starts with the target's own clip state: the scissor box and stencil layers of
    // the screen (a pass drawn from a handler inside a clipping node) do not reach the target.
    m_oldScissorTest = GL::scissorTest();
    m_oldScissorBox = GL::scissorBox();
    m_oldStencil = GL::stencilState();
    GL::setScissorTest(false);
    GL::setStencilTest(false);
    m_oldOuterLayers = detail::beginTargetStencilLayers();
    m_oldTargetAlpha = GL::setTargetAlpha(m_kind == Kind::Capture ? GL::TargetAlpha::Capture : GL::TargetAlpha::Canvas);
    m_oldDepthTestHook = GL::setDepthTestHook(&RenderTexture::onDepthTest);
    m_outerPass = s_currentPass;
    s_currentPass = this;
    m_captureAtBegin = Grabber::current();
    // Depth tested from the first draw: swapped before it.
    if (m_depthOnly && GL::depthTest())
        onDepthTest();
    clearThroughTextureCopy();
}

RenderTexture* RenderTexture::currentPass() { return s_currentPass; }

void RenderTexture::onEnd()
{
    // A grid capture begun inside the pass (from a draw handler) cannot outlive it: it would give
    // back this target's framebuffer afterwards.
    Grabber::endCapturesAbove(m_captureAtBegin);
    m_captureAtBegin = nullptr;
    Director* director = Director::getInstance();
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_oldFBO)));
    GL::viewport(m_oldViewport);
    GL::setTargetAlpha(m_oldTargetAlpha);
    GL::setDepthTestHook(m_oldDepthTestHook);
    if (s_currentPass == this)
        s_currentPass = m_outerPass;
    m_outerPass = nullptr;
    detail::endTargetStencilLayers(m_oldOuterLayers);
    GL::setStencilState(m_oldStencil);
    GL::scissor(m_oldScissorBox);
    GL::setScissorTest(m_oldScissorTest);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, m_oldProjMatrix);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, m_oldTransMatrix);
}

void RenderTexture::onClear() { clearWith(m_clearColor, m_clearDepth, m_clearStencil, m_clearFlags); }

void RenderTexture::queueClear(Renderer* renderer)
{
    FrameCommand& clear = frameCommand(renderer);
    clear.color = m_clearColor;
    clear.depth = m_clearDepth;
    clear.stencil = m_clearStencil;
    clear.flags = m_clearFlags;
    clear.command.func = [this, at = &clear] { clearWith(at->color, at->depth, at->stencil, at->flags); };
    renderer->addCommand(&clear.command);
}

void RenderTexture::clearWith(const Color4F& color, float depth, int stencil, GLbitfield flags)
{
    GLfloat oldColor[4] = {};
    GLfloat oldDepth = 0;
    GLint oldStencil = 0;
    if (flags & GL_COLOR_BUFFER_BIT) {
        glCheck(glGetFloatv(GL_COLOR_CLEAR_VALUE, oldColor));
        glCheck(glClearColor(color.r, color.g, color.b, color.a));
    }
    if (flags & GL_DEPTH_BUFFER_BIT) {
        glCheck(glGetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepth));
        glCheck(glClearDepthf(depth));
        m_depthBufferCleared = std::clamp(depth, 0.0f, 1.0f);
    }
    if (flags & GL_STENCIL_BUFFER_BIT) {
        glCheck(glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &oldStencil));
        glCheck(glClearStencil(stencil));
    }
    GL::clear(flags);
    if (flags & GL_COLOR_BUFFER_BIT)
        glCheck(glClearColor(oldColor[0], oldColor[1], oldColor[2], oldColor[3]));
    if (flags & GL_DEPTH_BUFFER_BIT)
        glCheck(glClearDepthf(oldDepth));
    if (flags & GL_STENCIL_BUFFER_BIT)
        glCheck(glClearStencil(oldStencil));
}

void RenderTexture::onClearDepth() { clearDepthWith(m_clearDepth); }

void RenderTexture::clearDepthWith(float depth)
{
    GLfloat oldDepth = 0;
    glCheck(glGetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepth));
    glCheck(glClearDepthf(depth));
    GL::clear(GL_DEPTH_BUFFER_BIT);
    glCheck(glClearDepthf(oldDepth));
    m_depthBufferCleared = std::clamp(depth, 0.0f, 1.0f);
}

void RenderTexture::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!m_visible || !isVisitableByVisitingCamera())
        return;
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, m_modelViewTransform);
    if (Node* sprite = spriteNode())
        sprite->visit(renderer, m_modelViewTransform, flags);
    draw(renderer, m_modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void RenderTexture::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!m_autoDraw || !canDraw())
        return;
    begin();
    queueClear(renderer);
    sortAllChildren();
    Node* sprite = spriteNode();
    for (Node* child : children()) {
        if (child != sprite)
            child->visit(renderer, transform, flags);
    }
    end();
}

Image* RenderTexture::newImage(bool flipImage)
{
    if (m_texture == nullptr)
        return nullptr;
    const Size size = m_texture->getContentSizeInPixels();
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    auto* image = new (std::nothrow) Image();
    if (image == nullptr || width <= 0 || height <= 0)
        return image;
    const std::size_t rowSize = static_cast<std::size_t>(width) * 4;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> rows;
    try {
        pixels.resize(rowSize * static_cast<std::size_t>(height));
        rows.resize(flipImage ? pixels.size() : 0);
    } catch (const std::bad_alloc&) {
        return image;
    }

    GLint oldFBO = 0;
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFBO));
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, m_FBO.id()));
    clearThroughTextureCopy();
    glCheck(glPixelStorei(GL_PACK_ALIGNMENT, 1));
    glCheck(glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()));
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFBO)));

    if (flipImage) {
        // GL's bottom row becomes the image's top row.
        for (int row = 0; row < height; ++row)
            std::memcpy(&rows[static_cast<std::size_t>(row) * rowSize],
                        &pixels[static_cast<std::size_t>(height - 1 - row) * rowSize], rowSize);
        pixels.swap(rows);
    }
    // The target holds premultiplied colours: a PNG made from the picture divides them back out.
    image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8, true);
    return image;
}

bool RenderTexture::saveToFile(const std::string& fileName, bool isRGBA, const SaveFileCallback& callback)
{
    std::string lower = fileName;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find(".png") != std::string::npos)
        return saveToFile(fileName, Image::Format::PNG, isRGBA, callback);
    return saveToFile(fileName, Image::Format::JPG, false, callback);
}

bool RenderTexture::saveToFile(const std::string& fileName, Image::Format /*format*/, bool isRGBA,
                               const SaveFileCallback& callback)
{
    if (fileName.empty()) {
        log("RenderTexture: saveToFile needs a file name");
        return false;
    }
    Renderer* renderer = Director::getInstance()->getRenderer();
    // Asked from a callback of the render (another save's, a capture's, a draw handler): the
    // frame's queue is past, and a command queued there would be dropped undrawn.
    if (renderer->wouldMissTheRender())
        return saveAfterTheRender(fileName, isRGBA, callback);
    freeDrawnCommands(renderer);
    if (m_queuedSaves >= static_cast<std::size_t>(maxSaves())) {
        log("RenderTexture: %d saves already wait for this frame (setting \"%s\"): \"%s\" is not saved", maxSaves(),
            kMaxSavesSetting, fileName.c_str());
        return false;
    }
    FrameCommand* save = &frameCommand(renderer);
    ++m_queuedSaves;
    m_saveFileCallback = callback;
    save->path = FileUtils::getInstance()->getWritablePath() + fileName;
    save->isRGBA = isRGBA;
    save->callback = callback;
    save->command.func = [this, at = save] { writeFile(at->path, at->isRGBA, at->callback, at->picture); };
    // A pass of this node later in the frame draws at its end, before the frame reaches this
    // save: that pass takes the picture for it first.
    m_waitingSaves.push_back(m_usedCommands - 1);
    markQueued();
    renderer->addCommand(&save->command);
    return true;
}

std::vector<RenderTexture::SaveAfterTheRender>& RenderTexture::savesAfterTheRender()
{
    static auto* saves = new std::vector<SaveAfterTheRender>();
    return *saves;
}

bool RenderTexture::saveAfterTheRender(const std::string& fileName, bool isRGBA, const SaveFileCallback& callback)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    if (scheduler == nullptr) {
        log("RenderTexture: no scheduler to save \"%s\" after the render", fileName.c_str());
        return false;
    }
    if (m_savesAfterRender >= static_cast<std::size_t>(maxSaves())) {
        log("RenderTexture: %d saves already wait for the next frame (setting \"%s\"): \"%s\" is not saved",
            maxSaves(), kMaxSavesSetting, fileName.c_str());
        return false;
    }
    // The picture as it is now, with every pass of the frame drawn into it: what the next frame
    // draws before the save is written must not reach the file.
    Image* picture = newImage(true);
    m_saveFileCallback = callback;
    retain();
    ++m_savesAfterRender;
    std::vector<SaveAfterTheRender>& waiting = savesAfterTheRender();
    waiting.push_back({this, picture, FileUtils::getInstance()->getWritablePath() + fileName, isRGBA, callback});
    // Written from the next update, out of every callback: a save asked by each save's callback
    // waits a frame each time instead of nesting. One call writes all that wait then.
    if (waiting.size() == 1)
        scheduler->performFunctionInMainThread([] { writeSavesAskedWhileDrawing(); });
    return true;
}

void RenderTexture::writeSavesAskedWhileDrawing()
{
    // Taken out first: a callback may ask for more, which the frame's own queue takes now.
    std::vector<SaveAfterTheRender> saves;
    saves.swap(savesAfterTheRender());
    for (SaveAfterTheRender& save : saves) {
        --save.target->m_savesAfterRender;
        save.target->writeFile(save.path, save.isRGBA, save.callback, save.picture);
        if (save.picture)
            save.picture->release();
        save.target->release();
    }
}

void RenderTexture::onSaveToFile(const std::string& fullPath, bool isRGBA)
{
    writeFile(fullPath, isRGBA, m_saveFileCallback, nullptr);
}

void RenderTexture::writeFile(const std::string& fullPath, bool isRGBA, const SaveFileCallback& callback,
                              Image* picture)
{
    Image* image = picture;
    if (image)
        image->retain();
    else
        image = newImage(true);
    // The image logs why a write failed.
    const bool saved = image != nullptr && image->saveToFile(fullPath, !isRGBA);
    if (saved && Director::getInstance()->getTextureCache())
        Director::getInstance()->getTextureCache()->fileWritten(fullPath);
    if (callback)
        callback(this, saved ? fullPath : std::string());
    if (image)
        image->release();
}

} // namespace mica
