#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WidgetImages.h"
#include "controls/ControlButton.h"
#include "controls/ControlSlider.h"
#include "controls/ControlSwitch.h"
#include "core/base/PoolManager.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/Touch.h"
#include "core/frame/Configuration.h"
#include "core/frame/GLView.h"
#include "core/math/Vec4.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "scene/Camera.h"
#include "scene/Layer.h"
#include "scene/Menu.h"
#include "scene/MenuItem.h"
#include "scene/Sprite.h"
#include "scene/TouchCameras.h"
#include "support/GLTestContext.h"
#include "support/RunningSceneFixture.h"
#include "support/TouchView.h"
#include "text/Label.h"
#include "widgets/Button.h"
#include "widgets/CheckBox.h"
#include "widgets/ImageView.h"
#include "widgets/ListView.h"
#include "widgets/RichText.h"
#include "widgets/Slider.h"
#include "widgets/TextField.h"

namespace mica {
namespace {

using test::TouchView;
using ui::Widget;

constexpr float kWidth = 960;
constexpr float kHeight = 640;
constexpr unsigned short kGame = static_cast<unsigned short>(CameraFlag::USER1);
constexpr unsigned short kOther = static_cast<unsigned short>(CameraFlag::USER2);


// Where `camera` draws the world point: its view-projection, then the window.
Vec2 drawnAt(const Camera* camera, const Vec3& world)
{
    Vec4 clip(world.x, world.y, world.z, 1.0f);
    camera->getViewProjectionMatrix().transformVector(&clip);
    return Vec2((clip.x / clip.w + 1.0f) / 2.0f * kWidth, (clip.y / clip.w + 1.0f) / 2.0f * kHeight);
}

// Whether `camera` draws any of the world rectangle (at z = 0) over the window point.
bool drawnOver(const Camera* camera, const Rect& world, const Vec2& point)
{
    const Vec2 corners[] = {
        drawnAt(camera, Vec3(world.getMinX(), world.getMinY(), 0)), drawnAt(camera, Vec3(world.getMaxX(), world.getMinY(), 0)),
        drawnAt(camera, Vec3(world.getMaxX(), world.getMaxY(), 0)), drawnAt(camera, Vec3(world.getMinX(), world.getMaxY(), 0))};
    int sides = 0;
    for (int i = 0; i < 4; ++i) {
        const Vec2 a = corners[i];
        const Vec2 b = corners[(i + 1) % 4];
        const float cross = (b.x - a.x) * (point.y - a.y) - (b.y - a.y) * (point.x - a.x);
        sides += cross > 0 ? 1 : cross < 0 ? -1 : 0;
    }
    return sides == 4 || sides == -4;
}

struct CameraCase {
    const char* name;
    std::function<void(Camera*)> place; // null: the game's world is on the default camera
    bool perspective;
};

const CameraCase kCameras[] = {
    {"moved orthographic", [](Camera* c) { c->setPosition(200, 0); }, false},
    {"scaled orthographic", [](Camera* c) { c->setScale(2.0f); }, false},
    {"scaled and moved orthographic", [](Camera* c) { c->setScale(1.6f); c->setPosition(300, 100); }, false},
    {"turned orthographic", [](Camera* c) { c->setPosition(-200, 0); c->setRotation(20); }, false},
    {"moved perspective",
     [](Camera* c) {
         const float zeye = Director::getInstance()->getZEye();
         c->setPosition3D(Vec3(680, 320, zeye));
         c->lookAt(Vec3(680, 320, 0));
     },
     true},
    {"zoomed perspective",
     [](Camera* c) {
         c->setPosition3D(Vec3(400, 300, 300));
         c->lookAt(Vec3(400, 300, 0));
     },
     true},
    {"turned perspective",
     [](Camera* c) {
         c->setPosition3D(Vec3(300, -250, 650));
         c->lookAt(Vec3(330, 420, 0));
     },
     true},
};

Camera* makeCamera(const CameraCase& c)
{
    Camera* camera = c.perspective ? Camera::createPerspective(60, kWidth / kHeight, 10, 3000)
                                   : Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    camera->setCameraFlag(CameraFlag::USER1);
    c.place(camera);
    return camera;
}

/// A running scene in a 960 x 640 view with the widget images loaded; touches in window points
/// (y up) go in through the GL view.
class CameraTouchTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        test::glTestContext();
        GL::invalidateStateCache();
        Configuration::getInstance()->gatherGPUInfo();
        RunningSceneFixture::SetUp();
        director->setOpenGLView(TouchView::create(kWidth, kHeight));
        scene->setContentSize(Size(kWidth, kHeight));
        test::addWidgetFrames();
    }
    void TearDown() override
    {
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        PoolManager::getInstance()->getCurrentPool()->clear();
        RunningSceneFixture::TearDown();
        GL::enableVertexAttribs(0);
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
    }

    void send(void (GLView::*entry)(int, intptr_t[], float[], float[]), const Vec2& at)
    {
        intptr_t id = 1;
        float xs[] = {at.x};
        float ys[] = {kHeight - at.y};
        (director->getOpenGLView()->*entry)(1, &id, xs, ys);
    }
    void tap(const Vec2& at)
    {
        send(&GLView::handleTouchesBegin, at);
        send(&GLView::handleTouchesEnd, at);
    }
    void drag(const Vec2& from, const Vec2& to)
    {
        send(&GLView::handleTouchesBegin, from);
        send(&GLView::handleTouchesMove, from.lerp(to, 0.5f));
        send(&GLView::handleTouchesMove, to);
        send(&GLView::handleTouchesEnd, to);
    }

