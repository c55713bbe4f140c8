// Nodes under several cameras, at real frame times (1/60 s steps), at the 2D and 3D projections:
// every node kind that visits itself follows its parent in whichever camera's pass draws it,
// whatever passes ran before. Each road is checked against an independent model: the node's
// model-view against its node-to-world matrix at every frame, and the picture against the same
// content drawn on the default camera alone, placed where its camera showed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "3d/Sprite3D.h"
#include "actions/Grid.h"
#include "actions/MoveBy.h"
#include "actions/gl/GridTestFixture.h"
#include "controls/ScrollView.h"
#include "core/base/Clock.h"
#include "core/base/PoolManager.h"
#include "core/image/Image.h"
#include "editor-support/skeleton/SkeletonAnimation.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "effects/FastTMXTiledMap.h"
#include "effects/ParticleBatchNode.h"
#include "effects/ParticleExamples.h"
#include "effects/TMXTestMaps.h"
#include "effects/TMXTiledMap.h"
#include "renderer/CustomCommand.h"
#include "renderer/Renderer.h"
#include "scene/Camera.h"
#include "scene/ClippingNode.h"
#include "scene/DrawNode.h"
#include "scene/Layer.h"
#include "scene/NodeGrid.h"
#include "scene/RenderTexture.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/SpriteBatchNode.h"
#include "scene/SpriteFrameCache.h"
#include "scene/Transition.h"
#include "scene/TransitionPageTurn.h"
#include "scene/TransitionProgress.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "support/ManualFramesFixture.h"
#include "text/Label.h"
#include "widgets/Button.h"
#include "widgets/ImageView.h"
#include "widgets/Layout.h"
#include "widgets/Text.h"

namespace mica {
namespace camera_pass_test {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr float kStep = 1.0f / 60;
// A blended edge may round apart between a pass of its own and a shared one.
const test::GoldenTolerance kSamePicture{8, 0.01};

std::string res(const std::string& path) { return std::string(MICA_TESTS_SOURCE_DIR) + "/../res/" + path; }

void advance(Node* node, int times)
{
    for (int i = 0; i < times; ++i)
        node->update(0.05f);
}

struct NodeKind {
    const char* name;
    std::function<Node*()> make;
};

// Every kind that visits or draws itself, each about 40 points wide at its node's origin.
const std::vector<NodeKind>& nodeKinds()
{
    static const std::vector<NodeKind> table = {
        {"sprite", [] { return Sprite::create(res("demo/sheet.png"), Rect(0, 0, 32, 32)); }},
        {"ttf_label", [] { return Label::createWithTTF("Ag", res("fonts/DejaVuSans-Bold.ttf"), 20); }},
        {"bitmap_font_label", [] { return Label::createWithBMFont(res("demo/pixel.fnt"), "AB"); }},
        {"button", [] { return ui::Button::create(res("demo/tiles.png")); }},
        {"image_view", [] { return ui::ImageView::create(res("demo/tiles.png")); }},
        {"text", [] { return ui::Text::create("Hud", res("fonts/DejaVuSans-Bold.ttf"), 16); }},
        {"layout_clipping",
         [] {
             auto* layout = ui::Layout::create();
             layout->setContentSize(Size(24, 24));
             layout->setClippingEnabled(true);
             layout->addChild(Sprite::create(res("demo/sheet.png"), Rect(0, 0, 32, 32)));
             return static_cast<Node*>(layout);
         }},
        {"sprite_batch",
         [] {
             SpriteBatchNode* batch = SpriteBatchNode::create(res("demo/sheet.png"));
             for (int i = 0; i < 3; ++i) {
                 Sprite* s = Sprite::createWithTexture(batch->getTexture(), Rect(32.0f * i, 0, 16, 16));
                 s->setPosition(8.0f + 14.0f * i, 8);
                 batch->addChild(s);
             }
             return static_cast<Node*>(batch);
         }},
        {"render_texture_sprite",
         [] {
             RenderTexture* rt = RenderTexture::create(24, 24);
             Sprite* drawn = Sprite::create(res("demo/sheet.png"), Rect(0, 0, 24, 24));
             drawn->setPosition(12, 12);
             rt->beginWithClear(0.5f, 0, 0.5f, 1);
             drawn->visit();
             rt->end();
             return static_cast<Node*>(rt);
         }},
        {"particle_batch",
         [] {
             ParticleSystemQuad* p = ParticleSun::createWithTotalParticles(30);
             ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(p->getTexture());
             batch->addChild(p);
             p->setPosition(16, 16);
             advance(p, 10);
             return static_cast<Node*>(batch);
         }},
        {"tile_map",
         [] {
             Node* map = TMXTiledMap::create(res("demo/ground.tmx"));
             map->setScale(0.25f);
             return map;
         }},
        {"fast_tile_map",
         [] {
             Node* map = experimental::TMXTiledMap::create(res("demo/ground.tmx"));
             map->setScale(0.25f);
             return map;
         }},
        {"clipping_node",
         [] {
             DrawNode* stencil = DrawNode::create();
             stencil->drawSolidRect(Vec2(0, 0), Vec2(20, 20), Color4F(1, 1, 1, 1));
             ClippingNode* clip = ClippingNode::create(stencil);
             clip->addChild(Sprite::create(res("demo/sheet.png"), Rect(0, 0, 32, 32)));
             return static_cast<Node*>(clip);
         }},
        {"scroll_view",
         [] {
             auto* view = extension::ScrollView::create(Size(24, 24));
             view->addChild(Sprite::create(res("demo/sheet.png"), Rect(0, 0, 32, 32)));
             return static_cast<Node*>(view);
         }},
        {"node_grid",
         [] {
             NodeGrid* grid = NodeGrid::create();
             grid->addChild(Sprite::create(res("demo/sheet.png"), Rect(0, 0, 32, 32)));
             return static_cast<Node*>(grid);
         }},
        {"armature",
         [] {
             studio::ArmatureDataManager::getInstance()->addArmatureFileInfo(
                 res("tour/walker.png"), res("tour/walker.plist"), res("tour/walker.ExportJson"));
             studio::Armature* a = studio::Armature::create("walker");
             a->setScale(0.5f);
             return static_cast<Node*>(a);
         }},
        {"skeleton",
         [] {
             auto* s = skeleton::SkeletonAnimation::createWithFile(res("tour/hopper.json"), res("tour/hopper.atlas"),
                                                                   0.25f);
             return static_cast<Node*>(s);
         }},
        {"sprite_3d",
         [] {
             Sprite3D* m = Sprite3D::create(res("tour/crane.c3t"));
             m->setScale(3);
             return static_cast<Node*>(m);
         }},
    };
    return table;
}

enum class Road {
    // A HUD panel on the default camera sliding over a level on a game camera.
    HudOverGameCamera,
    // A world on the default camera scrolled by its root, beside a HUD camera.
    WorldBesideHudCamera,
    // A level camera, a HUD camera, a minimap camera and the default one, each of its own mask.
    ThreeCameras,
    // A camera added, moved and removed by the game between and during frames.
    CameraComingAndGoing,
};

struct RoadCase {
    const char* name;
    Road road;
    Director::Projection projection;
};

const std::vector<RoadCase>& roads()
{
    static const std::vector<RoadCase> table = {
        {"hud_over_game_camera_2d", Road::HudOverGameCamera, Director::Projection::_2D},
        {"hud_over_game_camera_3d", Road::HudOverGameCamera, Director::Projection::_3D},
        {"world_beside_hud_camera_2d", Road::WorldBesideHudCamera, Director::Projection::_2D},
        {"world_beside_hud_camera_3d", Road::WorldBesideHudCamera, Director::Projection::_3D},
        {"three_cameras_2d", Road::ThreeCameras, Director::Projection::_2D},
        {"three_cameras_3d", Road::ThreeCameras, Director::Projection::_3D},
        {"camera_coming_and_going_2d", Road::CameraComingAndGoing, Director::Projection::_2D},
        {"camera_coming_and_going_3d", Road::CameraComingAndGoing, Director::Projection::_3D},
    };
    return table;
}

// A window-sized orthographic camera with `flag`, showing the world from `at`.
Camera* gameCamera(CameraFlag flag, const Vec2& at)
{
    Camera* camera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    camera->setCameraFlag(flag);
    camera->setPosition(at);
    return camera;
}

// Whether the node's model-view is its node-to-world matrix (its scene stands at the origin), and
// so for its children that are visited (not drawn by a batch or a skeleton of their own).
::testing::AssertionResult followsItsParent(const Node* node)
{
    const Mat4& seen = node->getModelViewTransform();
    const Mat4 world = node->getNodeToWorldTransform();
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(seen.m[i] - world.m[i]) > 1e-3f * (1.0f + std::fabs(world.m[i])))
            return ::testing::AssertionFailure() << node->getDescription() << ": model-view x " << seen.m[12]
                                                 << ", y " << seen.m[13] << "; node-to-world x " << world.m[12]
                                                 << ", y " << world.m[13];
    }
    if (dynamic_cast<const SpriteBatchNode*>(node) || dynamic_cast<const ParticleBatchNode*>(node)
        || dynamic_cast<const Label*>(node) || dynamic_cast<const studio::Armature*>(node))
        return ::testing::AssertionSuccess();
    for (const Node* child : node->getChildren()) {
        if (!child->isVisible())
            continue;
        ::testing::AssertionResult result = followsItsParent(child);
        if (!result)
            return result;
    }
    return ::testing::AssertionSuccess();
}

