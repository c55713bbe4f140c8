/*
 * Tests how layers turn touches, keys and accelerometer samples into callbacks or script events,
 * and how colour, gradient and multiplex layers set up their geometry, colours and children. Input
 * goes through the fixture's dispatcher to the layer's listeners. A recording layer or a recording
 * script engine then notes what arrived, and the tests compare those notes. The notes pile up over
 * a test, so expected counts include earlier steps. The script engine and the accelerometer are
 * shared singletons, so what a test changes in them has to be put back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SpriteGLFixture.h"
#include "core/base/ScriptEngineManager.h"
#include "core/event/Acceleration.h"
#include "core/event/EventAcceleration.h"
#include "core/event/EventKeyboard.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "core/frame/ScriptSupport.h"
#include "platform/linux/AccelerometerDispatcher.h"
#include "scene/Layer.h"
#include "support/FakeScriptEngine.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

// Records what each script event carried while it was alive.
class RecordingEngine : public test::FakeScriptEngine {
public:
    struct Sent {
        int type;
        int code;
    };
    int sendEvent(ScriptEvent* event) override
    {
        // The payload is an untyped pointer whose real type follows from the event type, so each
        // branch must cast to the struct belonging to its type. Accelerometer events have no
        // action code: 0 merely says that a value was attached. Types not handled here keep -1 and
        // are not recorded.
        int code = -1;
        if (event->type == kTouchEvent)
            code = static_cast<LayerTouchScriptArgs*>(event->data)->actionType;
        else if (event->type == kTouchesEvent)
            code = static_cast<LayerTouchesScriptArgs*>(event->data)->actionType;
        else if (event->type == kKeypadEvent)
            code = static_cast<KeypadScriptArgs*>(event->data)->actionType;
        else if (event->type == kAccelerometerEvent)
            code = static_cast<NodeScriptArgs*>(event->data)->value != nullptr ? 0 : -1;
        if (code >= 0) // node events of entering the scene are not the layer's
            sent.push_back({event->type, code});
        // The base supplies the return value, which tests choose through sendEventResult to play a
        // script that claims or declines a touch.
        return FakeScriptEngine::sendEvent(event);
    }
    std::vector<Sent> sent;
};

class LayerTest : public test::SpriteGLFixture {
protected:
    // The engine is registered globally, so it is removed here, before the base fixture is torn
    // down, or the next test's layers would still find it.
    void TearDown() override
    {
        ScriptEngineManager::getInstance()->removeScriptEngine();
        SpriteGLFixture::TearDown();
    }

    // Sends one touch through the Director's dispatcher.
    void touch(EventTouch::EventCode code, int id = 1)
    {
        // One Touch object is reused for every call, and the id tells one touch sequence from the
        // next. The event is a local, so listeners must not keep a pointer to it after the
        // dispatch.
        m_touch.setTouchInfo(id, 10, 10);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({&m_touch});
        dispatcher->dispatchEvent(&event);
    }

    Touch m_touch;
};

// Records which of its callbacks the listeners reached.
class RecordingLayer : public Layer {
public:
    static RecordingLayer* create()
    {
        auto* layer = new RecordingLayer();
        layer->init();
        layer->autorelease();
        return layer;
    }
    // Records first, then returns the base class's answer, so the claim being tested is Layer's
    // own decision. Only the began callbacks are overridden, which is why moves and ends add
    // nothing to the list.
    bool onTouchBegan(Touch* t, Event* e) override
    {
        calls.push_back("began");
        return Layer::onTouchBegan(t, e);
    }
    void onTouchesBegan(const std::vector<Touch*>& t, Event* e) override
    {
        calls.push_back("touches began");
        Layer::onTouchesBegan(t, e);
    }
    // Never cleared during a test, so the sizes checked below are running totals.
    std::vector<std::string> calls;
};

TEST_F(LayerTest, TouchListenerFollowsModeAndSwallowFlags)
{
    RecordingLayer* layer = RecordingLayer::create();
    EXPECT_TRUE(layer->isIgnoreAnchorPointForPosition());
    EXPECT_EQ(layer->getDescription(), "<Layer | Tag = -1>");
    scene->addChild(layer);

    // Mode and swallow flag are set before touches are enabled, to show that setting them does not
    // register a listener by itself.
    layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    layer->setSwallowsTouches(false);
    touch(EventTouch::EventCode::BEGAN);
    touch(EventTouch::EventCode::ENDED);
    EXPECT_TRUE(layer->calls.empty()) << "disabled: the values are only stored";

    layer->setTouchEnabled(true);
    // A layer without a script claims every touch; not swallowing, a later listener gets it too.
    int laterMoves = 0;
    // Priority 1 puts this listener behind the layer's, so its move count shows whether the layer
    // let the touch through.
    auto* later = EventListenerTouchOneByOne::create();
    later->onTouchBegan = [](Touch*, Event*) { return true; };
    later->onTouchMoved = [&](Touch*, Event*) { ++laterMoves; };
    dispatcher->addEventListenerWithFixedPriority(later, 1);
    touch(EventTouch::EventCode::BEGAN);
    touch(EventTouch::EventCode::MOVED);
    touch(EventTouch::EventCode::ENDED);
    EXPECT_EQ(layer->calls, (std::vector<std::string>{"began"}));
    EXPECT_EQ(laterMoves, 1);

    // Setting the same value twice must not leave an extra listener behind. One entry came from
    // the first touch, so a total of 2 means touch 2 was recorded just once.
    layer->setSwallowsTouches(true);
    layer->setSwallowsTouches(true);
    touch(EventTouch::EventCode::BEGAN, 2);
    touch(EventTouch::EventCode::MOVED, 2);
    touch(EventTouch::EventCode::ENDED, 2);
    EXPECT_EQ(layer->calls.size(), 2u) << "one listener after the rebuild";
    EXPECT_EQ(laterMoves, 1) << "the rebuilt listener swallows";

    layer->setTouchMode(Touch::DispatchMode::ALL_AT_ONCE);
    dispatcher->removeEventListener(later);
    touch(EventTouch::EventCode::BEGAN, 3);
    touch(EventTouch::EventCode::ENDED, 3);
    EXPECT_EQ(layer->calls.back(), "touches began");
    layer->setTouchEnabled(false);
    touch(EventTouch::EventCode::BEGAN, 4);
    touch(EventTouch::EventCode::ENDED, 4);
    // The three entries are two "began" and one "touches began"; touch 4 added none.
    EXPECT_EQ(layer->calls.size(), 3u) << "disabling removes the listener";
}

TEST_F(LayerTest, LuaLayerForwardsTouchesAndKeyReleasesToTheScript)
{
    auto* engine = new RecordingEngine();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    Layer* layer = Layer::create();
    scene->addChild(layer);
    layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    layer->setTouchEnabled(true);

    int laterBegan = 0;
    auto* later = EventListenerTouchOneByOne::create();
    // Counts the touch and claims it in one expression, as the incremented value is always above
    // zero.
    later->onTouchBegan = [&](Touch*, Event*) { return ++laterBegan > 0; };
    dispatcher->addEventListenerWithFixedPriority(later, 1);

    // A result of 0 stands for a script that declines. The began event is still sent, but the
    // later listener gets the touch and the end is not forwarded to the script.
    engine->sendEventResult = 0;
    touch(EventTouch::EventCode::BEGAN);
    EXPECT_EQ(laterBegan, 1) << "the script did not claim the touch";
    touch(EventTouch::EventCode::ENDED);
    ASSERT_EQ(engine->sent.size(), 1u) << "an unclaimed touch sends nothing more";
    EXPECT_EQ(engine->sent[0].type, kTouchEvent);
    EXPECT_EQ(engine->sent[0].code, 0);

    engine->sendEventResult = 1;
    touch(EventTouch::EventCode::BEGAN, 2);
    touch(EventTouch::EventCode::MOVED, 2);
    touch(EventTouch::EventCode::ENDED, 2);
    EXPECT_EQ(laterBegan, 1) << "claimed and swallowed";
    // One event from the declined touch plus began, moved and ended of the claimed one make four;
    // their codes at indices 1 to 3 are 0, 1 and 2.
    ASSERT_EQ(engine->sent.size(), 4u);
    EXPECT_EQ(engine->sent[2].code, 1);
    EXPECT_EQ(engine->sent[3].code, 2);

    // All-at-once touches go out as touches events.
    layer->setTouchMode(Touch::DispatchMode::ALL_AT_ONCE);
    dispatcher->removeEventListener(later);
    touch(EventTouch::EventCode::BEGAN, 3);
    touch(EventTouch::EventCode::CANCELLED, 3);
    ASSERT_EQ(engine->sent.size(), 6u);
    EXPECT_EQ(engine->sent[4].type, kTouchesEvent);
    EXPECT_EQ(engine->sent[5].code, 3);

    // Keyboard and keypad are two names for one switch: turning on either shows in the other, and
    // so does turning it off below.
    layer->setKeyboardEnabled(true);
    EXPECT_TRUE(layer->isKeypadEnabled());
    EventKeyboard pressed(EventKeyboard::KeyCode::KEY_BACK, true);
    dispatcher->dispatchEvent(&pressed);
    EXPECT_EQ(engine->sent.size(), 6u) << "presses never reach scripts";
    EventKeyboard released(EventKeyboard::KeyCode::KEY_BACK, false);
    dispatcher->dispatchEvent(&released);
    ASSERT_EQ(engine->sent.size(), 7u);
    EXPECT_EQ(engine->sent[6].type, kKeypadEvent);
    // For keys the recorded code is the key itself, not a phase as with touches.
    EXPECT_EQ(engine->sent[6].code, static_cast<int>(EventKeyboard::KeyCode::KEY_BACK));
    layer->setKeypadEnabled(false);
    EXPECT_FALSE(layer->isKeyboardEnabled());
}

TEST_F(LayerTest, AccelerometerSwitchesTheDeviceAndForwardsSamples)
{
    auto* engine = new RecordingEngine();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    AccelerometerDispatcher* device = AccelerometerDispatcher::getInstance();
    // The device outlives the test, so its interval is kept here and set again at the end.
    const float interval = device->getAccelerometerInterval();

    Layer* layer = Layer::create();
    // Enabling switches the device on even before the layer is in a scene, while an interval is
    // passed on only when the layer is both running and enabled.
    layer->setAccelerometerEnabled(true);
    layer->setAccelerometerInterval(interval + 1.0);
    EXPECT_TRUE(device->isAccelerometerEnabled());
    EXPECT_FLOAT_EQ(device->getAccelerometerInterval(), interval) << "not running yet: no change";

    scene->addChild(layer);
    layer->setAccelerometerInterval(interval + 1.0);
    EXPECT_FLOAT_EQ(device->getAccelerometerInterval(), interval + 1.0f);

    Acceleration sample;
    EventAcceleration event(sample);
    dispatcher->dispatchEvent(&event);
    ASSERT_EQ(engine->sent.size(), 1u);
    EXPECT_EQ(engine->sent[0].type, kAccelerometerEvent);

    layer->setAccelerometerEnabled(false);
    EXPECT_FALSE(device->isAccelerometerEnabled());
    layer->setAccelerometerInterval(interval + 2.0);
    EXPECT_FLOAT_EQ(device->getAccelerometerInterval(), interval + 1.0f) << "off: no change";
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(engine->sent.size(), 1u);
    device->setAccelerometerInterval(interval);
}

// The tolerance allows for float rounding yet still separates neighbouring byte values, which lie
// 1/255, about 0.0039, apart.
bool near(const Color4F& c, float r, float g, float b, float a)
{
    return std::fabs(c.r - r) < 1e-5f && std::fabs(c.g - g) < 1e-5f && std::fabs(c.b - b) < 1e-5f &&
           std::fabs(c.a - a) < 1e-5f;
}

TEST_F(LayerTest, ColourLayerGeometryAndDrawing)
{
    LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, 255), 32, 16);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getBlendFunc().src, BlendFunc::ALPHA_NON_PREMULTIPLIED.src);
    layer->changeWidth(40);
    EXPECT_TRUE(layer->getContentSize().equals(Size(40, 16)));
    // Corners run (0,0), (w,0), (0,h), (w,h); the gradient tests index their colours in the same
    // order.
    EXPECT_TRUE(layer->getSquareVertices()[0].equals(Vec2::ZERO));
    EXPECT_TRUE(layer->getSquareVertices()[3].equals(Vec2(40, 16)));
    layer->changeHeight(20);
    EXPECT_TRUE(layer->getSquareVertices()[2].equals(Vec2(0, 20)));
    layer->setPosition(8, 8);
    layer->setOpacity(128);
    EXPECT_TRUE(near(layer->getSquareColors()[1], 1, 0, 0, 128 / 255.0f));
    layer->setOpacity(255);

    EXPECT_EQ(drawFrame(layer), 1);
    // At (8, 8) with size 40 x 20 the layer covers x 8 to 47 and y 8 to 27, so (47, 27) is its
    // last pixel.
    EXPECT_EQ(pixel(10, 10), (test::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(47, 27), (test::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(49, 10), (test::Rgba{0, 0, 0, 255})) << "right of the layer";
    EXPECT_EQ(pixel(10, 29), (test::Rgba{0, 0, 0, 255})) << "above the layer";
}

TEST_F(LayerTest, GradientCornerColours)
{
    const Color4B start(255, 0, 0, 255), end(0, 0, 255, 255);
    // A corner lying d along the unit vector, measured from the centre with half sides of 1, has
    // an end share of (√2 + d) / 2√2 and a start share of one minus that. Straight down, the top
    // corners have d = -1, so lo is about 0.146 and hi about 0.854. Compression stretches this to
    // the full 0 to 1; a diagonal already reaches it.
    const float lo = (std::sqrt(2.0f) - 1) / (2 * std::sqrt(2.0f)), hi = 1 - lo;
    struct Case {
        const char* name;
        Vec2 vector;
        bool compressed;
        float f[4]; // share of the start colour at (0,0), (w,0), (0,h), (w,h)
    };
    const Case cases[] = {
        {"down, compressed", Vec2(0, -1), true, {0, 0, 1, 1}},
        {"down, uncompressed", Vec2(0, -1), false, {lo, lo, hi, hi}},
        {"diagonal", Vec2(1, 1), true, {1, 0.5f, 0.5f, 0}},
        {"diagonal, uncompressed", Vec2(1, 1), false, {1, 0.5f, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerGradient* layer = LayerGradient::create(start, end, c.vector);
        ASSERT_NE(layer, nullptr);
        layer->setCompressedInterpolation(c.compressed);
        for (int i = 0; i < 4; ++i) {
            const float f = c.f[i];
            EXPECT_TRUE(near(layer->getSquareColors()[i], f, 0, 1 - f, 1)) << "corner " << i;
        }
    }

    LayerGradient* flat = LayerGradient::create(start, end, Vec2::ZERO);
    flat->setOpacity(128);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(flat->getSquareColors()[i], 1, 0, 0, 128 / 255.0f)) << "zero vector: plain start colour";

    // Without a vector the gradient runs downwards, so corner 2 at the top has the start colour
    // and corner 0 at the bottom the end colour.
    LayerGradient* faded = LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 0));
    faded->setOpacity(128);
    EXPECT_TRUE(near(faded->getSquareColors()[2], 1, 0, 0, 128 / 255.0f)) << "node opacity scales the start";
    EXPECT_TRUE(near(faded->getSquareColors()[0], 0, 0, 1, 0));
    // A Color3B carries no alpha, so the end colour turns green but stays fully transparent.
    faded->setEndColor(Color3B(0, 255, 0));
    EXPECT_TRUE(near(faded->getSquareColors()[1], 0, 1, 0, 0));
    EXPECT_EQ(faded->getDescription(), "<LayerGradient | Tag = -1>");
}

TEST_F(LayerTest, GradientDrawsItsCorners)
{
    LayerGradient* layer = LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255), Vec2(1, 1));
    layer->changeWidthAndHeight(kFrame, kFrame);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("renderer/gl/goldens/layer_gradient_diagonal.png", kFrame, kFrame, 1,
                                                 [&] { drawFrame(layer); }, {3, 0.01}));
    // Pixel centres lie slightly inside the corners, so the colours are checked against bounds,
    // not exact values.
    const test::Rgba bottomLeft = pixel(0, 0), topRight = pixel(kFrame - 1, kFrame - 1);
    EXPECT_GT(bottomLeft[0], 245);
    EXPECT_LT(bottomLeft[2], 10);
    EXPECT_LT(topRight[0], 10);
    EXPECT_GT(topRight[2], 245);
}

TEST_F(LayerTest, MultiplexShowsOneLayerAndSurvivesAnEmptiedPlace)
{
    Layer* a = Layer::create();
    Layer* b = Layer::create();
    Layer* c = Layer::create();
    Vector<Layer*> layers;
    layers.pushBack(a);
    layers.pushBack(b);
    LayerMultiplex* multiplex = LayerMultiplex::createWithArray(layers);
    ASSERT_NE(multiplex, nullptr);
    // Keeps the multiplex alive through the test, independent of the autorelease pool; the release
    // at the end balances it.
    multiplex->retain();
    multiplex->addLayer(c);
    EXPECT_EQ(a->getParent(), multiplex);
    EXPECT_EQ(c->getParent(), nullptr);
    EXPECT_EQ(multiplex->getDescription(), "<LayerMultiplex | Tag = -1, Layers = 1");

    multiplex->switchTo(2);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(c->getParent(), multiplex);

    // Drops the layer being shown, c, and leaves a null in its place, so the indices of the other
    // layers do not shift.
    multiplex->switchToAndReleaseMe(1);
    EXPECT_EQ(multiplex->getLayers()[2], nullptr);
    EXPECT_EQ(b->getParent(), multiplex);

    test::LogCapture logs;
    // Three switches that must be refused: an emptied place, an index past the end and a negative
    // one. Each has to be rejected before the shown layer is taken out, or nothing would be left
    // on screen.
    multiplex->switchTo(2);
    multiplex->switchTo(7);
    multiplex->switchTo(-1);
    EXPECT_EQ(b->getParent(), multiplex) << "refused switches keep the shown layer";
    EXPECT_EQ(multiplex->getChildrenCount(), 1);
    multiplex->switchTo(0);
    EXPECT_EQ(a->getParent(), multiplex);
    multiplex->release();
}

} // namespace
} // namespace mica