    /**
     * For each camera case: the game camera in the scene and a world layer it draws, which
     * `body` fills and tests; both leave the scene afterwards. The layer's mask is given again
     * after `body` builds (its children too), as a game does once its world is made.
     */
    void throughEachCamera(const std::function<void(Camera*, Layer*)>& build,
                           const std::function<void(Camera*, Layer*)>& check)
    {
        for (const CameraCase& c : kCameras) {
            SCOPED_TRACE(c.name);
            Camera* camera = makeCamera(c);
            scene->addChild(camera);
            Layer* layer = world(kGame);
            build(camera, layer);
            layer->setCameraMask(kGame);
            check(camera, layer);
            layer->removeFromParent();
            camera->removeFromParent();
        }
    }

    /// A layer of the world under `mask`, its mask set on it and its children as a game does.
    Layer* world(unsigned short mask)
    {
        Layer* layer = Layer::create();
        scene->addChild(layer);
        layer->setCameraMask(mask);
        return layer;
    }
};

// One kind of touch target, centred at a world point, 120 x 60 (a slider: its ball there).
struct Target {
    const char* name;
    // Builds the target in `parent` and returns how to read how often it fired.
    std::function<std::function<int()>(Node* parent, const Vec2& centre)> build;
};

std::shared_ptr<int> counter() { return std::make_shared<int>(0); }

// A control's target, kept alive as a child of the tree it counts taps in.
class Tapper : public Node {
public:
    static Tapper* create(std::shared_ptr<int> count)
    {
        auto* t = new Tapper;
        t->m_count = std::move(count);
        t->autorelease();
        return t;
    }
    void tapped(Ref*, extension::Control::EventType) { ++*m_count; }

private:
    std::shared_ptr<int> m_count;
};

/// A clipping list of `count` tappable rows 120 x 60, laid out (row 0 at the top); each row's
/// click calls `onTap(index)`.
ui::ListView* rowList(const Size& size, int count, const std::function<void(int)>& onTap)
{
    auto* list = ui::ListView::create();
    list->setContentSize(size);
    list->setClippingEnabled(true);
    for (int i = 0; i < count; ++i) {
        auto* row = Widget::create();
        row->ignoreContentAdaptWithSize(false);
        row->setContentSize(Size(120, 60));
        row->setAnchorPoint(Vec2::ZERO);
        row->setTouchEnabled(true);
        row->addClickEventListener([onTap, i](Ref*) { onTap(i); });
        list->pushBackCustomItem(row);
    }
    list->doLayout();
    list->getInnerContainer()->doLayout();
    return list;
}

template <typename W>
W* centred(W* w, const Vec2& centre, const Size& size = Size(120, 60))
{
    w->ignoreContentAdaptWithSize(false);
    w->setContentSize(size);
    w->setAnchorPoint(Vec2(0.5f, 0.5f));
    w->setPosition(centre);
    w->setTouchEnabled(true);
    return w;
}

const Target kTargets[] = {
    {"Button",
     [](Node* parent, const Vec2& centre) -> std::function<int()> {
         auto clicks = counter();
         auto* button = centred(ui::Button::create(), centre);
         button->addClickEventListener([clicks](Ref*) { ++*clicks; });
         parent->addChild(button);
         return [clicks] { return *clicks; };
     }},
    {"CheckBox",
     [](Node* parent, const Vec2& centre) -> std::function<int()> {
         auto changes = counter();
         auto* box = centred(ui::CheckBox::create(), centre);
         box->addEventListener([changes](Ref*, ui::CheckBox::EventType) { ++*changes; });
         parent->addChild(box);
         return [changes] { return *changes; };
     }},
    {"Image view",
     [](Node* parent, const Vec2& centre) -> std::function<int()> {
         auto clicks = counter();
         auto* image = centred(ui::ImageView::create(), centre);
         image->addClickEventListener([clicks](Ref*) { ++*clicks; });
         parent->addChild(image);
         return [clicks] { return *clicks; };
     }},
    {"Rich-text element",
     [](Node* parent, const Vec2& centre) -> std::function<int()> {
         auto clicks = counter();
         auto* button = centred(ui::Button::create(), Vec2::ZERO);
         button->addClickEventListener([clicks](Ref*) { ++*clicks; });
         auto* text = ui::RichText::create();
         text->pushBackElement(ui::RichElementCustomNode::create(1, Color3B::WHITE, 255, button));
         text->setAnchorPoint(Vec2(0.5f, 0.5f));
         text->setPosition(centre);
         parent->addChild(text);
         text->formatText();
         return [clicks] { return *clicks; };
     }},
    {"ListView row",
     [](Node* parent, const Vec2& centre) -> std::function<int()> {
         auto taps = counter();
         // The middle row of the three shown is the one at the centre.
         auto* list = rowList(Size(120, 180), 6, [taps](int i) { *taps += i == 1 ? 1 : 100; });
         list->setAnchorPoint(Vec2(0.5f, 0.5f));
         list->setPosition(centre);
         parent->addChild(list);
         return [taps] { return *taps; };
     }},
    {"Menu item",
     [](Node* parent, const Vec2& centre) -> std::function<int()> {
         auto taps = counter();
         Node* image = Node::create();
         image->setContentSize(Size(120, 60));
         auto* item = MenuItemSprite::create(image, nullptr, [taps](Ref*) { ++*taps; });
         Menu* menu = Menu::create(item, nullptr);
         menu->setPosition(centre);
         parent->addChild(menu);
         menu->setCameraMask(parent->getCameraMask());
         return [taps] { return *taps; };
     }},
    {"Control button",
     [](Node* parent, const Vec2& centre) -> std::function<int()> {
         auto taps = counter();
         auto* button = extension::ControlButton::create("Play", "Arial", 20);
         button->setPreferredSize(Size(120, 60));
         button->setPosition(centre);
         Tapper* tapper = Tapper::create(taps);
         button->addTargetWithActionForControlEvents(tapper, extension::controlSelector(&Tapper::tapped),
                                                     extension::Control::EventType::TOUCH_UP_INSIDE);
         parent->addChild(tapper);
         parent->addChild(button);
         button->setCameraMask(parent->getCameraMask());
         return [taps] { return *taps; };
     }},
    {"Text field",
     [](Node* parent, const Vec2& centre) -> std::function<int()> {
         auto attached = counter();
         auto* field = centred(ui::TextField::create("name", "Arial", 20), centre);
         field->addEventListener([attached](Ref*, ui::TextField::EventType type) {
             *attached += type == ui::TextField::EventType::ATTACH_WITH_IME;
         });
         parent->addChild(field);
         // The field raises its events in its next frame.
         return [attached, field] {
             field->update(1.0f / 60);
             return *attached;
         };
     }},
    {"Control switch",
     [](Node* parent, const Vec2& centre) -> std::function<int()> {
         auto changes = counter();
         auto frame = [](const char* name) { return Sprite::createWithSpriteFrameName(name); };
         auto* toggle = extension::ControlSwitch::create(frame("bar"), frame("progress"), frame("bar"), frame("ball"));
         toggle->setScale(3); // 120 x 30 in the world
         toggle->setPosition(centre);
         Tapper* tapper = Tapper::create(changes);
         toggle->addTargetWithActionForControlEvents(tapper, extension::controlSelector(&Tapper::tapped),
                                                     extension::Control::EventType::VALUE_CHANGED);
         parent->addChild(tapper);
         parent->addChild(toggle);
         toggle->setCameraMask(parent->getCameraMask());
         return [changes] { return *changes; };
     }},
};

