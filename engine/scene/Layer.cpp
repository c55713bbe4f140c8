/*
 * Implements a node that turns input events into handler calls, two rectangle nodes filled with a
 * flat colour or a two-colour blend, and a node that shows one of several pages at a time. Touch,
 * key and acceleration events arrive through listeners whose lambdas call the layer's own
 * handlers, and those pass them to the script engine when the layer's script type allows it. In
 * the colour layers, setContentSize writes the corner positions and updateColor the corner
 * colours; draw transforms the corners and queues a command, and onDraw hands both arrays to GL.
 * The gradient changes just the corner colours. The multiplexer holds its own reference to its
 * pages, so a detached page stays alive.
 */
#include "scene/Layer.h"

#include <cmath>
#include <new>

#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/base/StringFormat.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerAcceleration.h"
#include "core/event/EventListenerKeyboard.h"
#include "core/event/EventListenerTouch.h"
#include "core/frame/Director.h"
#include "core/frame/ScriptSupport.h"
#include "platform/linux/Device.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"

namespace mica {

namespace {

// Returns the engine's answer, or 0 when no engine is set, so a caller cannot tell a missing
// engine from a script that answered 0.
int sendScriptEvent(ScriptEventType type, void* data)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine)
        return 0;
    // The event and the argument block behind data live on the stack of this call chain, so a
    // script handler must not keep pointers to them after sendEvent returns.
    ScriptEvent event(type, data);
    return engine->sendEvent(&event);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Layer

Layer::Layer()
{
    m_ignoreAnchorPointForPosition = true;
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Layer::~Layer() = default;

Layer* Layer::create()
{
    // The non-throwing new reports a failed allocation as a null pointer rather than an exception,
    // so autoreleaseIfInit is where that case arrives.
    return autoreleaseIfInit(new (std::nothrow) Layer(), [](Layer* l) { return l->init(); });
}

bool Layer::init()
{
    // The window size is read once, here; nothing in this class follows a later change of it.
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

std::string Layer::getDescription() const { return StringUtils::format("<Layer | Tag = %d>", m_tag); }

// The listener exists only while touch is enabled. Its kind, one touch at a time or all at once,
// is fixed when it is created, which is why the setters below rebuild it.
void Layer::setTouchEnabled(bool enabled)
{
    if (m_touchEnabled == enabled)
        return;
    m_touchEnabled = enabled;
    if (!enabled) {
        // The listener is taken out of the dispatcher before the pointer is cleared, since its
        // lambdas capture this layer and the pointer is what identifies it.
        m_eventDispatcher->removeEventListener(m_touchListener);
        m_touchListener = nullptr;
        return;
    }
    if (m_touchListener)
        return;
    if (m_touchMode == Touch::DispatchMode::ONE_BY_ONE) {
        auto* listener = EventListenerTouchOneByOne::create();
        // The swallow flag is copied into the listener here and has no effect in the all-at-once
        // branch.
        listener->setSwallowTouches(m_swallowsTouches);
        listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        m_touchListener = listener;
    } else {
        auto* listener = EventListenerTouchAllAtOnce::create();
        listener->onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
        listener->onTouchesMoved = [this](const std::vector<Touch*>& t, Event* e) { onTouchesMoved(t, e); };
        listener->onTouchesEnded = [this](const std::vector<Touch*>& t, Event* e) { onTouchesEnded(t, e); };
        listener->onTouchesCancelled = [this](const std::vector<Touch*>& t, Event* e) { onTouchesCancelled(t, e); };
        m_touchListener = listener;
    }
    m_eventDispatcher->addEventListenerWithSceneGraphPriority(m_touchListener, this);
}

void Layer::setTouchMode(Touch::DispatchMode mode)
{
    if (m_touchMode == mode)
        return;
    // The new mode must be stored before the off and on calls, because the second call reads it to
    // choose the listener. Going through off is needed too: setTouchEnabled(true) on an enabled
    // layer returns at once.
    m_touchMode = mode;
    if (m_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setSwallowsTouches(bool swallows)
{
    if (m_swallowsTouches == swallows)
        return;
    m_swallowsTouches = swallows;
    // With touch off, storing the flag is enough; the next setTouchEnabled(true) reads it.
    if (m_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

// Gives 0 without contacting the engine unless the layer is a Lua one; otherwise gives the
// script's answer, which only onTouchBegan uses.
int Layer::executeScriptTouchHandler(EventTouch::EventCode code, Touch* touch, Event* event)
{
    if (m_scriptType != kScriptTypeLua)
        return 0;
    LayerTouchScriptArgs args(static_cast<int>(code), this, touch, event);
    return sendScriptEvent(kTouchEvent, &args);
}

int Layer::executeScriptTouchesHandler(EventTouch::EventCode code, const std::vector<Touch*>& touches, Event* event)
{
    if (m_scriptType != kScriptTypeLua)
        return 0;
    LayerTouchesScriptArgs args(static_cast<int>(code), this, &touches, event);
    return sendScriptEvent(kTouchesEvent, &args);
}

// The result becomes the listener's answer to the touch. A Lua layer accepts when its script
// returns non-zero, and so declines when no engine is set; any other layer accepts every touch
// unless a subclass decides otherwise.
bool Layer::onTouchBegan(Touch* touch, Event* event)
{
    if (m_scriptType == kScriptTypeLua)
        return executeScriptTouchHandler(EventTouch::EventCode::BEGAN, touch, event) != 0;
    return true;
}

void Layer::onTouchMoved(Touch* touch, Event* event)
{
    executeScriptTouchHandler(EventTouch::EventCode::MOVED, touch, event);
}

void Layer::onTouchEnded(Touch* touch, Event* event)
{
    executeScriptTouchHandler(EventTouch::EventCode::ENDED, touch, event);
}

void Layer::onTouchCancelled(Touch* touch, Event* event)
{
    executeScriptTouchHandler(EventTouch::EventCode::CANCELLED, touch, event);
}

void Layer::onTouchesBegan(const std::vector<Touch*>& touches, Event* event)
{
    executeScriptTouchesHandler(EventTouch::EventCode::BEGAN, touches, event);
}

void Layer::onTouchesMoved(const std::vector<Touch*>& touches, Event* event)
{
    executeScriptTouchesHandler(EventTouch::EventCode::MOVED, touches, event);
}

void Layer::onTouchesEnded(const std::vector<Touch*>& touches, Event* event)
{
    executeScriptTouchesHandler(EventTouch::EventCode::ENDED, touches, event);
}

void Layer::onTouchesCancelled(const std::vector<Touch*>& touches, Event* event)
{
    executeScriptTouchesHandler(EventTouch::EventCode::CANCELLED, touches, event);
}

// The device sensor is switched before the listener changes, and a new listener is created on each
// enabling, so the layer holds at most one.
void Layer::setAccelerometerEnabled(bool enabled)
{
    if (m_accelerometerEnabled == enabled)
        return;
    m_accelerometerEnabled = enabled;
    Device::setAccelerometerEnabled(enabled);
    m_eventDispatcher->removeEventListener(m_accelerationListener);
    m_accelerationListener = nullptr;
    if (enabled) {
        m_accelerationListener =
            EventListenerAcceleration::create([this](Acceleration* a, Event* e) { onAcceleration(a, e); });
        m_eventDispatcher->addEventListenerWithSceneGraphPriority(m_accelerationListener, this);
    }
}

// The interval is not stored: a call made while the accelerometer is off or the layer is not
// running has no effect, so enable first and set the interval once the layer runs.
void Layer::setAccelerometerInterval(double seconds)
{
    if (m_accelerometerEnabled && m_running)
        Device::setAccelerometerInterval(static_cast<float>(seconds));
}

// Unlike the touch handlers, which serve Lua alone, this forwards for every script type other than
// none.
void Layer::onAcceleration(Acceleration* acceleration, Event*)
{
    if (m_scriptType == kScriptTypeNone)
        return;
    NodeScriptArgs args(this, acceleration);
    sendScriptEvent(kAccelerometerEvent, &args);
}

void Layer::setKeyboardEnabled(bool enabled)
{
    if (m_keyboardEnabled == enabled)
        return;
    m_keyboardEnabled = enabled;
    m_eventDispatcher->removeEventListener(m_keyboardListener);
    m_keyboardListener = nullptr;
    if (enabled) {
        auto* listener = EventListenerKeyboard::create();
        listener->onKeyPressed = [this](EventKeyboard::KeyCode k, Event* e) { onKeyPressed(k, e); };
        listener->onKeyReleased = [this](EventKeyboard::KeyCode k, Event* e) { onKeyReleased(k, e); };
        m_keyboardListener = listener;
        m_eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    }
}

// A key press does nothing by default; scripts hear of a key when it is released, through
// onKeyReleased.
void Layer::onKeyPressed(EventKeyboard::KeyCode, Event*) {}

void Layer::onKeyReleased(EventKeyboard::KeyCode keyCode, Event*)
{
    if (m_scriptType == kScriptTypeNone)
        return;
    KeypadScriptArgs args(static_cast<int>(keyCode), this);
    sendScriptEvent(kKeypadEvent, &args);
}

// ---------------------------------------------------------------------------------------------
// LayerColor

LayerColor::LayerColor() = default;
LayerColor::~LayerColor() = default;

LayerColor* LayerColor::create()
{
    return autoreleaseIfInit(new (std::nothrow) LayerColor(), [](LayerColor* l) { return l->init(); });
}

LayerColor* LayerColor::create(const Color4B& color)
{
    return autoreleaseIfInit(new (std::nothrow) LayerColor(), [&](LayerColor* l) { return l->initWithColor(color); });
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height)
{
    return autoreleaseIfInit(new (std::nothrow) LayerColor(),
                [&](LayerColor* l) { return l->initWithColor(color, width, height); });
}

std::string LayerColor::getDescription() const { return StringUtils::format("<LayerColor | Tag = %d>", m_tag); }

bool LayerColor::init()
{
    const Size s = Director::getInstance()->getWinSize();
    return initWithColor(Color4B(0, 0, 0, 0), s.width, s.height);
}

bool LayerColor::initWithColor(const Color4B& color)
{
    const Size s = Director::getInstance()->getWinSize();
    return initWithColor(color, s.width, s.height);
}

// The other init variants of the colour layers all end here. The order matters: the corners are
// zeroed before the final setContentSize, and the colour is set before updateColor reads it.
bool LayerColor::initWithColor(const Color4B& color, float width, float height)
{
    Layer::init();
    // updateColor leaves red, green and blue unmultiplied by alpha, so the blend function has to
    // do that multiplication.
    m_blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    // Both copies of the colour and the opacity are set directly; updateColor reads the displayed
    // ones.
    m_displayedColor = m_realColor = Color3B(color.r, color.g, color.b);
    m_displayedOpacity = m_realOpacity = color.a;
    // setContentSize never writes corner 0, the y of corner 1 or the x of corner 2, so these must
    // start at zero. Layer::init has already set a window-sized rectangle, which this clears.
    for (Vec2& v : m_squareVertices)
        v = Vec2::ZERO;
    updateColor();
    setContentSize(Size(width, height));
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP));
    return true;
}

void LayerColor::changeWidth(float width) { setContentSize(Size(width, m_contentSize.height)); }
void LayerColor::changeHeight(float height) { setContentSize(Size(m_contentSize.width, height)); }
void LayerColor::changeWidthAndHeight(float width, float height) { setContentSize(Size(width, height)); }

// Keeps the corners in step with the node's size, in the order bottom left, bottom right, top
// left, top right. For 200 by 100 they are (0,0), (200,0), (0,100) and (200,100), the order the
// triangle strip in onDraw relies on.
void LayerColor::setContentSize(const Size& size)
{
    m_squareVertices[1].x = size.width;
    m_squareVertices[2].y = size.height;
    m_squareVertices[3] = Vec2(size.width, size.height);
    Layer::setContentSize(size);
}

// Converts the displayed colour and opacity from 0–255 to 0–1 and gives all four corners the same
// value. The gradient calls this first and then overwrites the corners.
void LayerColor::updateColor()
{
    const Color4F c(m_displayedColor.r / 255.0f, m_displayedColor.g / 255.0f, m_displayedColor.b / 255.0f,
                    m_displayedOpacity / 255.0f);
    for (Color4F& corner : m_squareColors)
        corner = c;
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    m_customCommand.init(m_globalZOrder);
    // The transform and flags are kept in members so that the lambda needs to capture only this.
    // The layer, which also owns the command, must therefore stay alive until the command has run.
    m_drawTransform = transform;
    m_drawFlags = flags;
    m_customCommand.func = [this] { onDraw(m_drawTransform, m_drawFlags); };
    renderer->addCommand(&m_customCommand);

    for (int i = 0; i < 4; ++i) {
        // The corners are transformed on the CPU and divided by w, so the array given to GL
        // already holds positions with the model-view transform applied. Changing m_squareVertices
        // has no visible effect until the next draw.
        Vec4 p(m_squareVertices[i].x, m_squareVertices[i].y, m_positionZ, 1.0f);
        Vec4 out;
        m_modelViewTransform.transformVector(p, &out);
        m_noMVPVertices[i] = Vec3(out.x / out.w, out.y / out.w, out.z / out.w);
    }
}

void LayerColor::onDraw(const Mat4& transform, uint32_t)
{
    GLProgram* program = getGLProgram();
    if (!program)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::enableVertexAttribs((1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_COLOR));
    // The two pointers below are addresses in client memory. With a buffer still bound, GL would
    // read them as offsets into that buffer.
    GL::bindArrayBuffer(0);
    // A stride of 0 means tightly packed, so Vec3 and Color4F must stay exactly three and four
    // floats with no padding.
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, m_noMVPVertices));
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, 0, m_squareColors));
    GL::blendFunc(m_blendFunc.src, m_blendFunc.dst);
    // The strip forms triangles 0-1-2 and 1-2-3, which together cover the rectangle.
    glCheck(glDrawArrays(GL_TRIANGLE_STRIP, 0, 4));
    Director::getInstance()->getRenderer()->countDrawCall(4);
}

// ---------------------------------------------------------------------------------------------
// LayerGradient

LayerGradient::~LayerGradient() = default;

LayerGradient* LayerGradient::create()
{
    return autoreleaseIfInit(new (std::nothrow) LayerGradient(), [](LayerGradient* l) { return l->init(); });
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end)
{
    return autoreleaseIfInit(new (std::nothrow) LayerGradient(), [&](LayerGradient* l) { return l->initWithColor(start, end); });
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end, const Vec2& v)
{
    return autoreleaseIfInit(new (std::nothrow) LayerGradient(),
                [&](LayerGradient* l) { return l->initWithColor(start, end, v); });
}

std::string LayerGradient::getDescription() const
{
    return StringUtils::format("<LayerGradient | Tag = %d>", m_tag);
}

bool LayerGradient::init() { return initWithColor(Color4B(0, 0, 0, 255), Color4B(0, 0, 0, 255)); }

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end)
{
    // The default direction points down: the start colour is at the top edge and the end colour at
    // the bottom.
    return initWithColor(start, end, Vec2(0.0f, -1.0f));
}