// Runs `action` once, from its first visit.
class DuringVisit : public Node {
public:
    static DuringVisit* create(std::function<void()> action)
    {
        auto* node = new DuringVisit();
        node->m_action = std::move(action);
        node->autorelease();
        return node;
    }
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override
    {
        Node::visit(renderer, parentTransform, parentFlags);
        if (m_action) {
            std::function<void()> action = std::move(m_action);
            m_action = nullptr;
            action();
        }
    }

private:
    std::function<void()> m_action;
};

class CameraPassTest : public test::ManualFramesFixture {
protected:
    void SetUp() override
    {
        test::ManualFramesFixture::SetUp();
        startFrames(kWidth, kHeight);
    }

    void frame()
    {
        Clock::advanceSeconds(kStep);
        director->mainLoop();
    }
    // A frame that moves nothing: the model's picture of the state the last frame drew. A
    // zero-time frame draws nothing at all; a paused one draws without running the scheduler.
    void stillFrame()
    {
        director->pause();
        Clock::advanceSeconds(kStep);
        director->mainLoop();
        director->resume();
        // Resuming makes the next frame a zero-time one, which would draw nothing.
        director->setNextDeltaTimeZero(false);
    }
    std::vector<uint8_t> pixels() const { return test::glTestContext().readPixels(0, 0, kWidth, kHeight); }
    // Every node's matrix is computed again in the next frame, through no cached answer.
    void recomputeAll(Scene* s)
    {
        s->setPosition(1, 0);
        s->setPosition(0, 0);
    }
};