TEST_F(CameraTouchTest, EachTargetIsHitWhereItsCameraDrawsItNotWhereTheWorldPlacesIt)
{
    const Vec2 centre(560, 300);
    for (const CameraCase& c : kCameras) {
        for (const Target& t : kTargets) {
            SCOPED_TRACE(std::string(c.name) + ", " + t.name);
            Camera* camera = makeCamera(c);
            scene->addChild(camera);
            Layer* layer = world(kGame);
            const auto fired = t.build(layer, centre);
            layer->setCameraMask(kGame);

            const Vec2 drawn = drawnAt(camera, Vec3(centre.x, centre.y, 0));
            ASSERT_TRUE(Rect(0, 0, kWidth, kHeight).containsPoint(drawn)) << drawn.x << ", " << drawn.y;
            ASSERT_FALSE(drawnOver(camera, Rect(centre.x - 60, centre.y - 90, 120, 180), centre))
                << "the camera must move the target off its world place";
            tap(centre);
            EXPECT_EQ(fired(), 0) << "a tap where the world places it, away from where it is drawn";
            tap(drawn);
            EXPECT_EQ(fired(), 1) << "a tap on it as drawn at " << drawn.x << ", " << drawn.y;

            layer->removeFromParent();
            camera->removeFromParent();
        }
    }
}

TEST_F(CameraTouchTest, WithoutCamerasTargetsAreHitWhereTheyArePlaced)
{
    for (const auto projection : {Director::Projection::_2D, Director::Projection::_3D}) {
        director->setProjection(projection);
        for (const Target& t : kTargets) {
            SCOPED_TRACE(t.name);
            Layer* layer = world(1);
            const auto fired = t.build(layer, Vec2(560, 300));
            tap(Vec2(760, 300));
            EXPECT_EQ(fired(), 0);
            tap(Vec2(560, 300));
            EXPECT_EQ(fired(), 1);
            layer->removeFromParent();
        }
    }
}

TEST_F(CameraTouchTest, WithoutCamerasATouchIsReadAsBeforeAtEveryWindowShape)
{
    // The default camera as the Director set it up reads a touch as the Director converts it, to
    // the bit, whatever the window's shape and the projection: also for a node off the plane z = 0,
    // where a camera's own reading would differ by many points.
    for (const auto policy : {ResolutionPolicy::EXACT_FIT, ResolutionPolicy::SHOW_ALL, ResolutionPolicy::NO_BORDER,
                              ResolutionPolicy::FIXED_HEIGHT, ResolutionPolicy::FIXED_WIDTH}) {
        for (const auto projection : {Director::Projection::_2D, Director::Projection::_3D}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(policy)) + ", " +
                         (projection == Director::Projection::_2D ? "2D" : "3D"));
            TouchView* view = TouchView::create(kWidth, kHeight);
            view->setFrameSize(1136, 700);
            view->setDesignResolutionSize(kWidth, kHeight, policy);
            director->setOpenGLView(view);
            director->setProjection(projection);
            auto* button = centred(ui::Button::create(), Vec2(300, 200));
            button->setRotation(17);
            button->setPositionZ(100);
            scene->addChild(button);
            int differ = 0;
            for (float x = 0; x < 1000; x += 13.7f) {
                for (float y = 0; y < 700; y += 11.3f) {
                    Touch* touch = new Touch;
                    touch->setTouchInfo(1, x, y);
                    const Vec2 now = button->convertTouchToNodeSpace(touch);
                    const Vec2 before = button->convertToNodeSpace(touch->getLocation());
                    const bool hitBefore = button->hitTest(touch->getLocation());
                    differ += now.x != before.x || now.y != before.y ||
                              button->hitTestAtViewPoint(touch->getLocationInView()) != hitBefore;
                    touch->release();
                }
            }
            EXPECT_EQ(differ, 0);
            button->removeFromParent();
        }
    }
}

