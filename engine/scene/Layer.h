#pragma once

#include <string>
#include <vector>

#include "core/base/Types.h"
#include "core/base/Vector.h"
#include "core/event/EventKeyboard.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "renderer/CustomCommand.h"
#include "renderer/TextureProtocol.h"
#include "scene/Node.h"

namespace mica {

class Acceleration;
class Event;
class EventListener;
class __Set;

/**
 * @brief The node through which a screen receives input: it creates its touch, keyboard and
 * acceleration listeners on demand and forwards what they deliver to overridable operations, or
 * to the script engine when the layer belongs to a Lua script.
 */
class Layer : public Node {
public:
    static Layer* create();

    ~Layer() override;
    std::string getDescription() const override;
    bool init() override;

    // Older callbacks, kept as overridable operations; nothing in the layer calls them.
    virtual bool mcTouchBegan(Touch*, Event*) { return false; }
    virtual void mcTouchMoved(Touch*, Event*) {}
    virtual void mcTouchEnded(Touch*, Event*) {}
    virtual void mcTouchCancelled(Touch*, Event*) {}
    virtual void mcTouchesBegan(__Set*, Event*) {}
    virtual void mcTouchesMoved(__Set*, Event*) {}
    virtual void mcTouchesEnded(__Set*, Event*) {}
    virtual void mcTouchesCancelled(__Set*, Event*) {}

    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);

    virtual void didAccelerate(Acceleration*) {}
    virtual void onAcceleration(Acceleration* acceleration, Event* event);
    virtual void registerWithTouchDispatcher() {}

    virtual bool isTouchEnabled() const { return m_touchEnabled; }
    virtual void setTouchEnabled(bool enabled);
    virtual void setTouchMode(Touch::DispatchMode mode);
    virtual Touch::DispatchMode getTouchMode() const { return m_touchMode; }
    virtual void setSwallowsTouches(bool swallows);
    virtual bool isSwallowsTouches() const { return m_swallowsTouches; }

    virtual bool isAccelerometerEnabled() const { return m_accelerometerEnabled; }
    virtual void setAccelerometerEnabled(bool enabled);
    virtual void setAccelerometerInterval(double seconds);

    virtual bool isKeyboardEnabled() const { return m_keyboardEnabled; }
    virtual void setKeyboardEnabled(bool enabled);
    virtual void keyPressed(int) {}
    virtual void keyReleased(int) {}
    virtual void onKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);
    virtual void onKeyReleased(EventKeyboard::KeyCode keyCode, Event* event);
    virtual bool isKeypadEnabled() const { return m_keyboardEnabled; }
    virtual void setKeypadEnabled(bool enabled) { setKeyboardEnabled(enabled); }
    virtual void keyBackClicked() {}
    virtual void keyMenuClicked() {}

    /// Sends a touch script event; the engine's result, or 0 when the layer has no script.
    int executeScriptTouchHandler(EventTouch::EventCode code, Touch* touch, Event* event);
    int executeScriptTouchesHandler(EventTouch::EventCode code, const std::vector<Touch*>& touches, Event* event);

protected:
    Layer();

    bool m_touchEnabled{false};
    bool m_accelerometerEnabled{false};
    bool m_keyboardEnabled{false};
    EventListener* m_touchListener{nullptr};
    EventListener* m_keyboardListener{nullptr};
    EventListener* m_accelerationListener{nullptr};
    Touch::DispatchMode m_touchMode{Touch::DispatchMode::ALL_AT_ONCE};
    bool m_swallowsTouches{true};
};

/// A layer that draws a rectangle of one colour (one colour per corner for its subclasses).
class LayerColor : public Layer, public BlendProtocol {
public:
    static LayerColor* create();
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);

    ~LayerColor() override;
    std::string getDescription() const override;
    bool init() override;
    bool initWithColor(const Color4B& color);
    virtual bool initWithColor(const Color4B& color, float width, float height);

    void changeWidth(float width);
    void changeHeight(float height);
    void changeWidthAndHeight(float width, float height);

    void setContentSize(const Size& size) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    const BlendFunc& getBlendFunc() const override { return m_blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) override { m_blendFunc = blendFunc; }

    /// Corner positions and colours in strip order (0,0), (w,0), (0,h), (w,h).
    const Vec2* getSquareVertices() const { return m_squareVertices; }
    const Color4F* getSquareColors() const { return m_squareColors; }

protected:
    LayerColor();
    void updateColor() override;
    void onDraw(const Mat4& transform, uint32_t flags);

    BlendFunc m_blendFunc{BlendFunc::ALPHA_PREMULTIPLIED};
    Vec2 m_squareVertices[4];
    Color4F m_squareColors[4];
    CustomCommand m_customCommand;
    // What the queued command draws with: kept here, so that queueing it allocates nothing.
    Mat4 m_drawTransform;
    uint32_t m_drawFlags{0};
    Vec3 m_noMVPVertices[4];
};

/// A colour layer whose colour runs from a start to an end colour along a direction vector.
class LayerGradient : public LayerColor {
public:
    static LayerGradient* create();
    static LayerGradient* create(const Color4B& start, const Color4B& end);
    static LayerGradient* create(const Color4B& start, const Color4B& end, const Vec2& v);

    ~LayerGradient() override;
    std::string getDescription() const override;
    bool init() override;
    bool initWithColor(const Color4B& start, const Color4B& end);
    bool initWithColor(const Color4B& start, const Color4B& end, const Vec2& v);
    using LayerColor::initWithColor;

    const Color3B& getStartColor() const { return getColor(); }
    void setStartColor(const Color3B& color) { setColor(color); }
    const Color3B& getEndColor() const { return m_endColor; }
    void setEndColor(const Color3B& color);
    uint8_t getStartOpacity() const { return m_startOpacity; }
    void setStartOpacity(uint8_t opacity);
    uint8_t getEndOpacity() const { return m_endOpacity; }
    void setEndOpacity(uint8_t opacity);
    const Vec2& getVector() const { return m_alongVector; }
    void setVector(const Vec2& v);
    bool isCompressedInterpolation() const { return m_compressedInterpolation; }
    void setCompressedInterpolation(bool compressed);

protected:
    LayerGradient() = default;
    void updateColor() override;

    Color3B m_endColor{Color3B::BLACK};
    uint8_t m_startOpacity{255};
    uint8_t m_endOpacity{255};
    Vec2 m_alongVector{0.0f, -1.0f};
    bool m_compressedInterpolation{true};
};

/// Holds several layers and shows exactly one of them as its child.
class LayerMultiplex : public Layer {
public:
    static LayerMultiplex* create();
    static LayerMultiplex* createWithArray(const Vector<Layer*>& layers);

    ~LayerMultiplex() override;
    std::string getDescription() const override;
    bool init() override;
    bool initWithArray(const Vector<Layer*>& layers);

    void addLayer(Layer* layer);
    /// Shows layer n instead of the current one; an index outside the list or at an emptied
    /// place is refused with a log line.
    void switchTo(int n);
    /// As `switchTo`, and the current layer also leaves the list (its place stays empty).
    void switchToAndReleaseMe(int n);

    unsigned int getEnabledLayer() const { return m_enabledLayer; }
    /// The held layers in order; a place emptied by `switchToAndReleaseMe` is null.
    const std::vector<Layer*>& getLayers() const { return m_layers; }

protected:
    LayerMultiplex() = default;
    bool canSwitchTo(int n) const;

    unsigned int m_enabledLayer{0};
    // Retained by hand: an emptied place stays in the list as null.
    std::vector<Layer*> m_layers;
};

} // namespace mica