class CameraPassRoadTest : public CameraPassTest,
                           public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {
protected:
    // What the process keeps of a kind's data once loaded is loaded before the first case counts.
    static void SetUpTestSuite()
    {
        test::glTestContext();
        for (const NodeKind& kind : nodeKinds()) {
            if (std::string(kind.name) == "armature" || std::string(kind.name) == "sprite_3d")
                kind.make();
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
};

TEST_P(CameraPassRoadTest, EveryKindFollowsItsParentInEveryPassAndDrawsAsTheModel)
{
    const RoadCase& road = roads()[std::get<0>(GetParam())];
    const NodeKind& kind = nodeKinds()[std::get<1>(GetParam())];
    director->setProjection(road.projection);
    Scene* s = Scene::create();
    director->replaceScene(s);
    stillFrame();

    // A level only a game camera shows, to the right of the window's rectangle of the world.
    LayerColor* level = LayerColor::create(Color4B(20, 40, 120, 255), kWidth, kHeight);
    level->setPosition(200, 0);
    level->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
    s->addChild(level, -2);
    // What a HUD camera shows: a marker in a corner.
    LayerColor* marker = LayerColor::create(Color4B(200, 200, 40, 255), 12, 12);
    marker->setPosition(kWidth - 16, kHeight - 16);
    marker->setCameraMask(static_cast<unsigned short>(CameraFlag::USER2));
    s->addChild(marker, -1);

    Node* holder = Node::create();
    s->addChild(holder);
    Node* node = kind.make();
    ASSERT_NE(node, nullptr);
    node->setPosition(8, 8);
    holder->addChild(node);

    Camera* levelCamera = nullptr;
    Camera* hudCamera = nullptr;
    switch (road.road) {
    case Road::HudOverGameCamera:
        levelCamera = gameCamera(CameraFlag::USER1, Vec2(200, 0));
        s->addChild(levelCamera);
        holder->setPosition(16, 16);
        holder->runAction(MoveBy::create(1, Vec2(40, -12)));
        break;
    case Road::WorldBesideHudCamera:
        hudCamera = gameCamera(CameraFlag::USER2, Vec2::ZERO);
        s->addChild(hudCamera);
        holder->setPosition(60, 40);
        holder->runAction(MoveBy::create(1, Vec2(-40, -24)));
        break;
    case Road::ThreeCameras: {
        levelCamera = gameCamera(CameraFlag::USER1, Vec2(200, 0));
        s->addChild(levelCamera);
        hudCamera = gameCamera(CameraFlag::USER2, Vec2::ZERO);
        s->addChild(hudCamera);
        // A minimap: a third camera that sees the world too, zoomed out.
        Camera* minimap = gameCamera(CameraFlag::USER3, Vec2(-kWidth, -kHeight));
        minimap->setScale(3);
        s->addChild(minimap);
        node->setCameraMask(static_cast<unsigned short>(CameraFlag::DEFAULT) |
                            static_cast<unsigned short>(CameraFlag::USER3));
        holder->setPosition(60, 40);
        holder->runAction(MoveBy::create(1, Vec2(-40, -24)));
        break;
    }
    case Road::CameraComingAndGoing:
        holder->setPosition(16, 16);
        holder->runAction(MoveBy::create(1, Vec2(40, -12)));
        break;
    }

    Camera* visiting = nullptr;
    for (int i = 1; i <= 60; ++i) {
        if (road.road == Road::CameraComingAndGoing) {
            // Added before the frame at 10, moved each frame, taken away at 20, added at 30
            // from inside the frame's update.
            if (i == 10) {
                visiting = gameCamera(CameraFlag::USER1, Vec2(200, 0));
                s->addChild(visiting);
            } else if (visiting && i < 20) {
                visiting->setPosition(visiting->getPosition() + Vec2(1, 0));
            } else if (i == 20) {
                visiting->removeFromParent();
                visiting = nullptr;
            } else if (i == 30) {
                // In the middle of the default camera's pass, from a node's visit.
                auto* adder = DuringVisit::create([s, &levelCamera] {
                    levelCamera = gameCamera(CameraFlag::USER1, Vec2(200, 0));
                    s->addChild(levelCamera);
                });
                s->addChild(adder);
            }
        }
        frame();
        ASSERT_TRUE(followsItsParent(node)) << road.name << ", " << kind.name << ": frame " << i;
        if (i != 30 && i != 60)
            continue;
        if (road.road == Road::ThreeCameras)
            continue;
        // The model: no camera but the default one, the level and the marker drawn where their
        // cameras showed them, everything's matrices computed anew.
        const std::vector<uint8_t> seen = pixels();
        for (Camera* camera : {levelCamera, hudCamera}) {
            if (camera) {
                camera->retain();
                camera->removeFromParent();
            }
        }
        level->setCameraMask(static_cast<unsigned short>(CameraFlag::DEFAULT));
        level->setPosition(levelCamera ? Vec2(0, 0) : Vec2(200, 0));
        marker->setCameraMask(hudCamera ? static_cast<unsigned short>(CameraFlag::DEFAULT)
                                        : static_cast<unsigned short>(CameraFlag::USER2));
        recomputeAll(s);
        stillFrame();
        const std::vector<uint8_t> model = pixels();
        EXPECT_TRUE(test::framesMatch(std::string("camera_pass_") + road.name + "_" + kind.name + "_" +
                                          std::to_string(i),
                                      kWidth, kHeight, model, seen, kSamePicture))
            << road.name << ", " << kind.name << ": frame " << i;
        // Back to the game's cameras.
        level->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
        level->setPosition(200, 0);
        marker->setCameraMask(static_cast<unsigned short>(CameraFlag::USER2));
        for (Camera* camera : {levelCamera, hudCamera}) {
            if (camera) {
                s->addChild(camera);
                camera->release();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RoadsAndKinds, CameraPassRoadTest,
                         ::testing::Combine(::testing::Range<size_t>(0, roads().size()),
                                            ::testing::Range<size_t>(0, nodeKinds().size())),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
                             return std::string(roads()[std::get<0>(info.param)].name) + "_" +
                                    nodeKinds()[std::get<1>(info.param)].name;
                         });

struct TransitionKind {
    const char* name;
    std::function<TransitionScene*(float, Scene*)> make;
};

#define MICA_TRANSITION(Name, Class) {Name, [](float t, Scene* s) -> TransitionScene* { return Class::create(t, s); }}
#define MICA_ORIENTED(Name, Class)                                                                                     \
    {Name, [](float t, Scene* s) -> TransitionScene* {                                                                 \
         return Class::create(t, s, TransitionScene::Orientation::LEFT_OVER);                                          \
     }}

const std::vector<TransitionKind>& transitionKinds()
{
    static const std::vector<TransitionKind> table = {
        MICA_TRANSITION("fade", TransitionFade),
        MICA_TRANSITION("cross_fade", TransitionCrossFade),
        MICA_TRANSITION("move_in_l", TransitionMoveInL),
        MICA_TRANSITION("move_in_t", TransitionMoveInT),
        MICA_TRANSITION("slide_in_r", TransitionSlideInR),
        MICA_TRANSITION("slide_in_b", TransitionSlideInB),
        MICA_TRANSITION("shrink_grow", TransitionShrinkGrow),
        MICA_TRANSITION("roto_zoom", TransitionRotoZoom),
        MICA_TRANSITION("jump_zoom", TransitionJumpZoom),
        MICA_ORIENTED("flip_x", TransitionFlipX),
        MICA_ORIENTED("flip_y", TransitionFlipY),
        MICA_ORIENTED("flip_angular", TransitionFlipAngular),
        MICA_ORIENTED("zoom_flip_x", TransitionZoomFlipX),
        MICA_ORIENTED("zoom_flip_angular", TransitionZoomFlipAngular),
        MICA_TRANSITION("turn_off_tiles", TransitionTurnOffTiles),
        MICA_TRANSITION("split_cols", TransitionSplitCols),
        MICA_TRANSITION("fade_tr", TransitionFadeTR),
        {"page_turn", [](float t, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(t, s, false); }},
        MICA_TRANSITION("progress_radial_cw", TransitionProgressRadialCW),
        MICA_TRANSITION("progress_in_out", TransitionProgressInOut),
    };
    return table;
}

#undef MICA_TRANSITION
#undef MICA_ORIENTED

// A level on a game camera with a HUD (a label and a sprite) on the default camera.
struct LevelWithHud {
    Scene* scene;
    LayerColor* level;
    Camera* camera;
    Label* label;
    Sprite* sprite;
};

LevelWithHud levelWithHud()
{
    LevelWithHud made{};
    made.scene = Scene::create();
    made.level = LayerColor::create(Color4B(20, 40, 120, 255), kWidth, kHeight);
    made.level->setPosition(200, 0);
    made.level->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
    made.scene->addChild(made.level, -1);
    made.camera = gameCamera(CameraFlag::USER1, Vec2(200, 0));
    made.scene->addChild(made.camera);
    made.label = Label::createWithTTF("Hud", res("fonts/DejaVuSans-Bold.ttf"), 20);
    made.label->setPosition(40, 70);
    made.scene->addChild(made.label);
    made.sprite = Sprite::create(res("demo/sheet.png"), Rect(0, 0, 32, 32));
    made.sprite->setPosition(90, 30);
    made.scene->addChild(made.sprite);
    return made;
}

class CameraPassTransitionTest : public CameraPassTest,
                                 public ::testing::WithParamInterface<std::tuple<size_t, Director::Projection>> {
protected:
    const TransitionKind& transition() const { return transitionKinds()[std::get<0>(GetParam())]; }
    std::string caseName() const
    {
        return std::string(transition().name) + (std::get<1>(GetParam()) == Director::Projection::_3D ? "_3d" : "_2d");
    }
    // Frames of 1/60 s until `scene` runs and one more; false when it never does.
    bool runUntilHandedOver(Scene* scene)
    {
        for (int i = 0; i < 120; ++i) {
            frame();
            if (director->getRunningScene() == scene) {
                frame();
                return true;
            }
        }
        return false;
    }
};

TEST_P(CameraPassTransitionTest, TheHudOfALevelOnAGameCameraIsWholeAfterTheHandOver)
{
    director->setProjection(std::get<1>(GetParam()));
    // The scene left: its HUD drawn at the places the next one's takes.
    LevelWithHud from = levelWithHud();
    director->replaceScene(from.scene);
    stillFrame();
    LevelWithHud to = levelWithHud();
    to.label->setString("Next");
    director->replaceScene(transition().make(0.25f, to.scene));
    ASSERT_TRUE(runUntilHandedOver(to.scene)) << caseName();
    EXPECT_TRUE(followsItsParent(to.label)) << caseName();
    EXPECT_TRUE(followsItsParent(to.sprite)) << caseName();
    const std::vector<uint8_t> seen = pixels();

    // The model: the level drawn by the default camera where its camera showed it.
    to.camera->removeFromParent();
    to.level->setCameraMask(static_cast<unsigned short>(CameraFlag::DEFAULT));
    to.level->setPosition(0, 0);
    recomputeAll(to.scene);
    stillFrame();
    EXPECT_TRUE(test::framesMatch("camera_pass_hud_after_" + caseName(), kWidth, kHeight, pixels(), seen,
                                  kSamePicture))
        << caseName();
}

// The level's camera scrolls on every frame of the transition, as a following camera does.
TEST_P(CameraPassTransitionTest, AGameCameraMovedDuringTheTransitionLeavesTheHudWhole)
{
    director->setProjection(std::get<1>(GetParam()));
    LevelWithHud from = levelWithHud();
    director->replaceScene(from.scene);
    stillFrame();
    // Moved while the transition holds it: kept for the test's length.
    from.camera->retain();
    LevelWithHud to = levelWithHud();
    to.label->setString("Next");
    director->replaceScene(transition().make(0.25f, to.scene));
    bool handedOver = false;
    for (int i = 0; i < 120 && !handedOver; ++i) {
        to.camera->setPosition(to.camera->getPosition() + Vec2(1, 0.5f));
        from.camera->setPosition(from.camera->getPosition() - Vec2(1, 0));
        frame();
        handedOver = director->getRunningScene() == to.scene;
    }
    from.camera->release();
    ASSERT_TRUE(handedOver) << caseName();
    frame();
    EXPECT_TRUE(followsItsParent(to.label)) << caseName();
    EXPECT_TRUE(followsItsParent(to.sprite)) << caseName();
    const std::vector<uint8_t> seen = pixels();

    const Vec2 scrolled = to.camera->getPosition() - Vec2(200, 0);
    to.camera->removeFromParent();
    to.level->setCameraMask(static_cast<unsigned short>(CameraFlag::DEFAULT));
    to.level->setPosition(-scrolled);
    recomputeAll(to.scene);
    stillFrame();
    EXPECT_TRUE(test::framesMatch("camera_pass_moved_during_" + caseName(), kWidth, kHeight, pixels(), seen,
                                  kSamePicture))
        << caseName();
}

// Whether any pixel is the colour only the default camera would draw.
bool showsRed(const std::vector<uint8_t>& p)
{
    for (size_t i = 0; i + 3 < p.size(); i += 4) {
        if (p[i] > 200 && p[i + 1] < 60 && p[i + 2] < 60)
            return true;
    }
    return false;
}

TEST_P(CameraPassTransitionTest, ASceneWithoutItsDefaultCameraShowsOnlyItsOtherCameras)
{
    director->setProjection(std::get<1>(GetParam()));
    auto sceneWithoutDefaultCamera = [] {
        Scene* s = Scene::create();
        // What only a default camera would show.
        s->addChild(LayerColor::create(Color4B(255, 0, 0, 255), kWidth, kHeight), -2);
        LayerColor* seen = LayerColor::create(Color4B(0, 200, 0, 255), kWidth / 2, kHeight / 2);
        seen->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
        s->addChild(seen);
        s->addChild(gameCamera(CameraFlag::USER1, Vec2::ZERO));
        s->getDefaultCamera()->removeFromParent();
        return s;
    };
    Scene* from = sceneWithoutDefaultCamera();
    director->replaceScene(from);
    stillFrame();
    ASSERT_FALSE(showsRed(pixels())) << "on its own";
    Scene* to = sceneWithoutDefaultCamera();
    director->replaceScene(transition().make(0.25f, to));
    for (int i = 0; i < 40 && director->getRunningScene() != to; ++i) {
        frame();
        EXPECT_FALSE(showsRed(pixels())) << caseName() << ": frame " << i;
    }
    EXPECT_EQ(director->getRunningScene(), to) << caseName();
    frame();
    EXPECT_FALSE(showsRed(pixels())) << caseName() << ": after the hand-over";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CameraPassTransitionTest,
                         ::testing::Combine(::testing::Range<size_t>(0, transitionKinds().size()),
                                            ::testing::Values(Director::Projection::_2D, Director::Projection::_3D)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, Director::Projection>>& info) {
                             return std::string(transitionKinds()[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) == Director::Projection::_3D ? "_3d" : "_2d");
                         });

// A panel on the default camera given a new size while a game camera's pass runs first: a child
// placed by a fraction of the panel's size moves with it in the default camera's pass, whether or
// not the game camera's pass visited it.
TEST_F(CameraPassTest, ANewSizeOfAParentPlacesItsNormalizedChildrenInEveryPass)
{
    Scene* s = Scene::create();
    director->replaceScene(s);
    stillFrame();
    s->addChild(gameCamera(CameraFlag::USER1, Vec2(200, 0)));
    for (const char* kindName : {"sprite", "ttf_label", "button", "sprite_batch"}) {
        Node* panel = Node::create();
        panel->setContentSize(Size(40, 40));
        s->addChild(panel);
        Node* child = nullptr;
        for (const NodeKind& kind : nodeKinds()) {
            if (std::string(kind.name) == kindName)
                child = kind.make();
        }
        ASSERT_NE(child, nullptr) << kindName;
        child->setNormalizedPosition(Vec2(0.5f, 0.5f));
        panel->addChild(child);
        frame();
        for (const Size& size : {Size(80, 60), Size(20, 90)}) {
            panel->setContentSize(size);
            frame();
            EXPECT_EQ(child->getPosition(), Vec2(size.width / 2, size.height / 2)) << kindName;
            EXPECT_TRUE(followsItsParent(panel)) << kindName;
        }
        panel->removeFromParent();
    }
}

// How many pixels of the w x h rectangle at (x, y), y up, are not the black background.
int litPixels(const std::vector<uint8_t>& p, int x, int y, int w, int h)
{
    int lit = 0;
    for (int row = y; row < y + h; ++row) {
        for (int column = x; column < x + w; ++column) {
            const size_t i = (static_cast<size_t>(kHeight - 1 - row) * kWidth + static_cast<size_t>(column)) * 4;
            if (p[i] > 40 || p[i + 1] > 40 || p[i + 2] > 40)
                ++lit;
        }
    }
    return lit;
}

// A scene change asked again while a transition runs (a button tapped twice, a check asking on
// every frame), into or out of a level shown by a game camera or by its default camera moved by
// the game: every frame shows the level as its camera does. The model is the same run with the
// level on the default camera where the Director put it, each node placed as the camera showed it.
TEST_F(CameraPassTest, ASceneChangeAskedDuringATransitionShowsTheLevelThroughItsCamera)
{
    enum class Shown { ByAGameCamera, ByAMovedDefaultCamera };
    struct Case {
        const char* name;
        std::function<TransitionScene*(float, Scene*)> make;
        // Asked on each of the first 30 frames; else twice, a frame apart.
        bool askedEveryFrame;
        Shown shown;
        // The level runs and the transitions go to a new menu each; else they come into the level.
        bool outOfTheLevel;
    };
    const auto turnOffTiles = [](float t, Scene* s) -> TransitionScene* { return TransitionTurnOffTiles::create(t, s); };
    const auto slideIn = [](float t, Scene* s) -> TransitionScene* { return TransitionSlideInR::create(t, s); };
    const Case cases[] = {
        {"turn_off_tiles_tapped_twice", turnOffTiles, false, Shown::ByAGameCamera, false},
        {"slide_in_asked_every_frame", slideIn, true, Shown::ByAGameCamera, false},
        {"slide_in_asked_every_frame_on_the_levels_moved_default_camera", slideIn, true, Shown::ByAMovedDefaultCamera,
         false},
        {"out_of_the_level_turn_off_tiles_tapped_twice", turnOffTiles, false, Shown::ByAGameCamera, true},
        {"out_of_the_level_slide_in_asked_every_frame", slideIn, true, Shown::ByAGameCamera, true},
        {"out_of_the_level_fade_asked_every_frame_on_its_moved_default_camera",
         [](float t, Scene* s) -> TransitionScene* { return TransitionFade::create(t, s); }, true,
         Shown::ByAMovedDefaultCamera, true},
    };
    const Vec2 away(200, 0);
    // The level: a ground strip and a far sprite; `model` lays it where its camera shows it.
    const auto level = [&away](Shown shown, bool model) {
        Scene* s = Scene::create();
        const unsigned short mask = static_cast<unsigned short>(
            shown == Shown::ByAGameCamera && !model ? CameraFlag::USER1 : CameraFlag::DEFAULT);
        const Vec2 at = model ? Vec2::ZERO : away;
        LayerColor* ground = LayerColor::create(Color4B(40, 160, 60, 255), kWidth, 20);
        ground->setPosition(at);
        s->addChild(ground);
        Sprite* far = Sprite::create(res("demo/sheet.png"), Rect(0, 0, 32, 32));
        far->setPosition(at + Vec2(kWidth - 30, 50));
        s->addChild(far);
        s->setCameraMask(mask);
        // The HUD, on the default camera wherever the level is.
        LayerColor* hud = LayerColor::create(Color4B(200, 200, 40, 255), 24, 8);
        hud->setPosition(4, kHeight - 12);
        s->addChild(hud);
        if (!model && shown == Shown::ByAMovedDefaultCamera)
            hud->setPosition(hud->getPosition() + away);
        if (!model && shown == Shown::ByAGameCamera)
            s->addChild(gameCamera(CameraFlag::USER1, away));
        if (!model && shown == Shown::ByAMovedDefaultCamera) {
            Camera* camera = s->getDefaultCamera();
            camera->setPosition3D(camera->getPosition3D() + Vec3(away.x, away.y, 0));
        }
        return s;
    };
    const auto menu = [] {
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(Color4B(90, 20, 90, 255), kWidth / 2, kHeight / 2));
        return s;
    };
    const int compared[] = {2, 6, 12, 20, 32, 44};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](bool model) {
            // From the first scene alone: the last case's transitions may still run.
            Scene* first = c.outOfTheLevel ? level(c.shown, model) : menu();
            director->replaceScene(first);
            for (int settle = 0; settle < 120 && director->getRunningScene() != first; ++settle)
                frame();
            EXPECT_EQ(director->getRunningScene(), first);
            stillFrame();
            Scene* next = c.outOfTheLevel ? nullptr : level(c.shown, model);
            std::srand(7);
            std::vector<std::vector<uint8_t>> frames;
            for (int i = 0; i <= 44; ++i) {
                if (i == 0 || (c.askedEveryFrame ? i < 30 : i == 1))
                    director->replaceScene(c.make(0.5f, next ? next : menu()));
                frame();
                if (std::find(std::begin(compared), std::end(compared), i) != std::end(compared))
                    frames.push_back(pixels());
            }
            return frames;
        };
        const std::vector<std::vector<uint8_t>> seen = run(false);
        const std::vector<std::vector<uint8_t>> model = run(true);
        ASSERT_EQ(seen.size(), model.size());
        // The level's far sprite and the ground right of the menu, as much of each as in the model
        // (a picture taken through a camera and laid back rounds its edges apart).
        struct Part {
            const char* name;
            int x, y, w, h;
        };
        const Part parts[] = {{"the far sprite", kWidth - 46, 34, 32, 32}, {"the ground", kWidth / 2, 0, kWidth / 2, 20}};
        // Each part shows in some frame compared (a level asked again on every frame slides in
        // its far sprite only at the end; one going out is gone by the end).
        int shownByTheModel[2] = {0, 0};
        for (size_t i = 0; i < seen.size(); ++i) {
            for (size_t p = 0; p < 2; ++p) {
                const Part& part = parts[p];
                const int expected = litPixels(model[i], part.x, part.y, part.w, part.h);
                shownByTheModel[p] += expected;
                EXPECT_NEAR(litPixels(seen[i], part.x, part.y, part.w, part.h), expected, std::max(expected / 10, 8))
                    << part.name << ", frame " << compared[i];
            }
        }
        for (size_t p = 0; p < 2; ++p)
            EXPECT_GT(shownByTheModel[p], 0) << parts[p].name << " in the model";
    }
}

// A map of `columns` x `rows` cells of 16 points over the demo tiles, each cell's tile by its place.
Node* tileMap(bool fast, int columns, int rows)
{
    std::vector<uint32_t> gids;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x)
            gids.push_back(1 + static_cast<uint32_t>((x + 2 * y) % 4));
    }
    const std::string xml =
        test::mapElement("orthogonal", columns, rows, 16, 16,
                         test::tilesetElement(1, 16, 16, "tiles.png") +
                             test::layerElement("layer", columns, rows, test::dataElement(gids, test::DataEncoding::Base64)));
    if (fast)
        return experimental::TMXTiledMap::createWithXML(xml, res("demo/"));
    return TMXTiledMap::createWithXML(xml, res("demo/"));
}