TEST_F(CameraTouchTest, ASliderDragFollowsTheFingerThroughItsCamera)
{
    ui::Slider* slider = nullptr;
    throughEachCamera(
        [&](Camera*, Layer* layer) {
            slider = ui::Slider::create();
            slider->loadBarTexture("bar", Widget::TextureResType::PLIST);
            slider->loadSlidBallTextures("ball", "ball_pressed", "ball_disabled", Widget::TextureResType::PLIST);
            slider->ignoreContentAdaptWithSize(false);
            slider->setContentSize(Size(200, 10));
            slider->setAnchorPoint(Vec2::ZERO);
            slider->setPosition(Vec2(460, 300));
            layer->addChild(slider);
        },
        [&](Camera* camera, Layer*) {
            slider->setPercent(50);
            // Fitting the renderers places the ball, as the first draw does.
            scene->visit();
            // The ball sits at the bar's middle: world (560, 305). Drag it to three quarters.
            drag(drawnAt(camera, Vec3(560, 305, 0)), drawnAt(camera, Vec3(610, 305, 0)));
            EXPECT_NEAR(slider->getPercent(), 75, 1);
        });
}

TEST_F(CameraTouchTest, AControlSliderDragFollowsTheFingerThroughItsCamera)
{
    extension::ControlSlider* slider = nullptr;
    throughEachCamera(
        [&](Camera*, Layer* layer) {
            slider = extension::ControlSlider::create(Sprite::createWithSpriteFrameName("bar"),
                                                      Sprite::createWithSpriteFrameName("progress"),
                                                      Sprite::createWithSpriteFrameName("ball"));
            slider->setScale(4); // 160 x 40 in the world
            slider->setPosition(Vec2(560, 300));
            layer->addChild(slider);
        },
        [&](Camera* camera, Layer*) {
            // The thumb starts at the bar's left end; take it three quarters along.
            const Vec2 from = slider->convertToWorldSpace(Vec2(0, 5));
            const Vec2 to = slider->convertToWorldSpace(Vec2(30, 5));
            drag(drawnAt(camera, Vec3(from.x, from.y, 0)), drawnAt(camera, Vec3(to.x, to.y, 0)));
            EXPECT_NEAR(slider->getValue(), 0.75f, 0.03f);
        });
}

TEST_F(CameraTouchTest, ClippedRowsAreHitOnlyInsideTheClipAsTheSameCameraShowsIt)
{
    std::vector<int> taps;
    throughEachCamera(
        [&](Camera*, Layer* layer) {
            taps.clear();
            auto* list = rowList(Size(120, 120), 4, [&taps](int i) { taps.push_back(i); });
            list->setPosition(Vec2(500, 240));
            layer->addChild(list);
        },
        [&](Camera* camera, Layer*) {
            // Rows 0 and 1 fill the 120-point view (0 at the top); row 2 lies below it, clipped away.
            tap(drawnAt(camera, Vec3(560, 270, 0)));
            tap(drawnAt(camera, Vec3(560, 210, 0)));
            EXPECT_EQ(taps, std::vector<int>({1})) << "row 1 inside the clip; row 2 under it is clipped";
        });
}

TEST_F(CameraTouchTest, AListDraggedThroughItsCameraKeepsTheRowUnderTheFinger)
{
    ui::ListView* list = nullptr;
    throughEachCamera(
        [&](Camera*, Layer* layer) {
            list = rowList(Size(120, 180), 6, [](int) {});
            list->setPosition(Vec2(500, 210));
            layer->addChild(list);
        },
        [&](Camera* camera, Layer*) {
            // Row 1 fills (500, 270) to (620, 330); the finger takes its centre 40 points up the list.
            const Vec2 to = drawnAt(camera, Vec3(560, 340, 0));
            drag(drawnAt(camera, Vec3(560, 300, 0)), to);
            const Vec2 centre = list->getItem(1)->convertToWorldSpace(Vec2(60, 30));
            const Vec2 drawn = drawnAt(camera, Vec3(centre.x, centre.y, 0));
            EXPECT_NEAR(drawn.x, to.x, 1.0f);
            EXPECT_NEAR(drawn.y, to.y, 1.0f);
        });
}

TEST_F(CameraTouchTest, ACameraGoneMidTouchLeavesTheTouchToTheCamerasLeft)
{
    // The game camera goes between the press and the release: the release is read as the
    // cameras left show it (none draws the button: no click), and nothing reads the camera.
    Camera* camera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    camera->setCameraFlag(CameraFlag::USER1);
    camera->setPosition(200, 0);
    scene->addChild(camera);
    Layer* layer = world(kGame);
    int clicks = 0;
    auto* b = centred(ui::Button::create(), Vec2(500, 300));
    b->addClickEventListener([&clicks](Ref*) { ++clicks; });
    layer->addChild(b);
    layer->setCameraMask(kGame);
    send(&GLView::handleTouchesBegin, Vec2(300, 300));
    EXPECT_TRUE(b->isHighlighted());
    camera->removeFromParent();
    PoolManager::getInstance()->getCurrentPool()->clear();
    send(&GLView::handleTouchesMove, Vec2(305, 300));
    send(&GLView::handleTouchesEnd, Vec2(305, 300));
    EXPECT_EQ(clicks, 0);
}

