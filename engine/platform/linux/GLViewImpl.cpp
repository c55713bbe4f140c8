#include "platform/linux/GLViewImpl.h"

#include <GLES2/gl2ext.h>

#include <new>

#include "core/base/Log.h"
#include "core/frame/Director.h"
#include "platform/linux/FrameDriver.h"
#include "platform/linux/HostView.h"
#include "platform/linux/Injection.h"
#include "renderer/GLStateCache.h"

namespace mica {

GLenum GLViewImpl::_pixelFormat = GL_RGB565;
GLenum GLViewImpl::_depthFormat = GL_DEPTH_COMPONENT16;

GLViewImpl* GLViewImpl::create(const std::string& viewName) { return createWithFullScreen(viewName); }

GLViewImpl* GLViewImpl::createWithFullScreen(const std::string& viewName)
{
    return autoreleaseIfInit(new (std::nothrow) GLViewImpl(), [&](auto* v) { return v->initWithFullScreen(viewName); });
}

GLViewImpl* GLViewImpl::createWithRect(const std::string& viewName, Rect rect, float frameZoomFactor)
{
    return autoreleaseIfInit(new (std::nothrow) GLViewImpl(),
                             [&](auto* v) { return v->initWithRect(viewName, rect, frameZoomFactor); });
}

GLViewImpl* GLViewImpl::createWithGLContext(HeadlessGLContext* context, int width, int height, HostView* hostView)
{
    return autoreleaseIfInit(new (std::nothrow) GLViewImpl(),
                             [&](auto* v) { return v->initWithGLContext(context, width, height, hostView); });
}

void GLViewImpl::convertAttrs()
{
    const GLContextAttrs& attrs = _glContextAttrs;
    if (attrs.redBits == 8 && attrs.greenBits == 8 && attrs.blueBits == 8 && attrs.alphaBits == 8)
        _pixelFormat = GL_RGBA8_OES;
    if (attrs.depthBits == 24 && attrs.stencilBits == 8)
        _depthFormat = GL_DEPTH24_STENCIL8_OES;
}

GLViewImpl::~GLViewImpl()
{
    if (m_context && m_framebuffer.id() != 0 && m_context->makeCurrent())
        m_framebuffer.destroy();
    const bool madeCurrent = m_context != nullptr;
    m_ownedContext.reset();
    if (madeCurrent)
        makeDirectorsViewCurrent();
}

bool GLViewImpl::initWithFullScreen(const std::string& viewName)
{
    return initWithRect(viewName, Rect(0, 0, kScreenWidth, kScreenHeight), 1.0f);
}

bool GLViewImpl::initWithRect(const std::string& viewName, Rect rect, float)
{
    // A script's size may be NaN, infinite or past the int range: refused before it is converted.
    const auto convertible = [](float side) { return side > -1.0f && side < 2147483648.0f; };
    if (!convertible(rect.size.width) || !convertible(rect.size.height)) {
        log("GLViewImpl: cannot make a view of %g x %g", static_cast<double>(rect.size.width),
            static_cast<double>(rect.size.height));
        return false;
    }
    convertAttrs();
    const int width = static_cast<int>(rect.size.width);
    const int height = static_cast<int>(rect.size.height);
    setViewName(viewName);
    // Beside the host's view, a script's view draws with the host's context: the textures,
    // buffers and programs the game made are there, and the engine's GL state record is of that
    // context, so the view can become the Director's.
    if (HeadlessGLContext* hostContext = hostContextOfDirectorsView()) {
        const GL::Box viewport = GL::viewportBox();
        m_context = hostContext;
        const bool made = initSurface(width, height);
        makeDirectorsViewCurrent();
        // What runs next in the frame draws where it drew before.
        glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
        GL::viewport(viewport);
        return made;
    }
    auto context = std::make_unique<HeadlessGLContext>();
    HeadlessGLContext::Attributes attributes;
    // The pbuffer is never drawn to; the framebuffer object is the surface.
    attributes.width = 1;
    attributes.height = 1;
    attributes.redBits = _glContextAttrs.redBits;
    attributes.greenBits = _glContextAttrs.greenBits;
    attributes.blueBits = _glContextAttrs.blueBits;
    attributes.alphaBits = _glContextAttrs.alphaBits;
    attributes.depthBits = _glContextAttrs.depthBits;
    attributes.stencilBits = _glContextAttrs.stencilBits;
    if (!context->create(attributes))
        return false;
    m_ownedContext = std::move(context);
    m_context = m_ownedContext.get();
    const bool made = initSurface(width, height);
    // A script's second view: what runs next in the frame still draws with the game's context.
    makeDirectorsViewCurrent();
    return made;
}

bool GLViewImpl::initWithGLContext(HeadlessGLContext* context, int width, int height, HostView* hostView)
{
    if (!context || !context->makeCurrent()) {
        log("GLViewImpl: no GL context to draw with");
        return false;
    }
    convertAttrs();
    m_context = context;
    m_hostView = hostView;
    return initSurface(width, height);
}

bool GLViewImpl::initSurface(int width, int height)
{
    if (!m_framebuffer.create(width, height, _pixelFormat, _depthFormat)) {
        m_context = nullptr;
        m_ownedContext.reset();
        return false;
    }
    // A new surface: GL is set whatever the record holds, then the record is made to match.
    glViewport(0, 0, width, height);
    GL::viewport({0, 0, width, height});
    setFrameSize(static_cast<float>(width), static_cast<float>(height));
    return true;
}

bool GLViewImpl::makeCurrent()
{
    if (!m_context || !m_context->makeCurrent())
        return false;
    m_framebuffer.bind();
    return true;
}

void GLViewImpl::end()
{
    Director* director = Director::getInstanceIfAlive();
    const bool directorsView = director && director->getOpenGLView() == this;
    // The game's view ends with the Director: asked for by a script, it is the Director's end.
    if (directorsView && !director->isPurging()) {
        director->end();
        return;
    }
    // An exit handler's end of the game's view while the purge runs, then the purge's own: the
    // Director's reference goes once.
    if (directorsView && m_endedForDirector)
        return;
    if (m_context && m_context->makeCurrent())
        m_framebuffer.destroy();
    m_context = nullptr;
    m_hostView = nullptr;
    m_ownedContext.reset();
    if (directorsView) {
        // The purge hands over the reference the Director held, and the frames stop with it.
        m_endedForDirector = true;
        FrameDriver::destroyInstance();
        release();
        return;
    }
    // A view a script made: only it ends, and the game's view draws on.
    makeDirectorsViewCurrent();
}

HeadlessGLContext* GLViewImpl::hostContextOfDirectorsView()
{
    Director* director = Director::getInstanceIfAlive();
    auto* view = director ? dynamic_cast<GLViewImpl*>(director->getOpenGLView()) : nullptr;
    // Only a context the host lends outlives every view; a view's own goes with that view.
    if (!view || !view->m_context || view->m_ownedContext)
        return nullptr;
    return view->m_context;
}

void GLViewImpl::makeDirectorsViewCurrent()
{
    Director* director = Director::getInstanceIfAlive();
    auto* view = director ? dynamic_cast<GLViewImpl*>(director->getOpenGLView()) : nullptr;
    if (view && view != this)
        view->makeCurrent();
}

void GLViewImpl::swapBuffers()
{
    // Everything drawn into the framebuffer object is complete once the frame is presented.
    if (m_context)
        glFinish();
}

void GLViewImpl::setIMEKeyboardState(bool open)
{
    // The host's view is the text responder; becoming it brings up the simulated keyboard.
    if (HostView* view = Injection::view()) {
        if (open)
            view->becomeFirstResponder();
        else
            view->resignFirstResponder();
    }
}

bool GLViewImpl::setContentScaleFactor(float contentScaleFactor)
{
    m_contentScaleFactor = contentScaleFactor;
    m_scaleX = m_scaleY = contentScaleFactor;
    return true;
}

float GLViewImpl::getContentScaleFactor() const
{
    return m_hostView ? m_hostView->getContentScaleFactor() : m_contentScaleFactor;
}

std::vector<uint8_t> GLViewImpl::readPixels()
{
    if (!makeCurrent())
        return {};
    return m_context->readPixels(0, 0, m_framebuffer.width(), m_framebuffer.height());
}

bool GLViewImpl::readRows(int top, int count, int width, uint8_t* out)
{
    const int height = m_framebuffer.height();
    if (!out || width != m_framebuffer.width() || top < 0 || count <= 0 || count > height - top || !makeCurrent())
        return false;
    // GL counts rows from the bottom.
    m_context->readPixels(0, height - top - count, m_framebuffer.width(), count, out);
    return true;
}

} // namespace mica