// A tile map on the default camera whose cells come into view while a camera that does not draw it
// runs its pass first (and takes the map's moves with it): every cell the default camera shows is
// drawn, as with the default camera alone.
TEST_F(CameraPassTest, TileMapsShowEveryCellWhateverCameraDrewBefore)
{
    struct Case {
        const char* name;
        bool fast;
        // A 48 x 32 map scrolled 5 and 3 points a frame beside a HUD camera; else a small map in a
        // panel on the default camera sliding up into the window over a level on a game camera.
        bool scrolledWorld;
    };
    const Case cases[] = {
        {"tile_map_scrolled_beside_a_hud_camera", false, true},
        {"fast_tile_map_scrolled_beside_a_hud_camera", true, true},
        {"tile_map_in_a_panel_over_a_game_camera", false, false},
        {"fast_tile_map_in_a_panel_over_a_game_camera", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene* s = Scene::create();
        director->replaceScene(s);
        stillFrame();
        LayerColor* level = LayerColor::create(Color4B(20, 40, 120, 255), kWidth, kHeight);
        level->setPosition(200, 0);
        level->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
        s->addChild(level, -2);
        LayerColor* marker = LayerColor::create(Color4B(200, 200, 40, 255), 12, 12);
        marker->setPosition(kWidth - 16, kHeight - 16);
        marker->setCameraMask(static_cast<unsigned short>(CameraFlag::USER2));
        s->addChild(marker, -1);
        Camera* other = c.scrolledWorld ? gameCamera(CameraFlag::USER2, Vec2::ZERO)
                                        : gameCamera(CameraFlag::USER1, Vec2(200, 0));
        s->addChild(other);
        Node* map = tileMap(c.fast, c.scrolledWorld ? 48 : 6, c.scrolledWorld ? 32 : 3);
        ASSERT_NE(map, nullptr);
        Node* panel = Node::create();
        panel->addChild(map);
        s->addChild(panel);
        panel->setPosition(c.scrolledWorld ? Vec2::ZERO : Vec2(20, -48));
        for (int i = 1; i <= 36; ++i) {
            panel->setPosition(panel->getPosition() + (c.scrolledWorld ? Vec2(-5, -3) : Vec2(0, 2)));
            frame();
            if (i != 10 && i != 36)
                continue;
            const std::vector<uint8_t> seen = pixels();
            // The model: the default camera alone, the level and the marker where their cameras
            // showed them.
            other->retain();
            other->removeFromParent();
            level->setCameraMask(static_cast<unsigned short>(CameraFlag::DEFAULT));
            level->setPosition(c.scrolledWorld ? Vec2(200, 0) : Vec2::ZERO);
            marker->setCameraMask(static_cast<unsigned short>(c.scrolledWorld ? CameraFlag::DEFAULT : CameraFlag::USER2));
            recomputeAll(s);
            // A frame of its own (a frame without time draws nothing); nothing here moves by time.
            frame();
            const std::vector<uint8_t> model = pixels();
            EXPECT_GT(litPixels(model, 0, 0, kWidth, kHeight), kWidth * kHeight / 8) << "the map, frame " << i;
            EXPECT_TRUE(test::framesMatch(std::string("camera_pass_") + c.name + "_" + std::to_string(i), kWidth,
                                          kHeight, model, seen, kSamePicture))
                << "frame " << i;
            level->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
            level->setPosition(200, 0);
            marker->setCameraMask(static_cast<unsigned short>(CameraFlag::USER2));
            s->addChild(other);
            other->release();
        }
    }
}

// A default camera moved by the game (a scroll without a camera of its own) culls by where it looks,
// and a grid under it captures what it shows: the picture is the world drawn unscrolled, each node
// placed where the camera showed it.
class CameraPassMovedDefaultTest : public CameraPassTest,
                                   public ::testing::WithParamInterface<std::tuple<Director::Projection, bool>> {};

TEST_P(CameraPassMovedDefaultTest, CullsAndCapturesWhereItLooks)
{
    const Director::Projection projection = std::get<0>(GetParam());
    const bool withGrid = std::get<1>(GetParam());
    const std::string name = std::string("camera_pass_moved_default_") +
                             (projection == Director::Projection::_3D ? "3d" : "2d") + (withGrid ? "_grid" : "");
    director->setProjection(projection);
    Scene* s = Scene::create();
    director->replaceScene(s);
    stillFrame();
    const Vec2 scroll(200, 60);
    // Outside the window's rectangle of the world, inside the moved camera's view.
    Sprite* far = Sprite::create(res("demo/sheet.png"), Rect(0, 0, 32, 32));
    far->setPosition(scroll + Vec2(30, 30));
    s->addChild(far);
    Label* label = Label::createWithTTF("Far", res("fonts/DejaVuSans-Bold.ttf"), 16);
    label->setPosition(scroll + Vec2(90, 30));
    NodeGrid* grid = nullptr;
    if (withGrid) {
        grid = NodeGrid::create();
        grid->addChild(label);
        grid->setGrid(Grid3D::create(Size(4, 4)));
        grid->getGrid()->setActive(true);
        s->addChild(grid);
    } else {
        s->addChild(label);
    }
    // Tile layers cull their cells by the view too.
    Node* map = TMXTiledMap::create(res("demo/ground.tmx"));
    map->setScale(0.25f);
    map->setPosition(scroll + Vec2(0, 60));
    s->addChild(map);
    Node* fastMap = experimental::TMXTiledMap::create(res("demo/ground.tmx"));
    fastMap->setScale(0.25f);
    fastMap->setPosition(scroll + Vec2(0, 80));
    s->addChild(fastMap);
    // A HUD that is the camera's child (at the 3D projection that is the eye's plane: beside it).
    Camera* camera = s->getDefaultCamera();
    Sprite* hud = Sprite::create(res("demo/sheet.png"), Rect(32, 0, 16, 16));
    hud->setPosition(100, 76);
    if (projection == Director::Projection::_2D) {
        camera->addChild(hud);
    } else {
        hud->setPosition(hud->getPosition() + scroll);
        s->addChild(hud);
    }
    camera->setPosition3D(camera->getPosition3D() + Vec3(scroll.x, scroll.y, 0));
    for (int i = 0; i < 3; ++i)
        frame();
    const std::vector<uint8_t> seen = pixels();

    // The model: the camera where the Director put it, each node where the camera showed it.
    camera->setPosition3D(camera->getPosition3D() - Vec3(scroll.x, scroll.y, 0));
    far->setPosition(far->getPosition() - scroll);
    label->setPosition(label->getPosition() - scroll);
    map->setPosition(map->getPosition() - scroll);
    fastMap->setPosition(fastMap->getPosition() - scroll);
    EXPECT_GT(litPixels(seen, 0, 60, 64, 8), 0) << name << ": the tile map";
    EXPECT_GT(litPixels(seen, 0, 80, 64, 8), 0) << name << ": the fast tile map";
    if (hud->getParent() == camera) {
        hud->retain();
        hud->removeFromParent();
        s->addChild(hud);
        hud->release();
    } else {
        hud->setPosition(hud->getPosition() - scroll);
    }
    recomputeAll(s);
    stillFrame();
    const std::vector<uint8_t> model = pixels();
    // The far sprite is there, as in the model.
    const int farLit = litPixels(model, 14, 14, 32, 32);
    EXPECT_GT(farLit, 0) << name;
    EXPECT_NEAR(litPixels(seen, 14, 14, 32, 32), farLit, farLit / 10) << name;
    EXPECT_TRUE(test::framesMatch(name, kWidth, kHeight, model, seen, kSamePicture));
}

INSTANTIATE_TEST_SUITE_P(Projections, CameraPassMovedDefaultTest,
                         ::testing::Combine(::testing::Values(Director::Projection::_2D, Director::Projection::_3D),
                                            ::testing::Bool()));

using test::HandlerNode;

// How many pixels of the w x h rectangle at (x, y) of an image `width` wide are not black.
int litImagePixels(const Image* image, int x, int y, int w, int h)
{
    const unsigned char* p = image->getData();
    const int width = image->getWidth();
    int lit = 0;
    for (int row = y; row < y + h; ++row) {
        for (int column = x; column < x + w; ++column) {
            const size_t i = (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)) * 4;
            if (p[i] > 40 || p[i + 1] > 40 || p[i + 2] > 40)
                ++lit;
        }
    }
    return lit;
}