TEST_F(CameraTouchTest, ACameraThatStopsDrawingATargetMidTouchNoLongerReadsItsTouch)
{
    // The camera the press went through stays alive (the game holds it) but no longer draws the
    // target when the finger moves and lifts where it pressed: nothing is drawn there any more.
    struct Change {
        const char* name;
        std::function<void(Camera*, Layer*)> apply;
    };
    const Change changes[] = {
        {"camera removed, kept by the game", [](Camera* camera, Layer*) { camera->removeFromParent(); }},
        {"camera given another flag", [](Camera* camera, Layer*) { camera->setCameraFlag(CameraFlag::USER2); }},
        {"target moved to the default camera", [](Camera*, Layer* layer) { layer->setCameraMask(1); }},
    };
    const Vec2 centre(560, 300);
    for (const Change& change : changes) {
        for (const Target& t : kTargets) {
            const std::string name = t.name;
            if (name != "Button" && name != "CheckBox" && name != "Control button")
                continue;
            SCOPED_TRACE(std::string(change.name) + ", " + t.name);
            Camera* camera = makeCamera(kCameras[0]);
            camera->retain();
            scene->addChild(camera);
            Layer* layer = world(kGame);
            const auto fired = t.build(layer, centre);
            layer->setCameraMask(kGame);
            const Vec2 drawn = drawnAt(camera, Vec3(centre.x, centre.y, 0));
            send(&GLView::handleTouchesBegin, drawn);
            change.apply(camera, layer);
            // A widget reads the lift where the last move left the finger.
            send(&GLView::handleTouchesMove, drawn + Vec2(2, 0));
            send(&GLView::handleTouchesEnd, drawn + Vec2(2, 0));
            EXPECT_EQ(fired(), 0);
            layer->removeFromParent();
            camera->removeFromParent();
            camera->release();
        }
    }
}

TEST_F(CameraTouchTest, TheCameraDrawnLastIsTriedFirst)
{
    // Two worlds on two cameras, each showing a button at the same window point (300, 300); the
    // camera that entered later draws later, on top. The worlds are added so that the scene
    // graph alone would favour the one drawn under.
    Camera* under = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    under->setCameraFlag(CameraFlag::USER1);
    under->setPosition(200, 0);
    Camera* over = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    over->setCameraFlag(CameraFlag::USER2);
    over->setPosition(-100, 0);
    scene->addChild(under);
    scene->addChild(over);

    std::vector<std::string> log;
    auto button = [&log](Node* parent, const Vec2& at, const char* name) {
        auto* b = centred(ui::Button::create(), at);
        b->addClickEventListener([&log, name](Ref*) { log.push_back(name); });
        parent->addChild(b);
        return b;
    };
    Layer* top = world(kOther);
    button(top, Vec2(200, 300), "over");
    Layer* bottom = world(kGame);
    button(bottom, Vec2(500, 300), "under");
    // Seen by both cameras: at (400, 100) through `under` and at (700, 100) through `over`.
    Layer* both = world(kGame | kOther);
    button(both, Vec2(600, 100), "both");
    for (Layer* l : {top, bottom, both})
        l->setCameraMask(l->getCameraMask());

    struct Case {
        Vec2 at;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{300, 300}, {"over"}},
        {{400, 100}, {"both"}},
        {{700, 100}, {"both"}},
        {{600, 100}, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        tap(c.at);
        EXPECT_EQ(log, c.expected) << c.at.x << ", " << c.at.y;
    }
}

TEST_F(CameraTouchTest, MenuItemsBehindOneAnotherAndASceneWithoutItsDefaultCamera)
{
    // One menu, three items drawn over the window point (360, 300): two on the game camera (moved
    // by 200; the later child in front) and one on the default camera, drawn last.
    Camera* camera = makeCamera(kCameras[0]);
    scene->addChild(camera);
    std::vector<std::string> log;
    auto item = [&log](const char* name, const Vec2& at, unsigned short mask) {
        Node* image = Node::create();
        image->setContentSize(Size(120, 60));
        auto* made = MenuItemSprite::create(image, nullptr, [&log, name](Ref*) { log.push_back(name); });
        made->setAnchorPoint(Vec2(0.5f, 0.5f));
        made->setPosition(at);
        made->setCameraMask(mask);
        return made;
    };
    Menu* menu = Menu::create();
    menu->setPosition(Vec2::ZERO);
    menu->setCameraMask(1 | kGame, false);
    menu->addChild(item("hud", Vec2(360, 300), 1));
    menu->addChild(item("world behind", Vec2(580, 300), kGame));
    menu->addChild(item("world in front", Vec2(540, 300), kGame));
    scene->addChild(menu);

    struct Case {
        Vec2 at;
        const char* expected;
    };
    // Drawn: the HUD item over 300 to 420, the front one over 280 to 400, the one behind over 320 to 440.
    const Case withDefault[] = {{{350, 300}, "hud"}, {{410, 300}, "hud"}, {{290, 300}, "world in front"},
                                {{430, 300}, "world behind"}, {{540, 300}, ""}};
    // Without its default camera the scene draws only the game camera's nodes.
    const Case withoutDefault[] = {{{350, 300}, "world in front"}, {{410, 300}, "world behind"}, {{540, 300}, ""}};
    for (const bool keep : {true, false}) {
        if (!keep)
            scene->getDefaultCamera()->removeFromParent();
        const std::vector<Case> cases = keep ? std::vector<Case>(std::begin(withDefault), std::end(withDefault))
                                             : std::vector<Case>(std::begin(withoutDefault), std::end(withoutDefault));
        for (const Case& c : cases) {
            log.clear();
            tap(c.at);
            EXPECT_EQ(log, c.expected[0] ? std::vector<std::string>{c.expected} : std::vector<std::string>{})
                << (keep ? "" : "without the default camera, ") << c.at.x << ", " << c.at.y;
        }
    }
}