// The gradient's own fields are set before the base init, because that calls updateColor, which
// reads them. The start alpha goes to m_startOpacity and the node's opacity starts at 255, so the
// node's opacity can later fade both ends together.
bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end, const Vec2& v)
{
    m_endColor = Color3B(end.r, end.g, end.b);
    m_endOpacity = end.a;
    m_startOpacity = start.a;
    m_alongVector = v;
    m_compressedInterpolation = true;
    return LayerColor::initWithColor(Color4B(start.r, start.g, start.b, 255));
}

void LayerGradient::setEndColor(const Color3B& color)
{
    m_endColor = color;
    updateColor();
}

void LayerGradient::setStartOpacity(uint8_t opacity)
{
    m_startOpacity = opacity;
    updateColor();
}

void LayerGradient::setEndOpacity(uint8_t opacity)
{
    m_endOpacity = opacity;
    updateColor();
}

void LayerGradient::setVector(const Vec2& v)
{
    m_alongVector = v;
    updateColor();
}

void LayerGradient::setCompressedInterpolation(bool compressed)
{
    m_compressedInterpolation = compressed;
    updateColor();
}

// Gives each corner a share f of the start colour, from its place along the direction vector, and
// GL interpolates between corners. The start colour is the node's displayed colour; the end colour
// has its own field.
void LayerGradient::updateColor()
{
    LayerColor::updateColor();

    const float h = m_alongVector.length();
    // A zero vector has no direction to normalise, so the flat fill made just above stays.
    if (h == 0.0f)
        return;
    const float c = std::sqrt(2.0f);
    Vec2 u(m_alongVector.x / h, m_alongVector.y / h);
    // Compression stretches u until |x| + |y| equals the square root of 2, so the extreme corners
    // get the pure colours. For (0,-1), u becomes (0,-1.414) and the shares are 0 at the bottom
    // and 1 at the top; uncompressed they are about 0.15 and 0.85. A 45-degree diagonal is the
    // same either way. The divisor is at least 1, as u has unit length.
    if (m_compressedInterpolation) {
        const float scale = 1.0f / (std::fabs(u.x) + std::fabs(u.y));
        u = u * (scale * c);
    }

    // The node's opacity scales each end's own alpha: a start opacity of 128 under a node opacity
    // of 128 gives 128 × 0.502 / 255, about 0.25.
    const float opacity = m_displayedOpacity / 255.0f;
    const Color4F S(m_displayedColor.r / 255.0f, m_displayedColor.g / 255.0f, m_displayedColor.b / 255.0f,
                    m_startOpacity * opacity / 255.0f);
    const Color4F E(m_endColor.r / 255.0f, m_endColor.g / 255.0f, m_endColor.b / 255.0f,
                    m_endOpacity * opacity / 255.0f);
    const float d = 2.0f * c;
    // Corners follow the order of m_squareVertices, with the signs set by which side each lies on.
    // Since |u.x| + |u.y| never exceeds c, each share stays within 0 to 1, apart from rounding.
    const float f[4] = {(c + u.x + u.y) / d, (c - u.x + u.y) / d, (c + u.x - u.y) / d, (c - u.x - u.y) / d};
    for (int i = 0; i < 4; ++i) {
        m_squareColors[i] = Color4F(E.r + (S.r - E.r) * f[i], E.g + (S.g - E.g) * f[i], E.b + (S.b - E.b) * f[i],
                                    E.a + (S.a - E.a) * f[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// LayerMultiplex

LayerMultiplex::~LayerMultiplex()
{
    // Balances the retain made in addLayer. Pages that are not on show are cleaned up here too,
    // and slots emptied by switchToAndReleaseMe are skipped.
    for (Layer* layer : m_layers) {
        if (layer) {
            layer->cleanup();
            layer->release();
        }
    }
}

LayerMultiplex* LayerMultiplex::create()
{
    return autoreleaseIfInit(new (std::nothrow) LayerMultiplex(), [](LayerMultiplex* l) { return l->init(); });
}

LayerMultiplex* LayerMultiplex::createWithArray(const Vector<Layer*>& layers)
{
    return autoreleaseIfInit(new (std::nothrow) LayerMultiplex(), [&](LayerMultiplex* l) { return l->initWithArray(layers); });
}

std::string LayerMultiplex::getDescription() const
{
    return StringUtils::format("<LayerMultiplex | Tag = %d, Layers = %d", m_tag,
                               static_cast<int>(children().size()));
}

bool LayerMultiplex::init()
{
    Layer::init();
    m_enabledLayer = 0;
    return true;
}

// Attaches only the first page. Null entries are dropped by addLayer, so page indices count the
// layers kept: from A, null, B, the index of B is 1.
bool LayerMultiplex::initWithArray(const Vector<Layer*>& layers)
{
    Layer::init();
    m_layers.reserve(m_layers.size() + static_cast<size_t>(layers.size()));
    for (Layer* layer : layers)
        addLayer(layer);
    m_enabledLayer = 0;
    if (!m_layers.empty() && m_layers[0])
        addChild(m_layers[0]);
    return true;
}

// Keeps the page without showing it, even when it is the first one; it appears once switchTo is
// given its index.
void LayerMultiplex::addLayer(Layer* layer)
{
    if (!layer)
        return;
    layer->retain();
    m_layers.push_back(layer);
}

bool LayerMultiplex::canSwitchTo(int n) const
{
    // The checks run left to right: a negative n is rejected before the cast to an unsigned type,
    // and the slot is read only once n is known to be in range. An emptied slot counts as no
    // layer.
    if (n < 0 || static_cast<size_t>(n) >= m_layers.size() || !m_layers[static_cast<size_t>(n)]) {
        log("LayerMultiplex: no layer at index %d", n);
        return false;
    }
    return true;
}

void LayerMultiplex::switchTo(int n)
{
    // Checked before anything is removed, so a bad index leaves the current page on show.
    if (!canSwitchTo(n))
        return;
    // The range check covers a multiplexer that had no pages when it was initialised, where
    // m_enabledLayer is 0 with nothing at that index. The page removed keeps the reference held by
    // m_layers and can be shown again.
    if (m_enabledLayer < m_layers.size() && m_layers[m_enabledLayer])
        removeChild(m_layers[m_enabledLayer], true);
    m_enabledLayer = static_cast<unsigned int>(n);
    addChild(m_layers[m_enabledLayer]);
}

void LayerMultiplex::switchToAndReleaseMe(int n)
{
    if (!canSwitchTo(n))
        return;
    if (m_enabledLayer < m_layers.size() && m_layers[m_enabledLayer]) {
        Layer* current = m_layers[m_enabledLayer];
        removeChild(current, true);
        // The slot is emptied, not erased, so the other pages keep their indices. Going from page
        // 0 to page 2 of three leaves null, B, C, and a later switchTo(0) is refused.
        m_layers[m_enabledLayer] = nullptr;
        // Drops the reference taken by addLayer, after the page has left both the child list and
        // m_layers; it may be destroyed here unless something else retains it.
        current->release();
    }
    m_enabledLayer = static_cast<unsigned int>(n);
    addChild(m_layers[m_enabledLayer]);
}

} // namespace mica