// A canvas larger than the window and a minimap smaller than it, redrawn by every road a game
// redraws a target: each holds all its content (a sprite near each corner, a label, a fast tile
// map across the top), whichever camera or pass asked for it.
TEST_F(CameraPassTest, ATargetHoldsAllItsContentWhicheverRoadRedrawsIt)
{
    enum class Road { Update, Handler, HandlerOnAScrolledDefaultCamera, HandlerUnderAGameCamera, HandlerNesting, UpdateNesting };
    struct Case {
        const char* name;
        Road road;
    };
    const Case cases[] = {
        {"update", Road::Update},
        {"handler", Road::Handler},
        {"handler_on_a_scrolled_default_camera", Road::HandlerOnAScrolledDefaultCamera},
        {"handler_under_a_game_camera", Road::HandlerUnderAGameCamera},
        {"handler_nesting_two_targets", Road::HandlerNesting},
        {"update_nesting_two_targets", Road::UpdateNesting},
    };
    // Twice and half the window.
    const Size sizes[] = {Size(2 * kWidth, 2 * kHeight), Size(kWidth / 2, kHeight / 2)};
    for (const Size& size : sizes) {
        const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (w > kWidth ? ", canvas" : ", minimap"));
            Scene* s = Scene::create();
            director->replaceScene(s);
            stillFrame();
            // What the target holds, laid out over its whole size.
            Node* content = Node::create();
            content->retain();
            const float side = std::min(size.width, size.height) / 4;
            const Vec2 corners[] = {Vec2(0, 0), Vec2(size.width - side, 0), Vec2(0, size.height - side),
                                    Vec2(size.width - side, size.height - side)};
            for (const Vec2& corner : corners) {
                Sprite* sprite = Sprite::create(res("demo/sheet.png"), Rect(0, 0, 32, 32));
                sprite->setScale(side / 32);
                sprite->setAnchorPoint(Vec2::ZERO);
                sprite->setPosition(corner);
                content->addChild(sprite);
            }
            Label* label = Label::createWithTTF("Map", res("fonts/DejaVuSans-Bold.ttf"), side);
            label->setPosition(size.width / 2, size.height - side / 2);
            content->addChild(label);
            // A fast map across the whole width, the other kind over the right half.
            Node* fastMap = tileMap(true, 16, 2);
            fastMap->setScale(size.width / 256);
            fastMap->setPosition(0, size.height - 2 * side);
            content->addChild(fastMap);
            Node* map = tileMap(false, 16, 2);
            map->setScale(size.width / 512);
            map->setPosition(size.width / 2, size.height * 0.3f);
            content->addChild(map);
            RenderTexture* target = RenderTexture::create(w, h, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
            RenderTexture* outer = RenderTexture::create(w, h, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
            ASSERT_TRUE(target && outer);
            target->retain();
            outer->retain();
            const bool nesting = c.road == Road::HandlerNesting || c.road == Road::UpdateNesting;
            const auto redraw = [target, outer, content, nesting] {
                if (nesting)
                    outer->beginWithClear(0, 0, 0, 1);
                target->beginWithClear(0, 0, 0, 1);
                content->visit();
                target->end();
                if (nesting)
                    outer->end();
            };
            const bool fromUpdate = c.road == Road::Update || c.road == Road::UpdateNesting;
            if (!fromUpdate) {
                HandlerNode* handler = HandlerNode::create(redraw);
                s->addChild(handler);
                if (c.road == Road::HandlerUnderAGameCamera) {
                    s->addChild(gameCamera(CameraFlag::USER1, Vec2(200, 0)));
                    // The game camera's pass draws the handler and, from it, the content.
                    handler->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
                    content->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
                }
            }
            // The content moves a little on every frame, as a minimap's does.
            for (int i = 0; i < 3; ++i) {
                if (c.road == Road::HandlerOnAScrolledDefaultCamera) {
                    Camera* camera = s->getDefaultCamera();
                    camera->setPosition3D(camera->getPosition3D() + Vec3(40, 24, 0));
                }
                content->setPosition(0, static_cast<float>(i % 2));
                if (fromUpdate)
                    redraw();
                frame();
            }
            Image* image = target->newImage(true);
            ASSERT_NE(image, nullptr);
            const int corner = static_cast<int>(side) - 2;
            // Each corner's sprite, the label and the map's right half, a few rows of each (y up,
            // the image's rows down).
            const auto lit = [image, w, h](int x, int y, int width, int height) {
                return litImagePixels(image, x, h - y - height, std::min(width, w - x), height);
            };
            for (int y : {1, h - 1 - corner}) {
                for (int x : {1, w - 1 - corner})
                    EXPECT_GT(lit(x, y, corner, corner), corner * corner / 4) << "the sprite near " << x << ", " << y;
            }
            EXPECT_GT(lit(w / 2 - corner / 2, static_cast<int>(size.height - side / 2) - 1, corner, 3), 0)
                << "the label";
            EXPECT_GT(lit(w / 2, static_cast<int>(size.height - 1.5f * side), w / 2, 2), w / 4)
                << "the fast map's right half";
            EXPECT_GT(lit(w / 2, static_cast<int>(size.height * 0.3f) + 1, w / 2, 2), w / 4) << "the map";
            image->release();
            target->release();
            outer->release();
            content->release();
        }
    }
}

} // namespace
} // namespace camera_pass_test
} // namespace mica