TEST_F(CameraTouchTest, ThreeCamerasOfManyButtonsEachHitOnlyWhereDrawn)
{
    // Ten times the usual HUD-and-level size: 336 buttons 30 x 10 on each of the default camera, a
    // game camera moved by 200 and one moved by -100, each grid filling its own band of the
    // window as drawn; the listeners are sorted again at every press. A tap on a button as drawn
    // fires that button alone.
    Camera* game = makeCamera(kCameras[0]);
    Camera* other = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    other->setCameraFlag(CameraFlag::USER2);
    other->setPosition(-100, 0);
    scene->addChild(game);
    scene->addChild(other);
    struct Grid {
        unsigned short mask;
        float cameraX;
        float bottom;
    };
    const Grid grids[] = {{kOther, -100, 430}, {1, 0, 10}, {kGame, 200, 220}};
    std::vector<int> fired;
    std::vector<Vec2> drawn;
    for (const Grid& g : grids) {
        Layer* layer = world(g.mask);
        for (int row = 0; row < 14; ++row) {
            for (int column = 0; column < 24; ++column) {
                const Vec2 at(column * 40.0f + 20, g.bottom + row * 15.0f + 5);
                const int index = static_cast<int>(drawn.size());
                auto* b = centred(ui::Button::create(), at + Vec2(g.cameraX, 0), Size(30, 10));
                b->addClickEventListener([&fired, index](Ref*) { fired.push_back(index); });
                layer->addChild(b);
                drawn.push_back(at);
            }
        }
        layer->setCameraMask(g.mask);
    }
    for (size_t i = 0; i < drawn.size(); i += 7) {
        fired.clear();
        tap(drawn[i]);
        EXPECT_EQ(fired, std::vector<int>({static_cast<int>(i)})) << drawn[i].x << ", " << drawn[i].y;
    }
}

TEST_F(CameraTouchTest, AHudOnTheDefaultCameraOverALevelOnAGameCamera)
{
    struct Case {
        const char* name;
        bool levelOnDefault; // the other way round: the world on the default camera, the HUD on its own
    };
    for (const Case& c : {Case{"level on a game camera", false}, Case{"world on the default camera", true}}) {
        SCOPED_TRACE(c.name);
        Camera* camera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
        camera->setCameraFlag(CameraFlag::USER1);
        camera->setPosition(c.levelOnDefault ? -50 : 200, 0);
        scene->addChild(camera);
        std::vector<std::string> log;
        auto button = [&log](Node* parent, const Vec2& at, const char* name) {
            auto* b = centred(ui::Button::create(), at);
            b->addClickEventListener([&log, name](Ref*) { log.push_back(name); });
            parent->addChild(b);
        };
        // The HUD first: a scene-graph order alone would offer touches to the level first.
        Layer* hud = world(c.levelOnDefault ? kGame : 1);
        button(hud, c.levelOnDefault ? Vec2(350, 300) : Vec2(300, 300), "hud");
        hud->setCameraMask(hud->getCameraMask());
        Layer* level = world(c.levelOnDefault ? 1 : kGame);
        button(level, c.levelOnDefault ? Vec2(300, 300) : Vec2(500, 300), "level");
        button(level, c.levelOnDefault ? Vec2(700, 500) : Vec2(900, 500), "far");
        level->setCameraMask(level->getCameraMask());

        // Where both are drawn, the pass drawn last (the default camera's) wins.
        tap(Vec2(300, 300));
        EXPECT_EQ(log, std::vector<std::string>({c.levelOnDefault ? "level" : "hud"}));
        log.clear();
        tap(Vec2(700, 500));
        EXPECT_EQ(log, std::vector<std::string>({"far"}));
        log.clear();
        if (!c.levelOnDefault) {
            tap(Vec2(900, 500));
            EXPECT_TRUE(log.empty()) << "nothing is drawn where the world places the far button";
        }
        hud->removeFromParent();
        level->removeFromParent();
        camera->removeFromParent();
    }
}

TEST_F(CameraTouchTest, AMaskSetBeforeOrAfterAddingFollowsWhatDraws)
{
    // A button in a layer: each way of giving it the game camera's mask, and the place it is
    // drawn at (its world place (500, 300) on the default camera, (300, 300) on the game camera).
    struct Case {
        const char* name;
        std::function<void(Layer*, Widget*)> setUp;
        Vec2 drawn;
    };
    const Case cases[] = {
        {"button's mask set before it is added",
         [](Layer* layer, Widget* b) {
             b->setCameraMask(kGame);
             layer->addChild(b);
         },
         {300, 300}},
        {"layer's mask set after, with children",
         [](Layer* layer, Widget* b) {
             layer->addChild(b);
             layer->setCameraMask(kGame);
         },
         {300, 300}},
        {"layer's mask set after, without children",
         [](Layer* layer, Widget* b) {
             layer->addChild(b);
             layer->setCameraMask(kGame, false);
         },
         {500, 300}},
        {"button's mask set without its renderers, after it is added",
         [](Layer* layer, Widget* b) {
             layer->addChild(b);
             b->setCameraMask(kGame, false);
         },
         {300, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera* camera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
        camera->setCameraFlag(CameraFlag::USER1);
        camera->setPosition(200, 0);
        scene->addChild(camera);
        Layer* layer = Layer::create();
        scene->addChild(layer);
        int clicks = 0;
        auto* b = centred(ui::Button::create(), Vec2(500, 300));
        b->addClickEventListener([&clicks](Ref*) { ++clicks; });
        c.setUp(layer, b);
        const Vec2 other = c.drawn.x == 300 ? Vec2(500, 300) : Vec2(300, 300);
        tap(other);
        EXPECT_EQ(clicks, 0);
        tap(c.drawn);
        EXPECT_EQ(clicks, 1);
        layer->removeFromParent();
        camera->removeFromParent();
    }
}

TEST_F(CameraTouchTest, TheNodeDrawnOnTopAtTheTouchedPointTakesTheTap)
{
    // A world button drawn by the default camera at (700, 500) and by a minimap camera (moved by
    // 500) at (200, 500); a HUD camera, drawn after the minimap, shows a HUD button over part of
    // that (100 to 220). Built in either order: the order of the scene graph must not matter.
    struct Point {
        Vec2 at;
        const char* expected;
    };
    const Point points[] = {
        {{160, 500}, "hud"}, {{200, 500}, "hud"}, {{240, 500}, "world"}, {{700, 500}, "world"}, {{400, 500}, ""}};
    for (const bool hudFirst : {true, false}) {
        SCOPED_TRACE(hudFirst ? "HUD built first" : "world built first");
        Camera* minimap = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
        minimap->setCameraFlag(kOther);
        minimap->setPosition(500, 0);
        scene->addChild(minimap);
        Camera* hudCamera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
        hudCamera->setCameraFlag(kGame);
        scene->addChild(hudCamera);
        std::vector<std::string> log;
        auto button = [&log](Layer* layer, const Vec2& at, const char* name) {
            auto* b = centred(ui::Button::create(), at);
            b->addClickEventListener([&log, name](Ref*) { log.push_back(name); });
            layer->addChild(b);
            layer->setCameraMask(layer->getCameraMask());
            return layer;
        };
        Layer* layers[2];
        if (hudFirst) {
            layers[0] = button(world(kGame), Vec2(160, 500), "hud");
            layers[1] = button(world(1 | kOther), Vec2(700, 500), "world");
        } else {
            layers[0] = button(world(1 | kOther), Vec2(700, 500), "world");
            layers[1] = button(world(kGame), Vec2(160, 500), "hud");
        }
        for (const Point& p : points) {
            log.clear();
            tap(p.at);
            EXPECT_EQ(log, p.expected[0] ? std::vector<std::string>{p.expected} : std::vector<std::string>{})
                << p.at.x << ", " << p.at.y;
        }
        for (Layer* layer : layers)
            layer->removeFromParent();
        minimap->removeFromParent();
        hudCamera->removeFromParent();
    }
}

TEST_F(CameraTouchTest, ATouchOfferedThroughTwoCamerasIsClaimedOnce)
{
    // A listener that claims without swallowing, on a node two cameras draw: it hears the touch's
    // phases once each, however many passes it was offered the touch in.
    Camera* other = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    other->setCameraFlag(kOther);
    scene->addChild(other);
    Layer* layer = world(1 | kOther);
    std::vector<std::string> heard;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&heard](Touch*, Event*) {
        heard.push_back("began");
        return true;
    };
    listener->onTouchMoved = [&heard](Touch*, Event*) { heard.push_back("moved"); };
    listener->onTouchEnded = [&heard](Touch*, Event*) { heard.push_back("ended"); };
    layer->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, layer);
    drag(Vec2(100, 100), Vec2(140, 100));
    EXPECT_EQ(heard, std::vector<std::string>({"began", "moved", "moved", "ended"}));
    EXPECT_TRUE(listener->getClaimedTouches().empty());
    layer->removeFromParent();
    other->removeFromParent();
}

TEST_F(CameraTouchTest, TheOrderOfTouchesFollowsCamerasAndMasksChangedBetweenTouches)
{
    // Two buttons at the same world place, one for each of two cameras moved alike, so both are
    // drawn at (300, 300): the one whose camera draws later takes the tap. Each step changes what
    // that order depends on after touches were already sorted.
    auto makeCamera = [this](unsigned short flag) {
        Camera* camera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
        camera->setCameraFlag(flag);
        camera->setPosition(200, 0);
        scene->addChild(camera);
        return camera;
    };
    Camera* first = makeCamera(kGame);
    Camera* second = makeCamera(kOther);
    std::vector<std::string> log;
    auto button = [&log, this](const char* name, unsigned short mask) {
        auto* b = centred(ui::Button::create(), Vec2(500, 300));
        b->addClickEventListener([&log, name](Ref*) { log.push_back(name); });
        b->setCameraMask(mask);
        scene->addChild(b);
        return b;
    };
    Widget* a = button("a", kGame);
    Widget* b = button("b", kOther);
    struct Step {
        const char* name;
        std::function<void()> change;
        const char* expected;
    };
    const Step steps[] = {
        {"as built", [] {}, "b"},
        {"flags swapped",
         [&] {
             first->setCameraFlag(kOther);
             second->setCameraFlag(kGame);
         },
         "a"},
        {"a on the first camera as well: the scene's order",
         [&] { a->setCameraMask(kOther); }, "b"},
        {"b on the second camera alone",
         [&] { b->setCameraMask(kGame); }, "b"},
        {"the first camera enters again, now drawn last",
         [&] {
             first->retain();
             first->removeFromParent();
             scene->addChild(first);
             first->release();
         },
         "a"},
        {"the first camera gone", [&] { first->removeFromParent(); }, "b"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        log.clear();
        tap(Vec2(300, 300));
        EXPECT_EQ(log, std::vector<std::string>({step.expected}));
    }
    a->removeFromParent();
    b->removeFromParent();
    second->removeFromParent();
}

TEST_F(CameraTouchTest, AMenuItemAddedAfterATapIsHitThroughTheCameraThatDrawsIt)
{
    // A HUD menu on its own camera, tapped once; then an item joins it that another camera draws:
    // one never given a mask (drawn by the default camera) or one masked before that first tap.
    Camera* hudCamera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    hudCamera->setCameraFlag(kGame);
    scene->addChild(hudCamera);
    Camera* other = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    other->setCameraFlag(kOther);
    scene->addChild(other);
    std::vector<std::string> log;
    auto item = [&log](const char* name, const Vec2& at) {
        Node* image = Node::create();
        image->setContentSize(Size(120, 60));
        auto* made = MenuItemSprite::create(image, nullptr, [&log, name](Ref*) { log.push_back(name); });
        made->setPosition(at);
        return made;
    };
    for (const unsigned short lateMask : {static_cast<unsigned short>(1), kOther}) {
        SCOPED_TRACE(lateMask);
        MenuItem* late = item("late", Vec2(600, 300));
        late->retain();
        if (lateMask != 1)
            late->setCameraMask(lateMask);
        Menu* menu = Menu::create(item("first", Vec2(200, 300)), nullptr);
        menu->setPosition(Vec2::ZERO);
        scene->addChild(menu);
        menu->setCameraMask(kGame, true);
        log.clear();
        tap(Vec2(200, 300));
        menu->addChild(late);
        late->release();
        tap(Vec2(600, 300));
        tap(Vec2(200, 300));
        EXPECT_EQ(log, std::vector<std::string>({"first", "late", "first"}));
        menu->removeFromParent();
    }
    other->removeFromParent();
    hudCamera->removeFromParent();
}

TEST_F(CameraTouchTest, AButtonBroughtToTheFrontByReorderChildTakesTheNextTap)
{
    // Two buttons over one another, the later one drawn on top; the game brings the first to the
    // front with its parent's reorderChild between taps, in a scene with and without a HUD camera.
    for (const bool hudCamera : {false, true}) {
        SCOPED_TRACE(hudCamera ? "with a HUD camera" : "default camera alone");
        Camera* camera = nullptr;
        if (hudCamera) {
            camera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
            camera->setCameraFlag(kGame);
            scene->addChild(camera);
        }
        std::vector<std::string> log;
        Layer* layer = world(1);
        auto button = [&log, layer](const char* name) {
            auto* b = centred(ui::Button::create(), Vec2(300, 300));
            b->addClickEventListener([&log, name](Ref*) { log.push_back(name); });
            layer->addChild(b);
            return b;
        };
        Widget* first = button("first");
        button("second");
        tap(Vec2(300, 300));
        layer->reorderChild(first, first->getLocalZOrder());
        // As the frame drawn between the taps does.
        layer->sortAllChildren();
        tap(Vec2(300, 300));
        EXPECT_EQ(log, std::vector<std::string>({"second", "first"}));
        layer->removeFromParent();
        if (camera != nullptr)
            camera->removeFromParent();
    }
}

// A widget a touch misses keeps where the touch began as the one camera that draws it shows it.
TEST_F(CameraTouchTest, AMissedWidgetKeepsWhereTheTouchBeganAsItsCameraShowsIt)
{
    struct Case {
        const char* name;
        unsigned short mask;
    };
    const Case cases[] = {{"the game camera", kGame}, {"the default camera", 1}};
    for (const CameraCase& c : kCameras) {
        for (const Case& m : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + m.name);
            Camera* camera = makeCamera(c);
            scene->addChild(camera);
            Layer* layer = world(m.mask);
            auto* button = centred(ui::Button::create(), Vec2(560, 300));
            int clicks = 0;
            button->addClickEventListener([&clicks](Ref*) { ++clicks; });
            layer->addChild(button);
            layer->setCameraMask(m.mask);

            const Vec2 at(40, 600);
            tap(at);
            ASSERT_EQ(clicks, 0) << "the tap must miss";
            const Vec2 expected = touch_cameras::locationFor(button, Vec2(at.x, kHeight - at.y));
            EXPECT_EQ(button->getTouchBeganPosition(), expected);

            layer->removeFromParent();
            camera->removeFromParent();
        }
    }
}

// A node no camera draws is offered a tap before the cameras' passes; when the game camera takes
// its flag, it is the level that no camera draws, and the HUD on the default camera, drawn last,
// still takes the tap before the game camera's pass.
TEST_F(CameraTouchTest, ANodeNoCameraDrawsIsOfferedATapBeforeThePassesAsTheFlagsChange)
{
    Camera* camera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    camera->setCameraFlag(CameraFlag::USER1);
    camera->setPosition(200, 0);
    scene->addChild(camera);
    std::vector<std::string> log;
    auto watcher = [&](unsigned short mask, const char* name) {
        Layer* layer = world(mask);
        Node* node = Node::create();
        node->setContentSize(Size(kWidth, kHeight));
        layer->addChild(node);
        layer->setCameraMask(mask);
        auto* listener = EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [&log, name](Touch*, Event*) {
            log.push_back(name);
            return false;
        };
        director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
    };
    watcher(static_cast<unsigned short>(CameraFlag::USER3), "user3");
    watcher(kGame, "level");
    Layer* hud = world(1);
    auto* button = centred(ui::Button::create(), Vec2(300, 300));
    button->addClickEventListener([&log](Ref*) { log.push_back("hud"); });
    hud->addChild(button);

    struct Step {
        CameraFlag flag;
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        {CameraFlag::USER1, {"user3", "hud"}},
        {CameraFlag::USER3, {"level", "hud"}},
        {CameraFlag::USER1, {"user3", "hud"}},
    };
    for (const Step& step : steps) {
        camera->setCameraFlag(step.flag);
        log.clear();
        tap(Vec2(300, 300));
        EXPECT_EQ(log, step.expected) << "game camera flag " << static_cast<int>(step.flag);
    }
}

} // namespace
} // namespace mica
