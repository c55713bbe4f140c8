// Every kind of thing the engine draws, drawn after every other kind: on screen, into a render
// texture and through a transition. A draw must bind all it reads, whatever the one before left
// bound; so each pair drawn in one pass shows what the two show drawn in passes of their own, and
// the sanitizers report nothing. The kinds are one table: a kind added there meets every other.
// Each kind, and the clipping kinds, also draws into every kind of target (render textures with
// and without depth and stencil, a grid effect, the snapshot of every transition) as it does on
// screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "3d/BillBoard.h"
#include "3d/Sprite3D.h"
#include "actions/MoveBy.h"
#include "actions/gl/GridTestFixture.h"
#include "core/base/Clock.h"
#include "core/base/PoolManager.h"
#include "core/image/Image.h"
#include "editor-support/skeleton/SkeletonAnimation.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "effects/FastTMXTiledMap.h"
#include "effects/ParticleBatchNode.h"
#include "effects/ParticleExamples.h"
#include "effects/TMXLayer.h"
#include "effects/TMXTiledMap.h"
#include "renderer/CustomCommand.h"
#include "renderer/DrawPrimitives.h"
#include "renderer/Renderer.h"
#include "actions/ActionGrid3D.h"
#include "actions/Grid.h"
#include "scene/Camera.h"
#include "scene/ClippingNode.h"
#include "scene/ClippingRectangleNode.h"
#include "scene/Layer.h"
#include "scene/NodeGrid.h"

#include "scene/DrawNode.h"
#include "scene/MotionStreak.h"
#include "scene/ProgressTimer.h"
#include "scene/RenderTexture.h"
#include "scene/Scene.h"
#include "scene/SceneUtils.h"
#include "platform/linux/FileUtilsLinux.h"
#include "scene/Sprite.h"
#include "scene/SpriteBatchNode.h"
#include "scene/SpriteFrameCache.h"
#include "scene/Transition.h"
#include "scene/TransitionPageTurn.h"
#include "scene/TransitionProgress.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/ManualFramesFixture.h"
#include "support/Screenshot.h"
#include "support/StateLeakReference.h"
#include "support/TempDir.h"
#include "text/FontAtlasCache.h"
#include "text/Label.h"
#include "widgets/VideoFiles.h"
#include "widgets/Layout.h"
#include "widgets/ListView.h"
#include "widgets/Scale9Sprite.h"
#include "widgets/VideoPlayer.h"

namespace mica {
namespace {

constexpr int kView = 64;
// Within 1 % of the pixels: llvmpipe may round a blended edge differently between passes.
const test::GoldenTolerance kSamePicture{3, 0.01};

std::string res(const std::string& path) { return std::string(MICA_TESTS_SOURCE_DIR) + "/../res/" + path; }

// Immediate-mode primitives, drawn from a custom command as scripts' drawing callbacks do.
class PrimitivesNode : public Node {
public:
    static PrimitivesNode* create()
    {
        auto* node = new PrimitivesNode();
        node->init();
        node->autorelease();
        return node;
    }
    void draw(Renderer* renderer, const Mat4& transform, uint32_t) override
    {
        m_command.init(m_globalZOrder);
        m_command.func = [transform] {
            Director* director = Director::getInstance();
            director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
            director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
            DrawPrimitives::drawSolidRect(Vec2(4, 4), Vec2(20, 14), Color4F(0.2f, 0.4f, 1, 1));
            DrawPrimitives::setDrawColor4F(1, 1, 0, 1);
            DrawPrimitives::drawLine(Vec2(2, 18), Vec2(30, 26));
            DrawPrimitives::setPointSize(3);
            DrawPrimitives::drawPoint(Vec2(26, 6));
            director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        };
        renderer->addCommand(&m_command);
    }

private:
    CustomCommand m_command;
};

// Advances a node's own clock without the scheduler, so that every pass sees one state.
void step(Node* node, int times, float seconds = 0.05f)
{
    for (int i = 0; i < times; ++i)
        node->update(seconds);
}

struct DrawableKind {
    const char* name;
    std::function<Node*()> make;
    bool moves{false};
    // Drawn in the renderer's transparent pass, after everything else of its pass.
    bool drawnLast{false};
};

// The video file the video kind plays, written once for the process.
const std::string& videoPath()
{
    static test::TempDir* dir = new test::TempDir("mica-draw-matrix");
    static const std::string path = [] {
        const std::string p = (dir->path() / "bars.mp4").string();
        EXPECT_TRUE(test::writeColourBarsVideo(p, 4));
        return p;
    }();
    return path;
}

Node* tileMap(bool fast)
{
    Node* map = fast ? static_cast<Node*>(experimental::TMXTiledMap::create(res("demo/ground.tmx")))
                     : static_cast<Node*>(TMXTiledMap::create(res("demo/ground.tmx")));
    EXPECT_NE(map, nullptr);
    if (map)
        map->setScale(0.5f);
    return map;
}

Sprite* sheetSprite()
{
    Sprite* sprite = Sprite::create(res("demo/sheet.png"));
    EXPECT_NE(sprite, nullptr);
    return sprite;
}

const std::vector<DrawableKind>& kinds()
{
    static const std::vector<DrawableKind> table = {
        {"sprite",
         [] {
             Sprite* s = sheetSprite();
             s->setPosition(24, 24);
             return s;
         }},
        {"sprite_batch_node",
         [] {
             SpriteFrameCache::getInstance()->addSpriteFramesWithFile(res("demo/sheet.plist"));
             SpriteBatchNode* batch = SpriteBatchNode::create(res("demo/sheet.png"));
             for (const char* frame : {"wheel_0.png", "star.png", "wheel_2.png"}) {
                 Sprite* s = Sprite::createWithSpriteFrameName(frame);
                 EXPECT_NE(s, nullptr) << frame;
                 if (s) {
                     s->setPosition(12.0f + 14.0f * static_cast<float>(batch->getChildrenCount()), 20);
                     batch->addChild(s);
                 }
             }
             return batch;
         }},
        {"particle_system",
         [] {
             ParticleSystemQuad* p = ParticleFire::createWithTotalParticles(40);
             p->setPosition(30, 12);
             step(p, 10);
             return p;
         }},
        {"particle_batch_node",
         [] {
             ParticleSystemQuad* p = ParticleSun::createWithTotalParticles(40);
             ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(p->getTexture());
             batch->addChild(p);
             p->setPosition(34, 30);
             step(p, 10);
             return batch;
         }},
        {"tile_map", [] { return tileMap(false); }},
        {"tile_map_moving", [] { return tileMap(false); }, true},
        {"fast_tile_map", [] { return tileMap(true); }},
        {"fast_tile_map_moving", [] { return tileMap(true); }, true},
        {"ttf_label",
         [] {
             Label* l = Label::createWithTTF("Ag", res("fonts/DejaVuSans-Bold.ttf"), 18);
             l->setPosition(30, 40);
             return l;
         }},
        {"bitmap_font_label",
         [] {
             Label* l = Label::createWithBMFont(res("demo/pixel.fnt"), "AB");
             l->setPosition(22, 28);
             return l;
         }},
        {"char_map_label",
         [] {
             Label* l = Label::createWithCharMap(res("demo/tiles.png"), 8, 8, '0');
             l->setString("0123");
             l->setPosition(26, 16);
             return l;
         }},
        {"system_font_label",
         [] {
             Label* l = Label::createWithSystemFont("Ag", "DejaVu Sans", 16);
             l->setPosition(36, 24);
             return l;
         }},
        {"draw_node",
         [] {
             DrawNode* d = DrawNode::create();
             d->drawDot(Vec2(14, 14), 8, Color4F(1, 0, 0, 1));
             d->drawSegment(Vec2(4, 40), Vec2(40, 30), 3, Color4F(0, 1, 0, 1));
             d->drawLine(Vec2(2, 2), Vec2(60, 50), Color4F(1, 1, 1, 1));
             d->drawPoint(Vec2(50, 10), 3, Color4F(0, 0, 1, 1));
             return d;
         }},
        {"primitives", [] { return PrimitivesNode::create(); }},
        {"skeleton",
         [] {
             auto* s = skeleton::SkeletonAnimation::createWithFile(res("tour/hopper.json"), res("tour/hopper.atlas"), 0.5f);
             EXPECT_NE(s, nullptr);
             s->setPosition(30, 8);
             s->setAnimation(0, "hop", true);
             step(s, 3);
             return s;
         }},
        {"armature",
         [] {
             studio::ArmatureDataManager::getInstance()->addArmatureFileInfo(
                 res("tour/walker.png"), res("tour/walker.plist"), res("tour/walker.ExportJson"));
             studio::Armature* a = studio::Armature::create("walker");
             EXPECT_NE(a, nullptr);
             a->setPosition(32, 10);
             a->getAnimation()->play("walk");
             step(a, 3);
             return a;
         }},
        {"mesh_3d",
         [] {
             Sprite3D* m = Sprite3D::create(res("tour/crane.c3t"));
             EXPECT_NE(m, nullptr);
             m->setPosition(32, 24);
             m->setScale(6);
             m->setRotation3D(Vec3(20, 30, 0));
             return m;
         }},
        {"billboard",
         [] {
             BillBoard* b = BillBoard::create(res("demo/sheet.png"), BillBoard::Mode::VIEW_PLANE_ORIENTED);
             EXPECT_NE(b, nullptr);
             b->setPosition(40, 40);
             return b;
         },
         false, true},
        {"motion_streak",
         [] {
             MotionStreak* m = MotionStreak::create(2, 1, 6, Color3B(255, 128, 0), res("demo/sheet.png"));
             for (int i = 0; i < 6; ++i) {
                 m->setPosition(6.0f + 9.0f * static_cast<float>(i), 10.0f + 6.0f * static_cast<float>(i % 2));
                 m->update(0.02f);
             }
             return m;
         }},
        {"progress_timer",
         [] {
             ProgressTimer* p = ProgressTimer::create(sheetSprite());
             p->setType(ProgressTimer::Type::RADIAL);
             p->setPercentage(65);
             p->setPosition(28, 30);
             return p;
         }},
        {"clipping_node",
         [] {
             DrawNode* stencil = DrawNode::create();
             stencil->drawSolidRect(Vec2(8, 8), Vec2(40, 30), Color4F(1, 1, 1, 1));
             ClippingNode* c = ClippingNode::create(stencil);
             Sprite* inside = sheetSprite();
             inside->setPosition(24, 20);
             c->addChild(inside);
             return c;
         }},
        {"render_texture_sprite",
         [] {
             RenderTexture* rt = RenderTexture::create(32, 32);
             EXPECT_NE(rt, nullptr);
             Sprite* drawn = sheetSprite();
             drawn->setPosition(16, 16);
             rt->beginWithClear(0.5f, 0, 0.5f, 1);
             drawn->visit();
             rt->end();
             rt->setPosition(36, 36);
             return rt;
         }},
        {"video_frame",
         [] {
             auto* v = experimental::ui::VideoPlayer::create();
             v->ignoreContentAdaptWithSize(false);
             v->setContentSize(Size(40, 20));
             v->setAnchorPoint(Vec2::ZERO);
             v->setPosition(Vec2(8, 36));
             v->setFileName(videoPath());
             v->play();
             step(v, 3);
             return v;
         }},
    };
    return table;
}

std::string kindName(const testing::TestParamInfo<size_t>& info) { return kinds()[info.param].name; }

// Anything but the black background.
bool drawsSomething(const std::vector<uint8_t>& frame)
{
    for (size_t i = 0; i + 3 < frame.size(); i += 4) {
        if (frame[i] > 8 || frame[i + 1] > 8 || frame[i + 2] > 8)
            return true;
    }
    return false;
}

enum class Target { Screen, RenderTexture, Transition };

/**
 * Draws each kind (the test's parameter) before every kind in the table. A pair's nodes sit in
 * holders that place the second apart from the first and hide either for the separate passes.
 */
class DrawMatrix : public test::ManualFramesFixture, public testing::WithParamInterface<size_t> {
protected:
    void SetUp() override
    {
        static bool warmedUp = false;
        if (!warmedUp) {
            // The first 3D draw of the process makes an object that lives as long as the
            // process: draw one in a Director of its own, before the leak check counts.
            warmedUp = true;
            test::GridTestFixture::SetUp();
            useWindow(kView, kView);
            scene->addChild(Sprite3D::create(res("tour/crane.c3t")));
            scene->render(renderer());
            renderer()->clean();
            Sprite3DCache::getInstance()->removeAllSprite3DData();
            Camera::setVisitingCamera(nullptr);
            GL::enableVertexAttribs(0);
            director->purgeDirector();
            PoolManager::getInstance()->getCurrentPool()->clear();
            GLProgramCache::destroyInstance();
            GL::invalidateStateCache();
        }
        test::ManualFramesFixture::SetUp();
        startFrames(kView, kView);
    }
    void TearDown() override
    {
        if (m_target)
            m_target->release();
        m_target = nullptr;
        studio::ArmatureDataManager::destroyInstance();
        Sprite3DCache::getInstance()->removeAllSprite3DData();
        FontAtlasCache::purgeCachedData();
        renderer()->clean();
        test::ManualFramesFixture::TearDown();
    }

    void runRow(Target target)
    {
        const DrawableKind& first = kinds()[GetParam()];
        if (target == Target::RenderTexture) {
            m_target = RenderTexture::create(kView, kView, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
            ASSERT_NE(m_target, nullptr);
            m_target->retain();
        }
        for (size_t i = 0; i < kinds().size(); ++i) {
            const DrawableKind& second = kinds()[i];
            SCOPED_TRACE(std::string(first.name) + " then " + second.name);
            test::LogCapture log;
            drawPair(target, first, second, i);
            // A frame's end: what the pair let go of goes now, with its Director still there.
            PoolManager::getInstance()->getCurrentPool()->clear();
            for (const std::string& line : log.lines())
                EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
            if (HasFatalFailure())
                return;
        }
    }

private:
    struct Pair {
        Node* root{nullptr};
        Node* holders[2]{};
        Node* nodes[2]{};
        bool moves[2]{};
    };

    Pair build(const DrawableKind& first, const DrawableKind& second)
    {
        Pair pair;
        pair.root = Node::create();
        const DrawableKind* kindsOfPair[2] = {&first, &second};
        for (int k = 0; k < 2; ++k) {
            pair.holders[k] = Node::create();
            pair.holders[k]->setPosition(k == 0 ? Vec2::ZERO : Vec2(10, 6));
            pair.nodes[k] = kindsOfPair[k]->make();
            pair.moves[k] = kindsOfPair[k]->moves;
            if (pair.nodes[k])
                pair.holders[k]->addChild(pair.nodes[k]);
            pair.root->addChild(pair.holders[k]);
        }
        return pair;
    }

    // Moves the moving kinds by a frame's step: their index buffers change at visit time.
    static void move(const Pair& pair, int frame)
    {
        for (int k = 0; k < 2; ++k) {
            if (pair.moves[k] && pair.nodes[k])
                pair.nodes[k]->setPosition(Vec2(-3.0f * static_cast<float>(frame), -2.0f * static_cast<float>(frame)));
        }
    }

    void drawPair(Target target, const DrawableKind& first, const DrawableKind& second, size_t index)
    {
        Pair pair = build(first, second);
        Scene* shown = scene;
        if (target == Target::Transition) {
            shown = Scene::create();
            shown->addChild(pair.root);
            for (int k = 0; k < 2; ++k) {
                if (pair.moves[k] && pair.nodes[k])
                    pair.nodes[k]->runAction(MoveBy::create(1, Vec2(-10, -6)));
            }
            director->replaceScene(transition(index, shown));
            // Half-second transitions: a frame before, the frames of the transition, two after.
            for (int frame = 0; frame < 7; ++frame) {
                Clock::advanceSeconds(0.125);
                director->mainLoop();
            }
            ASSERT_EQ(director->getRunningScene(), shown) << "the transition did not end";
            for (int k = 0; k < 2; ++k) {
                if (pair.nodes[k])
                    pair.nodes[k]->stopAllActions();
            }
        } else {
            scene->addChild(pair.root);
            for (int frame = 1; frame <= 3; ++frame) {
                move(pair, frame);
                drawOnce(target, shown, true);
            }
        }

        drawOnce(target, shown, true);
        const std::vector<uint8_t> together = pixels(target);
        pair.holders[1]->setVisible(false);
        drawOnce(target, shown, true);
        // The transparent pass comes after the render texture's end: it draws on screen.
        if (!(first.drawnLast && target == Target::RenderTexture))
            EXPECT_TRUE(drawsSomething(pixels(target))) << first.name << " alone drew nothing";
        // In one pass the transparent one comes last: so it must apart.
        const int earlier = first.drawnLast && !second.drawnLast ? 1 : 0;
        pair.holders[1]->setVisible(true);
        for (int k : {earlier, 1 - earlier}) {
            pair.holders[1 - k]->setVisible(false);
            drawOnce(target, shown, k == earlier);
            pair.holders[1 - k]->setVisible(true);
        }
        const std::vector<uint8_t> apart = pixels(target);
        const char* targetName = target == Target::Screen          ? "screen"
                                 : target == Target::RenderTexture ? "render_texture"
                                                                   : "transition";
        EXPECT_TRUE(test::framesMatch(std::string("draw-matrix/") + targetName + "_" + first.name + "_then_"
                                          + second.name,
                                      kView, kView, apart, together, kSamePicture));
        if (target != Target::Transition)
            scene->removeChild(pair.root);
    }

    static TransitionScene* transition(size_t index, Scene* next)
    {
        switch (index % 5) {
        case 0: return TransitionCrossFade::create(0.5f, next);
        case 1: return TransitionSlideInL::create(0.5f, next);
        case 2: return TransitionFadeTR::create(0.5f, next);
        case 3: return TransitionProgressRadialCCW::create(0.5f, next);
        default: return TransitionPageTurn::create(0.5f, next, false);
        }
    }

    // One pass of the scene, cleared first or drawn over what is there.
    void drawOnce(Target target, Scene* shown, bool clear)
    {
        if (target == Target::RenderTexture) {
            if (clear)
                m_target->beginWithClear(0, 0, 0, 1, 1, 0);
            else
                m_target->begin();
            shown->visit(renderer(), Mat4::IDENTITY, 0);
            m_target->end();
            renderer()->render();
            return;
        }
        if (clear) {
            glCheck(glClearColor(0, 0, 0, 1));
            GL::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
        shown->render(renderer());
    }

    std::vector<uint8_t> pixels(Target target)
    {
        if (target != Target::RenderTexture)
            return test::glTestContext().readPixels(0, 0, kView, kView);
        Image* image = m_target->newImage(false);
        if (!image)
            return {};
        std::vector<uint8_t> data(image->getData(), image->getData() + image->getDataLen());
        image->release();
        return data;
    }

    Renderer* renderer() { return director->getRenderer(); }

    RenderTexture* m_target{nullptr};
};

// One suite (one ctest test) per target.
class DrawMatrixOnScreen : public DrawMatrix {};
class DrawMatrixIntoRenderTexture : public DrawMatrix {};
class DrawMatrixThroughTransition : public DrawMatrix {};

TEST_P(DrawMatrixOnScreen, EachKindThenEveryKind) { runRow(Target::Screen); }
TEST_P(DrawMatrixIntoRenderTexture, EachKindThenEveryKind) { runRow(Target::RenderTexture); }
TEST_P(DrawMatrixThroughTransition, EachKindThenEveryKind) { runRow(Target::Transition); }

INSTANTIATE_TEST_SUITE_P(Kinds, DrawMatrixOnScreen, testing::Range<size_t>(0, kinds().size()), kindName);
INSTANTIATE_TEST_SUITE_P(Kinds, DrawMatrixIntoRenderTexture, testing::Range<size_t>(0, kinds().size()), kindName);
INSTANTIATE_TEST_SUITE_P(Kinds, DrawMatrixThroughTransition, testing::Range<size_t>(0, kinds().size()), kindName);

// ---------------------------------------------------------------------------------------------
// Targets: each kind drawn into each kind of target equals the kind drawn alone on screen.

ClippingNode* stencilClip(const Rect& rect, Node* child)
{
    DrawNode* stencil = DrawNode::create();
    stencil->drawSolidRect(rect.origin, Vec2(rect.getMaxX(), rect.getMaxY()), Color4F(1, 1, 1, 1));
    ClippingNode* clip = ClippingNode::create(stencil);
    clip->addChild(child);
    return clip;
}

Sprite* centredSprite()
{
    Sprite* inside = sheetSprite();
    if (inside)
        inside->setPosition(24, 20);
    return inside;
}

// The table's kinds and the clipping ones a target must clip as the screen does.
const std::vector<DrawableKind>& targetKinds()
{
    static const std::vector<DrawableKind> table = [] {
        std::vector<DrawableKind> all = kinds();
        // Facing the camera's point: at the 2D projection the camera is orthographic.
        all.push_back({"billboard_point_oriented", [] {
                           BillBoard* b = BillBoard::create(res("demo/sheet.png"), BillBoard::Mode::VIEW_POINT_ORIENTED);
                           EXPECT_NE(b, nullptr);
                           if (b)
                               b->setPosition(40, 40);
                           return b;
                       }});
        all.push_back({"clipping_node_nested",
                       [] { return stencilClip(Rect(4, 4, 40, 30), stencilClip(Rect(14, 10, 40, 40), centredSprite())); }});
        all.push_back({"clipping_rectangle", [] {
                           ClippingRectangleNode* clip = ClippingRectangleNode::create(Rect(8, 8, 30, 24));
                           clip->addChild(centredSprite());
                           return clip;
                       }});
        all.push_back({"clipping_rectangle_nested", [] {
                           ClippingRectangleNode* inner = ClippingRectangleNode::create(Rect(14, 4, 40, 20));
                           inner->addChild(centredSprite());
                           ClippingRectangleNode* outer = ClippingRectangleNode::create(Rect(4, 8, 30, 40));
                           outer->addChild(inner);
                           return outer;
                       }});
        all.push_back({"layout_stencil_clipping", [] {
                           auto* layout = ui::Layout::create();
                           layout->setContentSize(Size(30, 24));
                           layout->setPosition(Vec2(8, 10));
                           layout->setClippingType(ui::Layout::ClippingType::STENCIL);
                           layout->setClippingEnabled(true);
                           if (Sprite* inside = centredSprite()) {
                               inside->setPosition(12, 8);
                               layout->addChild(inside);
                           }
                           return layout;
                       }});
        return all;
    }();
    return table;
}

std::string targetKindName(const testing::TestParamInfo<size_t>& info) { return targetKinds()[info.param].name; }

// Transitions draw the scenes through snapshots; most take the outgoing scene's at their start,
// those that take the incoming one's show it whole just before their end.
struct SnapshotTransition {
    const char* name;
    std::function<TransitionScene*(float, Scene*)> make;
    bool snapshotsIncoming{false};
};

const std::vector<SnapshotTransition>& snapshotTransitions()
{
    static const std::vector<SnapshotTransition> table = {
        {"cross_fade", [](float t, Scene* s) { return TransitionCrossFade::create(t, s); }},
        {"progress_radial_ccw", [](float t, Scene* s) { return TransitionProgressRadialCCW::create(t, s); }},
        {"progress_radial_cw", [](float t, Scene* s) { return TransitionProgressRadialCW::create(t, s); }},
        {"progress_horizontal", [](float t, Scene* s) { return TransitionProgressHorizontal::create(t, s); }},
        {"progress_vertical", [](float t, Scene* s) { return TransitionProgressVertical::create(t, s); }},
        {"progress_in_out", [](float t, Scene* s) { return TransitionProgressInOut::create(t, s); }, true},
        {"progress_out_in", [](float t, Scene* s) { return TransitionProgressOutIn::create(t, s); }},
        {"turn_off_tiles", [](float t, Scene* s) { return TransitionTurnOffTiles::create(t, s); }},
        {"split_rows", [](float t, Scene* s) { return TransitionSplitRows::create(t, s); }},
        {"split_cols", [](float t, Scene* s) { return TransitionSplitCols::create(t, s); }},
        {"fade_tr", [](float t, Scene* s) { return TransitionFadeTR::create(t, s); }},
        {"fade_bl", [](float t, Scene* s) { return TransitionFadeBL::create(t, s); }},
        {"fade_up", [](float t, Scene* s) { return TransitionFadeUp::create(t, s); }},
        {"fade_down", [](float t, Scene* s) { return TransitionFadeDown::create(t, s); }},
        {"page_turn", [](float t, Scene* s) { return TransitionPageTurn::create(t, s, false); }},
        {"page_turn_backwards", [](float t, Scene* s) { return TransitionPageTurn::create(t, s, true); }},
    };
    return table;
}

/**
 * Draws one kind (the test's parameter) alone on screen, over an opaque black layer, then the
 * same node into each kind of target, and compares the target's picture with the screen's.
 */
class DrawIntoTargets : public DrawMatrix {
protected:
    // A long transition, of which the frames show only the first (or last) moments.
    static constexpr float kTransitionSeconds = 100;
    static constexpr double kFrameSeconds = 0.001;

    struct Stage {
        Scene* scene{nullptr};
        NodeGrid* grid{nullptr};
        Node* kind{nullptr};
    };

    // A fresh running scene: black layer, a node grid (no grid yet), the kind.
    Stage stage()
    {
        Stage stage;
        stage.scene = Scene::create();
        if (backdrop())
            stage.scene->addChild(LayerColor::create(Color4B(0, 0, 0, 255)));
        stage.grid = NodeGrid::create();
        stage.scene->addChild(stage.grid);
        stage.kind = makeKind();
        if (stage.kind)
            stage.grid->addChild(stage.kind);
        director->replaceScene(stage.scene);
        frame();
        // Still from here on: the frames a target takes must not move the kind's particles,
        // bones or trails.
        if (stage.kind)
            pauseTree(stage.kind);
        return stage;
    }

    static void pauseTree(Node* node)
    {
        node->pause();
        for (Node* child : node->getSceneChildren())
            pauseTree(child);
    }

    // What the window shows: the colour, not the alpha a pass leaves in the target.
    static std::vector<uint8_t> opaque(std::vector<uint8_t> pixels)
    {
        for (size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 255;
        return pixels;
    }

    void frame(double seconds = kFrameSeconds)
    {
        Clock::advanceSeconds(seconds);
        director->mainLoop();
    }

    std::vector<uint8_t> screen() { return test::glTestContext().readPixels(0, 0, kView, kView); }

    std::vector<uint8_t> intoRenderTexture(const Stage& stage, bool depthStencil)
    {
        RenderTexture* target = depthStencil ? RenderTexture::create(kView, kView, Texture2D::PixelFormat::RGBA8888,
                                                                     GL_DEPTH24_STENCIL8_OES)
                                             : RenderTexture::create(kView, kView);
        EXPECT_NE(target, nullptr);
        if (!target)
            return {};
        // From the update, as a script draws one: no camera pass is visiting.
        if (depthStencil)
            target->beginWithClear(0, 0, 0, 1, 1, 0);
        else
            target->beginWithClear(0, 0, 0, 1);
        stage.scene->visit(director->getRenderer(), Mat4::IDENTITY, 0);
        target->end();
        Image* image = target->newImage(true);
        std::vector<uint8_t> data;
        if (image) {
            data.assign(image->getData(), image->getData() + image->getDataLen());
            image->release();
        }
        return data;
    }

    std::vector<uint8_t> throughGridEffect(const Stage& stage)
    {
        // A still wave: the grid shows its capture unchanged.
        stage.grid->runAction(Waves3D::create(kTransitionSeconds, Size(4, 4), 1, 0));
        frame();
        frame();
        return screen();
    }

    std::vector<uint8_t> throughTransition(Stage& stage, const SnapshotTransition& transition)
    {
        Scene* next = Scene::create();
        if (transition.snapshotsIncoming && stage.kind) {
            // The kind moves into the incoming scene (the same node: particles stay as drawn).
            if (backdrop())
                next->addChild(LayerColor::create(Color4B(0, 0, 0, 255)));
            stage.kind->retain();
            stage.kind->removeFromParentAndCleanup(false);
            next->addChild(stage.kind);
            stage.kind->release();
            pauseTree(stage.kind);
        }
        director->replaceScene(transition.make(kTransitionSeconds, next));
        frame();
        frame();
        if (transition.snapshotsIncoming) {
            // The picture taken, the live scene beneath it is hidden: only the snapshot shows.
            if (stage.kind)
                stage.kind->setVisible(false);
            frame(kTransitionSeconds * 0.9995);
        }
        return screen();
    }

    void compare(const std::string& target, const std::vector<uint8_t>& alone, const std::vector<uint8_t>& drawn)
    {
        EXPECT_TRUE(test::framesMatch(std::string("draw-targets/") + target + "_" + kindLabel(), kView, kView, alone,
                                      drawn, toleranceFor(target)))
            << kindLabel() << " into " << target;
    }

    virtual Node* makeKind() const { return targetKinds()[GetParam()].make(); }
    virtual bool backdrop() const { return true; }
    virtual test::GoldenTolerance toleranceFor(const std::string& /*target*/) const { return kSamePicture; }
    virtual std::string kindLabel() const { return targetKinds()[GetParam()].name; }

    // A stage made by `makeStage`, shown alone and then drawn by `draw` into `target`: the two
    // pictures match, and no GL error is logged on the way.
    void checkTarget(const std::string& target, const std::function<Stage()>& makeStage,
                     const std::function<std::vector<uint8_t>(Stage&)>& draw)
    {
        test::LogCapture log;
        Stage current = makeStage();
        const std::vector<uint8_t> alone = screen();
        EXPECT_TRUE(drawsSomething(alone)) << kindLabel() << " alone drew nothing";
        compare(target, opaque(alone), opaque(draw(current)));
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
        // The stage goes with its scene when the next one replaces it.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // `plainTarget`: also a render texture without depth and stencil.
    void runTargets(bool plainTarget = true)
    {
        const auto inEachTarget = [&](const std::string& target, const std::function<std::vector<uint8_t>(Stage&)>& draw) {
            SCOPED_TRACE(target);
            checkTarget(target, [&] { return stage(); }, draw);
        };
        inEachTarget("render_texture_depth_stencil", [&](Stage& s) { return intoRenderTexture(s, true); });
        if (plainTarget)
            inEachTarget("render_texture", [&](Stage& s) { return intoRenderTexture(s, false); });
        inEachTarget("grid_effect", [&](Stage& s) { return throughGridEffect(s); });
        for (const SnapshotTransition& transition : snapshotTransitions())
            inEachTarget(transition.name, [&](Stage& s) { return throughTransition(s, transition); });
    }
};

TEST_P(DrawIntoTargets, EachTargetShowsWhatTheScreenShows) { runTargets(); }

INSTANTIATE_TEST_SUITE_P(Kinds, DrawIntoTargets, testing::Range<size_t>(0, targetKinds().size()), targetKindName);

// A level's world seen through the game's own camera (flag 2), scrolled or moved and turned, with
// a HUD on the default camera: a grid effect on the world and every transition at its
// first moments show what the camera showed on screen. The parameter picks the kind and the
// camera; each runs at both projections.
struct CameraView {
    const char* kind;
    bool perspective;
};

const std::vector<CameraView>& cameraViews()
{
    static const std::vector<CameraView> table = {
        {"sprite", false},        {"tile_map", false},     {"clipping_node", false}, {"mesh_3d", false},
        {"sprite", true},         {"tile_map", true},      {"clipping_node", true},  {"mesh_3d", true},
    };
    return table;
}

class SeenThroughAGameCamera : public DrawIntoTargets {
protected:
    static constexpr float kScrollX = 120;
    static constexpr float kScrollY = 60;

    Stage cameraStage()
    {
        const CameraView& view = cameraViews()[GetParam()];
        Stage stage;
        stage.scene = Scene::create();
        stage.grid = NodeGrid::create();
        stage.scene->addChild(stage.grid);
        // The world lies where the camera looks, far from the window's own rectangle.
        Node* world = Node::create();
        world->setPosition(kScrollX, kScrollY);
        stage.grid->addChild(world);
        stage.kind = makeKind();
        if (stage.kind)
            world->addChild(stage.kind);
        Camera* camera = nullptr;
        if (view.perspective) {
            camera = Camera::createPerspective(60, 1, 10, 1000);
            camera->setPosition3D(Vec3(kScrollX + kView / 2.0f + 24, kScrollY + kView / 2.0f - 12, 80));
            camera->lookAt(Vec3(kScrollX + kView / 2.0f, kScrollY + kView / 2.0f, 0));
        } else {
            camera = Camera::createOrthographic(kView, kView, -1024, 1024);
            camera->setPosition3D(Vec3(kScrollX, kScrollY, 0));
        }
        camera->setCameraFlag(CameraFlag::USER1);
        stage.scene->addChild(camera);
        stage.grid->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
        // The HUD, drawn by the default camera over the world.
        LayerColor* hud = LayerColor::create(Color4B(255, 255, 0, 255), 8, 8);
        hud->setPosition(kView - 10, kView - 10);
        stage.scene->addChild(hud);
        director->replaceScene(stage.scene);
        frame();
        if (stage.kind)
            pauseTree(stage.kind);
        return stage;
    }

    Node* makeKind() const override
    {
        const std::string name = cameraViews()[GetParam()].kind;
        for (const DrawableKind& kind : kinds()) {
            if (name == kind.name)
                return kind.make();
        }
        ADD_FAILURE() << "no kind " << name;
        return nullptr;
    }
    // The screen's clear colour is the backdrop: the default camera draws last, over the world.
    bool backdrop() const override { return false; }
    test::GoldenTolerance toleranceFor(const std::string& target) const override
    {
        // Through the perspective view the grid's picture is resampled at its edges.
        if (target == "camera_grid_effect" && director->getProjection() == Director::Projection::_3D)
            return {32, 0.03};
        return kSamePicture;
    }
    std::string kindLabel() const override
    {
        const CameraView& view = cameraViews()[GetParam()];
        const bool threeD = director->getProjection() == Director::Projection::_3D;
        return std::string(view.kind) + (view.perspective ? "_perspective" : "_orthographic") + (threeD ? "_3d" : "_2d");
    }
};

TEST_P(SeenThroughAGameCamera, GridsAndTransitionsShowWhatTheCameraShowed)
{
    std::vector<SnapshotTransition> transitions = {
        {"fade", [](float t, Scene* s) { return TransitionFade::create(t, s); }},
        {"move_in_l", [](float t, Scene* s) { return TransitionMoveInL::create(t, s); }},
        {"slide_in_r", [](float t, Scene* s) { return TransitionSlideInR::create(t, s); }},
        {"shrink_grow", [](float t, Scene* s) { return TransitionShrinkGrow::create(t, s); }},
        {"roto_zoom", [](float t, Scene* s) { return TransitionRotoZoom::create(t, s); }},
        {"jump_zoom", [](float t, Scene* s) { return TransitionJumpZoom::create(t, s); }},
        {"flip_x", [](float t, Scene* s) { return TransitionFlipX::create(t, s); }},
        {"zoom_flip_angular", [](float t, Scene* s) { return TransitionZoomFlipAngular::create(t, s); }},
    };
    // The incoming scene's snapshot is another scene's picture, without the camera.
    for (const SnapshotTransition& transition : snapshotTransitions()) {
        if (!transition.snapshotsIncoming)
            transitions.push_back(transition);
    }
    // At the 3D projection a grid's picture is laid back through the perspective view, which
    // softens its edges as for the default camera: those roads compare with the default camera's
    // own grid in the transition tests.
    const std::vector<std::string> gridRoads = {"turn_off_tiles", "split_rows", "split_cols", "fade_tr", "fade_bl",
                                                "fade_up", "fade_down", "page_turn", "page_turn_backwards"};
    for (const Director::Projection projection : {Director::Projection::_2D, Director::Projection::_3D}) {
        director->setProjection(projection);
        const auto inEachTarget = [&](const std::string& target, const std::function<std::vector<uint8_t>(Stage&)>& draw) {
            SCOPED_TRACE(target + ", " + kindLabel());
            checkTarget(target, [&] { return cameraStage(); }, draw);
        };
        inEachTarget("camera_grid_effect", [&](Stage& s) { return throughGridEffect(s); });
        for (const SnapshotTransition& transition : transitions) {
            if (projection == Director::Projection::_3D
                && std::find(gridRoads.begin(), gridRoads.end(), transition.name) != gridRoads.end())
                continue;
            inEachTarget(std::string("camera_") + transition.name,
                         [&](Stage& s) { return throughTransition(s, transition); });
        }
    }
    director->setProjection(Director::Projection::_2D);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SeenThroughAGameCamera, testing::Range<size_t>(0, cameraViews().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             const CameraView& view = cameraViews()[info.param];
                             return std::string(view.kind) + (view.perspective ? "_perspective" : "_orthographic");
                         });

// ---------------------------------------------------------------------------------------------
// Depth: 3D content drawn with the depth test on, at each projection, into every target.

// A cube from -1 to 1, faces wound outward, each face showing the whole texture.
std::string cubeObj()
{
    std::ostringstream out;
    out << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    int vertex = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = -1; sign <= 1; sign += 2) {
            float n[3] = {0, 0, 0}, u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
            n[axis] = static_cast<float>(sign);
            u[(axis + 1) % 3] = 1;
            v[(axis + 2) % 3] = static_cast<float>(sign);
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners)
                out << "v " << n[0] + c[0] * u[0] + c[1] * v[0] << ' ' << n[1] + c[0] * u[1] + c[1] * v[1] << ' '
                    << n[2] + c[0] * u[2] + c[1] * v[2] << '\n';
            out << "vn " << n[0] << ' ' << n[1] << ' ' << n[2] << '\n';
            out << "f";
            for (int k = 0; k < 4; ++k)
                out << ' ' << vertex + k + 1 << '/' << k + 1 << '/' << vertex / 4 + 1;
            out << '\n';
            vertex += 4;
        }
    }
    return out.str();
}

const std::string& cubePath()
{
    static test::TempDir* dir = new test::TempDir("mica-draw-matrix-cube");
    static const std::string path = [] {
        const std::string p = (dir->path() / "cube.obj").string();
        std::ofstream(p) << cubeObj();
        return p;
    }();
    return path;
}

// Four opaque colours in 2 x 2 texels, unfiltered: a face turned another way shows them turned.
Texture2D* checkerTexture()
{
    const unsigned char texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    auto* image = new Image();
    EXPECT_TRUE(image->initWithRawData(texels, sizeof(texels), 2, 2, 8, false));
    auto* texture = new Texture2D();
    EXPECT_TRUE(texture->initWithImage(image, Texture2D::PixelFormat::RGBA8888));
    image->release();
    texture->setAliasTexParameters();
    texture->autorelease();
    return texture;
}

// Around `centre`: a ground at z 0, a turned cube through it (`withCube`) and a flat sprite
// standing out of the plane at z +20, over a corner of the cube; at the 3D projection it is
// drawn larger than at z 0.
Node* depthContent(const Vec2& centre, bool withCube)
{
    Node* holder = Node::create();
    LayerColor* ground = LayerColor::create(Color4B(40, 110, 60, 255), 30, 18);
    ground->setPosition(centre + Vec2(-22, -16));
    holder->addChild(ground);
    if (withCube) {
        Sprite3D* cube = Sprite3D::create(cubePath());
        EXPECT_NE(cube, nullptr);
        if (cube) {
            cube->setTexture(checkerTexture());
            cube->setPosition(centre);
            cube->setScale(10);
            cube->setRotation3D(Vec3(30, 45, 0));
            holder->addChild(cube);
        }
    }
    Sprite* standing = Sprite::createWithTexture(checkerTexture());
    standing->setScale(6);
    standing->setPosition3D(Vec3(centre.x + 10, centre.y + 8, 20));
    holder->addChild(standing);
    return holder;
}

/**
 * The depth content at the 2D projection (0) and the 3D one (1), the Director's depth test on: a
 * render texture of the view's size or another, with a packed, depth-only or no depth buffer, a
 * grid effect and each transition's snapshot show what the screen shows. A target without depth
 * draws in the order it is given: its content is the flat part alone.
 */
class DepthIntoTargets : public DrawIntoTargets {
protected:
    void SetUp() override
    {
        DrawIntoTargets::SetUp();
        director->setProjection(GetParam() == 1 ? Director::Projection::_3D : Director::Projection::_2D);
        director->setDepthTest(true);
    }
    void TearDown() override
    {
        director->setDepthTest(false);
        director->setProjection(Director::Projection::_2D);
        DrawIntoTargets::TearDown();
    }
    Node* makeKind() const override { return depthContent(Vec2(kView / 2, kView / 2), true); }
    // A layer at z 0 would hide on screen what lies behind the plane, and not in a grid's
    // picture laid over it.
    bool backdrop() const override { return false; }
    // At the 3D projection a grid's mesh is drawn through the perspective: the edges of its
    // picture resample by a few levels (a page turn's by more). Depth drawn wrong differs by far
    // more, and over hundreds of pixels.
    test::GoldenTolerance toleranceFor(const std::string& target) const override
    {
        if (GetParam() != 1 || target.rfind("render_texture", 0) == 0 || target == "cross_fade"
            || target.rfind("progress_", 0) == 0)
            return kSamePicture;
        if (target.rfind("page_turn", 0) == 0)
            return {80, 0.01};
        return {16, 0.01};
    }
    std::string kindLabel() const override { return GetParam() == 1 ? "depth_3d" : "depth_2d"; }
};

TEST_P(DepthIntoTargets, EachTargetShowsWhatTheScreenShows) { runTargets(false); }

TEST_P(DepthIntoTargets, ARenderTextureOfAnySizeAndDepthBufferShowsWhatTheScreenShows)
{
    struct Case {
        const char* name;
        int width;
        int height;
        GLuint depthFormat;
        bool withCube;
    };
    const Case cases[] = {
        {"view_packed", kView, kView, GL_DEPTH24_STENCIL8_OES, true},
        {"view_depth16", kView, kView, GL_DEPTH_COMPONENT16, true},
        {"view_depth24", kView, kView, GL_DEPTH_COMPONENT24_OES, true},
        {"view_none", kView, kView, 0, false},
        {"smaller_packed", 48, 40, GL_DEPTH24_STENCIL8_OES, true},
        {"smaller_depth24", 48, 40, GL_DEPTH_COMPONENT24_OES, true},
        {"smaller_none", 48, 40, 0, false},
    };
    Renderer* renderer = director->getRenderer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        // No backdrop: a layer at z 0 would hide what lies behind the plane.
        Scene* scene = Scene::create();
        scene->addChild(depthContent(Vec2(kView / 2, kView / 2), c.withCube));
        director->replaceScene(scene);
        frame();
        frame();
        // The target's middle is the view's: perspective centres there too.
        const std::vector<uint8_t> alone = opaque(
            test::glTestContext().readPixels((kView - c.width) / 2, (kView - c.height) / 2, c.width, c.height));
        ASSERT_TRUE(drawsSomething(alone));

        RenderTexture* target =
            RenderTexture::create(c.width, c.height, Texture2D::PixelFormat::RGBA8888, c.depthFormat);
        ASSERT_NE(target, nullptr);
        Node* content = depthContent(Vec2(c.width / 2, c.height / 2), c.withCube);
        target->beginWithClear(0, 0, 0, 1, 1, 0);
        content->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        target->end();
        std::vector<uint8_t> drawn;
        if (Image* image = target->newImage(true)) {
            drawn.assign(image->getData(), image->getData() + image->getDataLen());
            image->release();
        }
        EXPECT_TRUE(test::framesMatch(std::string("draw-targets/") + kindLabel() + "_" + c.name, c.width, c.height,
                                      alone, opaque(drawn), kSamePicture));
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Projections, DepthIntoTargets, testing::Values<size_t>(0, 1),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return std::string(info.param == 1 ? "Projection3D" : "Projection2D");
                         });

// Each kind drawn before a reference (sprites, a label, a depth-tested pair, clipped children)
// with the Director's depth test on: the reference draws as it does alone, in the frames with the
// kind and after it has gone, and the game's depth test and projection survive.
class StateLeakAfterKind : public DrawMatrix {};

TEST_P(StateLeakAfterKind, ReferenceDrawsAsAloneAndGameSettingsSurvive)
{
    const DrawableKind& kind = kinds()[GetParam()];
    useWindow(2 * test::kLeakHalf, test::kLeakHalf);
    director->setDepthTest(true);
    glCheck(glClearColor(0, 0, 0, 1));
    scene->addChild(test::makeStateLeakReference());
    test::drawLeakFrame(scene);
    const std::vector<uint8_t> expected = test::referencePixels();
    ASSERT_TRUE(test::drawsSomething(expected));
    const test::GameSettings settings = test::GameSettings::now();
    ASSERT_TRUE(settings.depthTest);

    // At half size the widest kinds (a tile map, a fire) stay on the left half.
    Node* holder = Node::create();
    holder->setScale(0.5f);
    if (Node* node = kind.make())
        holder->addChild(node);
    scene->addChild(holder, -1);
    for (int frame = 1; frame <= 3; ++frame) {
        // The last frame has the kind gone: what it changed must not stay behind.
        if (frame == 3)
            holder->removeFromParent();
        test::drawLeakFrame(scene);
        PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_TRUE(test::framesMatch(std::string("draw-matrix/leak_") + kind.name + "_" + std::to_string(frame),
                                      test::kLeakHalf, test::kLeakHalf, expected, test::referencePixels(),
                                      kSamePicture))
            << "frame " << frame;
        EXPECT_TRUE(test::GameSettings::now() == settings) << "frame " << frame;
    }
    director->setDepthTest(false);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StateLeakAfterKind, testing::Range<size_t>(0, kinds().size()), kindName);

// The passes that used to switch state off without looking at what they found.
class StateLeakFocused : public DrawMatrix {
protected:
    // The frame as read back, top row first; y counts up from the bottom as GL's does.
    static const uint8_t* at(const std::vector<uint8_t>& frame, int x, int y) { return &frame[((63 - y) * 64 + x) * 4]; }
    static DrawNode* square(const Vec2& from, const Vec2& to, const Color4F& colour)
    {
        DrawNode* d = DrawNode::create();
        d->drawSolidRect(from, to, colour);
        return d;
    }
    std::vector<uint8_t> drawFrame()
    {
        glCheck(glClearColor(0, 0, 0, 1));
        GL::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        scene->render(director->getRenderer());
        // A frame's end, with its Director still there.
        PoolManager::getInstance()->getCurrentPool()->clear();
        return test::glTestContext().readPixels(0, 0, 64, 64);
    }
};

TEST_F(StateLeakFocused, TheDirectorsDepthTestSurvivesMeshesAndBillboards)
{
    for (const char* name : {"mesh_3d", "billboard"}) {
        SCOPED_TRACE(name);
        const DrawableKind* kind = nullptr;
        for (const DrawableKind& k : kinds())
            kind = std::string(k.name) == name ? &k : kind;
        ASSERT_NE(kind, nullptr);
        director->setDepthTest(true);
        // The nearer red square is drawn first: only the depth test keeps the green one behind it.
        DrawNode* nearer = square(Vec2(30, 30), Vec2(60, 60), Color4F(1, 0, 0, 1));
        nearer->setPositionZ(10);
        DrawNode* farther = square(Vec2(40, 40), Vec2(64, 64), Color4F(0, 1, 0, 1));
        // The model kept in the corner, away from the squares.
        Node* model = Node::create();
        model->setScale(0.25f);
        model->addChild(kind->make());
        scene->addChild(model, -1);
        scene->addChild(nearer);
        scene->addChild(farther);
        for (int frame = 1; frame <= 2; ++frame) {
            const std::vector<uint8_t> pixels = drawFrame();
            const uint8_t* overlap = at(pixels, 50, 50);
            EXPECT_GT(overlap[0], 200) << "frame " << frame;
            EXPECT_LT(overlap[1], 50) << "frame " << frame;
            EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "frame " << frame;
        }
        for (Node* node : {model, static_cast<Node*>(nearer), static_cast<Node*>(farther)})
            scene->removeChild(node);
        director->setDepthTest(false);
    }
}

TEST_F(StateLeakFocused, NestedRectangleClipsIntersectAndPutBackTheOuterClip)
{
    ClippingRectangleNode* outer = ClippingRectangleNode::create(Rect(0, 0, 40, 40));
    ClippingRectangleNode* inner = ClippingRectangleNode::create(Rect(0, 0, 40, 40));
    inner->setPosition(20, 20);
    inner->addChild(square(Vec2(-20, -20), Vec2(44, 44), Color4F(1, 0, 0, 1)));
    outer->addChild(inner);
    // Drawn after the inner clip has ended, still inside the outer one.
    outer->addChild(square(Vec2(0, 0), Vec2(64, 10), Color4F(0, 0, 1, 1)));
    scene->addChild(outer);
    const std::vector<uint8_t> pixels = drawFrame();
    struct Probe {
        const char* where;
        int x, y;
        uint8_t r, b;
    };
    const Probe probes[] = {
        {"inside both clips", 30, 30, 255, 0},
        {"inside the inner clip only", 50, 50, 0, 0},
        {"the outer's later child inside the outer clip", 5, 5, 0, 255},
        {"the outer's later child outside the outer clip", 50, 5, 0, 0},
    };
    for (const Probe& p : probes) {
        const uint8_t* pixel = at(pixels, p.x, p.y);
        EXPECT_NEAR(pixel[0], p.r, 8) << p.where;
        EXPECT_NEAR(pixel[2], p.b, 8) << p.where;
    }
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << "the frame ends without a clip";
    EXPECT_FALSE(GL::scissorTest());
}

TEST_F(StateLeakFocused, ADrawNodesLinesLeaveTheLineWidthAsTheyFoundIt)
{
    DrawNode* lines = DrawNode::create();
    lines->drawLine(Vec2(2, 2), Vec2(60, 50), Color4F(1, 1, 1, 1));
    scene->addChild(lines);
    drawFrame();
    GLfloat width = 0;
    glCheck(glGetFloatv(GL_LINE_WIDTH, &width));
    EXPECT_EQ(width, 1.0f);
    EXPECT_EQ(GL::currentLineWidth(), 1.0f);
}

// ---------------------------------------------------------------------------------------------
// After passes: each kind drawn after a grid effect, a transition's snapshots and a render-texture
// pass, with the Director's depth test on and off, draws as it does after the same picture drawn
// plainly. The kind sits in the Director's notification node, drawn after the whole scene.

using test::HandlerNode;

Sprite* cornerSprite()
{
    Sprite* s = sheetSprite();
    if (s) {
        s->setScale(0.5f);
        s->setPosition(10, 52);
    }
    return s;
}

class DrawAfterPasses : public DrawIntoTargets {
protected:
    void TearDown() override
    {
        director->setNotificationNode(nullptr);
        director->setDepthTest(false);
        DrawIntoTargets::TearDown();
    }

    // Over the clear colour: a layer would write the depth of the plane z = 0 over the window, as
    // a grid's blit once did, and hide the back of a model in both pictures.
    Scene* plainScene(Node* content, bool overLayer = false)
    {
        Scene* s = Scene::create();
        if (overLayer)
            s->addChild(LayerColor::create(Color4B(0, 0, 0, 255)));
        if (content)
            s->addChild(content);
        return s;
    }

    // The frame with the kind drawn after the scene `run` makes.
    std::vector<uint8_t> after(Node* holder, const std::function<void()>& run)
    {
        director->setNotificationNode(holder);
        run();
        frame();
        frame();
        std::vector<uint8_t> pixels = opaque(screen());
        director->setNotificationNode(nullptr);
        PoolManager::getInstance()->getCurrentPool()->clear();
        return pixels;
    }

    void runAfterPasses()
    {
        RenderTexture* target = RenderTexture::create(kView, kView, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
        ASSERT_NE(target, nullptr);
        target->retain();
        Sprite* drawnInPass = cornerSprite();
        drawnInPass->retain();
        const auto passOf = [&](Node* content) {
            Node* pass = HandlerNode::create([target, drawnInPass] {
                target->beginWithClear(0, 0, 0, 0, 1, 0);
                drawnInPass->visit(Director::getInstance()->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
                target->end();
            });
            pass->addChild(content);
            return pass;
        };
        struct Case {
            const char* name;
            std::function<void()> run;
        };
        const Case cases[] = {
            // Empty: under the 3D projection a capture is resampled, and only what the blit leaves
            // behind is compared here.
            {"grid_effect",
             [&] {
                 NodeGrid* grid = NodeGrid::create();
                 director->replaceScene(plainScene(grid));
                 frame();
                 grid->runAction(Waves3D::create(kTransitionSeconds, Size(4, 4), 1, 0));
             }},
            {"page_turn",
             [&] {
                 director->replaceScene(plainScene(nullptr));
                 frame();
                 director->replaceScene(TransitionPageTurn::create(kTransitionSeconds, plainScene(nullptr), false));
             }},
            // Its snapshots are composited as a fade of opaque scenes.
            {"cross_fade",
             [&] {
                 director->replaceScene(plainScene(cornerSprite(), true));
                 frame();
                 director->replaceScene(TransitionCrossFade::create(kTransitionSeconds, plainScene(cornerSprite(), true)));
             }},
            {"render_texture_pass", [&] { director->replaceScene(plainScene(passOf(cornerSprite()))); }},
        };
        // One node for every picture (particles are random), kept still.
        Node* holder = Node::create();
        holder->retain();
        // Just behind the plane z = 0, where a flat picture drawn before it must not hide it.
        holder->setPositionZ(-4);
        if (Node* kind = kinds()[GetParam()].make())
            holder->addChild(kind);
        holder->onEnter();
        pauseTree(holder);
        // The depth test off, on, and on under the 3D projection (models and billboards reach
        // behind the plane z = 0 there).
        for (const int mode : {0, 1, 2}) {
            const bool depthTest = mode > 0;
            director->setProjection(mode == 2 ? Director::Projection::_3D : Director::Projection::_2D);
            director->setDepthTest(depthTest);
            const std::vector<uint8_t> expected = after(holder, [&] { director->replaceScene(plainScene(cornerSprite())); });
            EXPECT_TRUE(drawsSomething(expected));
            const std::vector<uint8_t> expectedBlack = after(holder, [&] { director->replaceScene(plainScene(nullptr)); });
            const std::vector<uint8_t> expectedOverLayer =
                after(holder, [&] { director->replaceScene(plainScene(cornerSprite(), true)); });
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (mode == 2 ? " depth test, 3D" : depthTest ? " depth test" : ""));
                test::LogCapture log;
                const std::vector<uint8_t> drawn = after(holder, c.run);
                // The grid and the page turn show nothing of their own: the kind is compared over black.
                const std::string name = c.name;
                const std::vector<uint8_t>& reference = name == "page_turn" || name == "grid_effect" ? expectedBlack
                                                        : name == "cross_fade" ? expectedOverLayer
                                                                               : expected;
                EXPECT_TRUE(test::framesMatch(std::string("draw-after/") + c.name
                                                  + (mode == 2 ? "_depth_3d_" : depthTest ? "_depth_" : "_")
                                                  + kinds()[GetParam()].name,
                                              kView, kView, reference, drawn, kSamePicture));
                for (const std::string& line : log.lines())
                    EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
            }
        }
        director->setProjection(Director::Projection::_2D);
        holder->onExit();
        holder->release();
        drawnInPass->release();
        target->release();
    }
};

TEST_P(DrawAfterPasses, EachKindDrawsAsAfterThePlainPicture) { runAfterPasses(); }

INSTANTIATE_TEST_SUITE_P(Kinds, DrawAfterPasses, testing::Range<size_t>(0, kinds().size()), kindName);

// A minimap: the depth content drawn each frame into a smaller target with depth, from a draw
// handler at render time, shows what the same pass from the update shows.
TEST_P(DepthIntoTargets, AMinimapDrawnFromADrawHandlerShowsWhatTheUpdateDraws)
{
    constexpr int kWidth = 48;
    constexpr int kHeight = 40;
    RenderTexture* target =
        RenderTexture::create(kWidth, kHeight, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
    ASSERT_NE(target, nullptr);
    target->retain();
    Node* content = depthContent(Vec2(kWidth / 2, kHeight / 2), true);
    content->retain();
    const auto pass = [target, content] {
        target->beginWithClear(0, 0, 0, 1, 1, 0);
        content->visit(Director::getInstance()->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        target->end();
    };
    const auto picture = [target] {
        std::vector<uint8_t> data;
        if (Image* image = target->newImage(true)) {
            data.assign(image->getData(), image->getData() + image->getDataLen());
            image->release();
        }
        return opaque(data);
    };
    Scene* scene = Scene::create();
    director->replaceScene(scene);
    frame();
    pass();
    const std::vector<uint8_t> fromUpdate = picture();
    ASSERT_TRUE(drawsSomething(fromUpdate));
    target->clear(0, 0, 0, 1);
    scene->addChild(HandlerNode::create(pass));
    frame();
    frame();
    EXPECT_TRUE(test::framesMatch(std::string("draw-targets/minimap_from_handler_") + kindLabel(), kWidth, kHeight,
                                  fromUpdate, picture(), kSamePicture));
    scene->removeAllChildren();
    content->release();
    target->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// Inside clips: each kind drawn into a render texture by a draw handler that sits inside a
// rectangle or stencil clip on screen equals the kind drawn into it from the update.
class DrawInsideClipIntoTarget : public DrawIntoTargets {};

TEST_P(DrawInsideClipIntoTarget, TheTargetIgnoresTheScreensClip)
{
    Stage current = stage();
    Node* kind = current.kind;
    ASSERT_NE(kind, nullptr);
    // The kind stays in the running scene, hidden there: only the passes draw it.
    current.grid->setVisible(false);
    RenderTexture* target = RenderTexture::create(kView, kView, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
    ASSERT_NE(target, nullptr);
    // Kept by the stage's scene, hidden there, across the frames.
    target->setVisible(false);
    current.scene->addChild(target);
    const auto drawKind = [target, kind] {
        target->beginWithClear(0, 0, 0, 1, 1, 0);
        kind->visit(Director::getInstance()->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        target->end();
    };
    const auto picture = [target] {
        Image* image = target->newImage(true);
        std::vector<uint8_t> data;
        if (image) {
            data.assign(image->getData(), image->getData() + image->getDataLen());
            image->release();
        }
        return opaque(data);
    };
    drawKind();
    const std::vector<uint8_t> expected = picture();
    EXPECT_TRUE(drawsSomething(expected));
    const Rect corner(0, 0, 6, 6);
    const std::pair<const char*, std::function<Node*(Node*)>> clips[] = {
        {"rectangle",
         [&](Node* handler) {
             ClippingRectangleNode* clip = ClippingRectangleNode::create(corner);
             clip->addChild(handler);
             return clip;
         }},
        {"stencil", [&](Node* handler) { return stencilClip(corner, handler); }},
    };
    for (const auto& [name, clipOf] : clips) {
        SCOPED_TRACE(name);
        test::LogCapture log;
        target->clear(0, 0, 0, 0);
        Node* clip = clipOf(HandlerNode::create(drawKind));
        current.scene->addChild(clip);
        frame();
        EXPECT_TRUE(test::framesMatch(std::string("draw-clip/") + name + "_" + kinds()[GetParam()].name, kView, kView,
                                      expected, picture(), kSamePicture));
        clip->removeFromParent();
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
}

INSTANTIATE_TEST_SUITE_P(Kinds, DrawInsideClipIntoTarget, testing::Range<size_t>(0, kinds().size()), kindName);

// Each kind under a moved, turned and scaled parent, copied into a target every frame by a draw
// handler that runs before the kind is drawn, or after it: the screen shows the kind in its
// place, as without the copies, by either road of the visit.
class DrawnFromAHandler : public DrawIntoTargets {};

TEST_P(DrawnFromAHandler, TheKindStaysInItsPlaceOnScreen)
{
    Stage current = stage();
    ASSERT_NE(current.kind, nullptr);
    current.grid->setPosition(22, 12);
    current.grid->setRotation(4);
    current.grid->setScale(0.92f);
    frame();
    const std::vector<uint8_t> expected = screen();
    EXPECT_TRUE(drawsSomething(expected));
    RenderTexture* target = RenderTexture::create(kView, kView, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
    ASSERT_NE(target, nullptr);
    target->setVisible(false);
    current.scene->addChild(target);
    Node* kind = current.kind;
    struct Road {
        const char* name;
        std::function<void()> visit;
    };
    const Road roads[] = {
        {"script", [kind] { kind->visit(); }},
        {"engine",
         [kind] { kind->visit(Director::getInstance()->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY); }},
    };
    for (const Road& road : roads) {
        for (const int order : {-1, 1}) {
            SCOPED_TRACE(std::string(road.name) + (order < 0 ? ", handler before the kind" : ", handler after the kind"));
            test::LogCapture log;
            Node* handler = HandlerNode::create([target, &road] {
                target->beginWithClear(0, 0, 0, 1, 1, 0);
                road.visit();
                target->end();
            });
            current.scene->addChild(handler, order);
            for (int i = 0; i < 2; ++i) {
                frame();
                EXPECT_TRUE(test::framesMatch(std::string("draw-handler/") + road.name + "_" + targetKinds()[GetParam()].name,
                                              kView, kView, expected, screen(), kSamePicture))
                    << "frame " << i;
            }
            handler->removeFromParent();
            for (const std::string& line : log.lines())
                EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
        }
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
}

INSTANTIATE_TEST_SUITE_P(Kinds, DrawnFromAHandler, testing::Range<size_t>(0, targetKinds().size()), targetKindName);

// Kinds the table leaves out that games copy into thumbnails: a shadowed label, a list, a
// billboard inside a clip, a model carrying another on a bone.
const std::vector<DrawableKind>& copiedKinds()
{
    static const std::vector<DrawableKind> table = {
        {"sprite", [] { return static_cast<Node*>(centredSprite()); }},
        {"ttf_label_shadow", [] {
             Label* l = Label::createWithTTF("Ag", res("fonts/DejaVuSans-Bold.ttf"), 18);
             l->enableShadow(Color4B(255, 0, 0, 255), Size(4, -4));
             l->setPosition(30, 40);
             return static_cast<Node*>(l);
         }},
        {"list_view", [] {
             ui::ListView* list = ui::ListView::create();
             list->setContentSize(Size(40, 36));
             list->setPosition(Vec2(6, 8));
             for (int row = 0; row < 3; ++row) {
                 ui::Layout* item = ui::Layout::create();
                 item->setContentSize(Size(40, 16));
                 Sprite* inside = centredSprite();
                 inside->setScale(0.5f);
                 inside->setPosition(20, 8);
                 item->addChild(inside);
                 list->pushBackCustomItem(item);
             }
             list->doLayout();
             return static_cast<Node*>(list);
         }},
        {"billboard_in_clip", [] {
             BillBoard* b = BillBoard::create(res("demo/sheet.png"), BillBoard::Mode::VIEW_POINT_ORIENTED);
             EXPECT_NE(b, nullptr);
             b->setPosition(24, 20);
             return static_cast<Node*>(stencilClip(Rect(4, 4, 40, 30), b));
         }},
        {"mesh_3d_on_bone", [] {
             Sprite3D* m = Sprite3D::create(res("tour/crane.c3t"));
             EXPECT_NE(m, nullptr);
             m->setPosition(32, 24);
             m->setScale(6);
             m->setRotation3D(Vec3(20, 30, 0));
             if (AttachNode* bone = m->getAttachNode("bone1")) {
                 Sprite3D* carried = Sprite3D::create(res("tour/crane.c3t"));
                 carried->setScale(0.5f);
                 bone->addChild(carried);
             } else {
                 ADD_FAILURE() << "no bone to carry a model";
             }
             return static_cast<Node*>(m);
         }},
    };
    return table;
}

// Each of those copied by a draw handler before it, by every road a copy comes: inside a grid
// effect, under a second camera, into a target inside another target's pass (from a handler and
// from the update), with the whole scene. The screen shows the kind as without the copies.
class CopiedByEveryRoad : public DrawIntoTargets {};

TEST_P(CopiedByEveryRoad, TheKindStaysInItsPlaceOnScreen)
{
    struct Road {
        const char* name;
        bool gridEffect;
        bool secondCamera;
        bool nested;
        bool fromUpdate;
        // The handler, drawn after the scene, copies the whole scene.
        bool wholeScene;
        // The kind is the grid's target, drawn by the grid under its matrix, not its child.
        bool gridTarget{false};
    };
    const Road roads[] = {
        {"handler", false, false, false, false, false},
        {"handler_inside_a_grid_effect", true, false, false, false, false},
        {"handler_under_a_second_camera", false, true, false, false, false},
        {"handler_nesting_two_targets", false, false, true, false, false},
        {"update_nesting_two_targets", false, false, true, true, false},
        {"handler_copying_the_scene", false, false, false, false, true},
        {"handler_copying_a_grids_target", false, false, false, false, false, true},
    };
    const DrawableKind& kindOf = copiedKinds()[GetParam()];
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        test::LogCapture log;
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(Color4B(0, 0, 0, 255)));
        NodeGrid* grid = NodeGrid::create();
        grid->setPosition(22, 12);
        grid->setRotation(4);
        grid->setScale(0.92f);
        s->addChild(grid);
        Node* kind = kindOf.make();
        ASSERT_NE(kind, nullptr);
        if (road.gridTarget)
            grid->setTarget(kind);
        else
            grid->addChild(kind);
        RenderTexture* inner = RenderTexture::create(kView, kView, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
        RenderTexture* outer = RenderTexture::create(kView, kView, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
        ASSERT_TRUE(inner && outer);
        for (RenderTexture* target : {inner, outer}) {
            target->setVisible(false);
            s->addChild(target);
        }
        if (road.secondCamera) {
            Camera* second = Camera::create();
            second->setCameraFlag(CameraFlag::USER1);
            s->addChild(second);
            // The second camera draws everything, the default one nothing.
            s->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
        }
        if (road.gridEffect)
            grid->runAction(Waves3D::create(kTransitionSeconds, Size(4, 4), 1, 0));
        director->replaceScene(s);
        frame();
        pauseTree(kind);
        frame();
        const std::vector<uint8_t> expected = screen();
        EXPECT_TRUE(drawsSomething(expected));
        Node* copied = road.wholeScene ? static_cast<Node*>(s) : kind;
        const auto copy = [&road, inner, outer, kind, copied] {
            if (road.nested)
                outer->beginWithClear(0, 0, 0, 1, 1, 0);
            inner->beginWithClear(0, 0, 0, 1, 1, 0);
            copied->visit();
            inner->end();
            if (road.nested) {
                kind->visit();
                outer->end();
            }
        };
        if (road.wholeScene) {
            director->setNotificationNode(HandlerNode::create(copy));
        } else if (!road.fromUpdate) {
            Node* handler = HandlerNode::create(copy);
            // Before the grid's target, which the grid draws ahead of its children.
            if (road.gridTarget)
                s->addChild(handler, -1);
            else
                grid->addChild(handler, -1);
            if (road.secondCamera)
                handler->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
        }
        for (int i = 0; i < 2; ++i) {
            if (road.fromUpdate)
                copy();
            frame();
            EXPECT_TRUE(test::framesMatch(std::string("draw-handler/") + road.name + "_" + kindOf.name, kView, kView,
                                          expected, screen(), kSamePicture))
                << "frame " << i;
        }
        director->setNotificationNode(nullptr);
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CopiedByEveryRoad, testing::Range<size_t>(0, copiedKinds().size()),
                         [](const testing::TestParamInfo<size_t>& info) { return copiedKinds()[info.param].name; });

// Half-transparent kinds over a red background: drawn into a target shown there, or through a
// grid effect, they let the background through as they do drawn on screen.
const std::vector<DrawableKind>& halfTransparentKinds()
{
    static const std::vector<DrawableKind> table = {
        {"dimming_layer", [] { return LayerColor::create(Color4B(0, 0, 0, 128), 40, 40); }},
        {"faded_sprite",
         [] {
             Sprite* s = sheetSprite();
             s->setPosition(30, 30);
             s->setOpacity(128);
             return s;
         }},
        {"half_alpha_draw_node",
         [] {
             DrawNode* d = DrawNode::create();
             d->drawSolidRect(Vec2(4, 4), Vec2(50, 40), Color4F(0, 0, 1, 0.5f));
             d->drawDot(Vec2(40, 44), 10, Color4F(0, 1, 0, 0.25f));
             return d;
         }},
        {"faded_label",
         [] {
             Label* l = Label::createWithTTF("Ag", res("fonts/DejaVuSans-Bold.ttf"), 24);
             l->setPosition(30, 32);
             l->setOpacity(128);
             return l;
         }},
        {"additive_particles",
         [] {
             ParticleSystemQuad* p = ParticleSun::createWithTotalParticles(40);
             p->setPosition(32, 32);
             step(p, 10);
             return p;
         }},
    };
    return table;
}

std::string halfTransparentName(const testing::TestParamInfo<size_t>& info)
{
    return halfTransparentKinds()[info.param].name;
}

class HalfTransparentIntoTargets : public DrawIntoTargets {};

TEST_P(HalfTransparentIntoTargets, TheBackgroundShowsThroughAsOnScreen)
{
    const DrawableKind& kind = halfTransparentKinds()[GetParam()];
    // One node for every picture (particles are random), moved from stage to stage and kept still.
    Node* node = kind.make();
    ASSERT_NE(node, nullptr);
    node->retain();
    const auto stageWith = [&](Node* shown, Node* parentOfNode, bool nodeShown) {
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(Color4B(255, 0, 0, 255)));
        if (shown)
            s->addChild(shown);
        Node* shelf = parentOfNode ? parentOfNode : Node::create();
        if (!parentOfNode)
            s->addChild(shelf);
        node->removeFromParentAndCleanup(false);
        shelf->addChild(node);
        node->setVisible(nodeShown);
        director->replaceScene(s);
        frame();
        pauseTree(node);
    };
    stageWith(nullptr, nullptr, true);
    const std::vector<uint8_t> expected = opaque(screen());
    EXPECT_TRUE(drawsSomething(expected));

    for (const GLuint depthStencil : {0u, static_cast<GLuint>(GL_DEPTH24_STENCIL8_OES)}) {
        SCOPED_TRACE(depthStencil ? "render texture with depth and stencil" : "render texture");
        RenderTexture* target = RenderTexture::create(kView, kView, Texture2D::PixelFormat::RGBA8888, depthStencil);
        ASSERT_NE(target, nullptr);
        target->setPosition(kView / 2, kView / 2);
        stageWith(target, nullptr, false);
        node->setVisible(true);
        target->beginWithClear(0, 0, 0, 0, 1, 0);
        node->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        target->end();
        node->setVisible(false);
        frame();
        EXPECT_TRUE(test::framesMatch(std::string("draw-alpha/render_texture") + (depthStencil ? "_depth_stencil_" : "_")
                                          + kind.name,
                                      kView, kView, expected, opaque(screen()), kSamePicture));
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    {
        SCOPED_TRACE("grid effect");
        NodeGrid* grid = NodeGrid::create();
        stageWith(grid, grid, true);
        grid->runAction(Waves3D::create(kTransitionSeconds, Size(4, 4), 1, 0));
        frame();
        frame();
        EXPECT_TRUE(test::framesMatch(std::string("draw-alpha/grid_effect_") + kind.name, kView, kView, expected,
                                      opaque(screen()), kSamePicture));
    }
    node->removeFromParentAndCleanup(true);
    node->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

INSTANTIATE_TEST_SUITE_P(Kinds, HalfTransparentIntoTargets, testing::Range<size_t>(0, halfTransparentKinds().size()),
                         halfTransparentName);

// A soft round brush, 16 x 16: orange, opaque in the middle and fading to nothing at the rim,
// with premultiplied or straight colours.
Texture2D* softBrush(bool premultiplied)
{
    constexpr int kSide = 16;
    std::vector<unsigned char> pixels;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - kSide / 2.0f) / (kSide / 2.0f);
            const float dy = (static_cast<float>(y) + 0.5f - kSide / 2.0f) / (kSide / 2.0f);
            const float a = std::max(0.0f, 1.0f - (dx * dx + dy * dy));
            const float k = premultiplied ? a : 1.0f;
            pixels.insert(pixels.end(), {static_cast<unsigned char>(255 * k + 0.5f),
                                         static_cast<unsigned char>(140 * k + 0.5f),
                                         static_cast<unsigned char>(20 * k + 0.5f), static_cast<unsigned char>(255 * a + 0.5f)});
        }
    }
    auto* image = new Image();
    image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), kSide, kSide, 8, premultiplied);
    auto* texture = new Texture2D();
    EXPECT_TRUE(texture->initWithImage(image));
    image->release();
    texture->autorelease();
    return texture;
}

// Two brush strokes and a faded one, overlapping, with the blend given (the texture's own when none).
Node* brushStrokes(bool premultiplied, const BlendFunc* blend)
{
    Node* strokes = Node::create();
    const Vec2 at[3] = {Vec2(24, 30), Vec2(38, 34), Vec2(32, 22)};
    for (int i = 0; i < 3; ++i) {
        Sprite* s = Sprite::createWithTexture(softBrush(premultiplied));
        s->setPosition(at[i]);
        s->setScale(2.5f);
        if (i == 2)
            s->setOpacity(128);
        if (blend)
            s->setBlendFunc(*blend);
        strokes->addChild(s);
    }
    return strokes;
}

// A blend pair a game may name, drawn over an opaque panel (for the pairs that work on what is
// there) or over nothing, and the blends the target's picture may be shown with.
struct BlendCase {
    const char* name;
    std::function<Node*()> make;
    bool overPanel;
    // Takes away what is there: into a bare target it leaves the background alone.
    bool erases;
    std::vector<BlendFunc> shownWith;
};

const std::vector<BlendCase>& blendCases()
{
    static const BlendFunc kOneOne{GL_ONE, GL_ONE};
    static const BlendFunc kMultiply{GL_DST_COLOR, GL_ZERO};
    static const BlendFunc kMultiplyPremultiplied{GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA};
    static const BlendFunc kScreen{GL_ONE, GL_ONE_MINUS_SRC_COLOR};
    static const BlendFunc kErase{GL_ZERO, GL_ONE_MINUS_SRC_ALPHA};
    const BlendFunc premultiplied = BlendFunc::ALPHA_PREMULTIPLIED;
    const BlendFunc additive = BlendFunc::ADDITIVE;
    static const std::vector<BlendCase> table = {
        {"premultiplied_texture", [] { return brushStrokes(true, nullptr); }, false, false, {premultiplied}},
        {"straight_texture", [] { return brushStrokes(false, nullptr); }, false, false, {premultiplied}},
        {"additive", [] { return brushStrokes(true, &BlendFunc::ADDITIVE); }, false, false, {premultiplied, additive, kOneOne}},
        {"additive_one_one", [] { return brushStrokes(true, &kOneOne); }, false, false, {premultiplied, additive, kOneOne}},
        {"additive_particles",
         [] {
             ParticleSystemQuad* p = ParticleSun::createWithTotalParticles(40);
             p->setPosition(32, 32);
             step(p, 10);
             return p;
         },
         false, false, {premultiplied, additive, kOneOne}},
        {"particle_default",
         [] {
             ParticleSystemQuad* p = ParticleSmoke::createWithTotalParticles(30);
             p->setPosition(32, 20);
             step(p, 20);
             return p;
         },
         false, false, {premultiplied}},
        {"label_default",
         [] {
             Label* l = Label::createWithTTF("Ag", res("fonts/DejaVuSans-Bold.ttf"), 24);
             l->setPosition(30, 32);
             return l;
         },
         false, false, {premultiplied}},
        {"erase", [] { return brushStrokes(true, &kErase); }, false, true, {premultiplied}},
        {"multiply", [] { return brushStrokes(true, &kMultiply); }, true, false, {premultiplied}},
        {"multiply_premultiplied", [] { return brushStrokes(true, &kMultiplyPremultiplied); }, true, false, {premultiplied}},
        {"screen", [] { return brushStrokes(true, &kScreen); }, true, false, {premultiplied}},
    };
    return table;
}

std::string blendCaseName(const testing::TestParamInfo<size_t>& info) { return blendCases()[info.param].name; }

std::string blendName(const BlendFunc& blend)
{
    return std::to_string(blend.src) + "_" + std::to_string(blend.dst);
}

/**
 * Each blend pair drawn over a red background on screen, then into a transparent render texture
 * (without depth, with packed depth and stencil, with depth only) shown there by its own sprite
 * and by a sprite made from its texture, each with the blends a game shows such a layer with, and
 * through a grid effect: every picture is the screen's.
 */
class BlendPairsIntoTargets : public DrawIntoTargets {};

TEST_P(BlendPairsIntoTargets, EachTargetShowsWhatTheScreenShows)
{
    const BlendCase& c = blendCases()[GetParam()];
    // One node for every picture (particles are random), kept still.
    Node* node = c.make();
    ASSERT_NE(node, nullptr);
    node->retain();
    // Under the whole picture: a blend that works on what is there has nothing but it to work on.
    LayerColor* panel = LayerColor::create(Color4B(40, 120, 200, 255), kView, kView);
    panel->retain();
    const auto stageWith = [&](const std::function<void(Scene*)>& fill) {
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(Color4B(255, 0, 0, 255)));
        fill(s);
        director->replaceScene(s);
        frame();
        pauseTree(node);
    };
    const auto holdContent = [&](Node* parent) {
        for (Node* n : {static_cast<Node*>(panel), node}) {
            n->removeFromParentAndCleanup(false);
            parent->addChild(n);
        }
        panel->setVisible(c.overPanel);
    };
    // Additive rows: the screen adds the same draws to the background the layer is shown over.
    stageWith([&](Scene* s) { holdContent(s); });
    const std::vector<uint8_t> onScreen = opaque(screen());
    EXPECT_TRUE(drawsSomething(onScreen));
    // On screen an eraser darkens the background; in a bare target it has nothing to take away.
    node->setVisible(!c.erases);
    stageWith([&](Scene* s) { holdContent(s); });
    const std::vector<uint8_t> expected = opaque(screen());
    node->setVisible(true);

    const std::pair<const char*, GLuint> formats[] = {
        {"render_texture", 0}, {"render_texture_depth_stencil", GL_DEPTH24_STENCIL8_OES},
        {"render_texture_depth16", GL_DEPTH_COMPONENT16}};
    for (const auto& [targetName, depthFormat] : formats) {
        for (const bool spriteOfTexture : {false, true}) {
            for (const BlendFunc& shown : c.shownWith) {
                const std::string label = std::string(targetName) + (spriteOfTexture ? "_sprite_of_texture" : "")
                    + "_shown_" + blendName(shown);
                SCOPED_TRACE(label);
                test::LogCapture log;
                RenderTexture* target = RenderTexture::create(kView, kView, Texture2D::PixelFormat::RGBA8888, depthFormat);
                ASSERT_NE(target, nullptr);
                target->retain();
                Node* holder = Node::create();
                holder->retain();
                stageWith([&](Scene* s) {
                    Sprite* picture = target->getSprite();
                    if (spriteOfTexture) {
                        picture = Sprite::createWithTexture(picture->getTexture());
                        picture->setFlippedY(true);
                        picture->setPosition(kView / 2, kView / 2);
                        s->addChild(picture);
                    } else {
                        target->setPosition(kView / 2, kView / 2);
                        s->addChild(target);
                    }
                    picture->setBlendFunc(shown);
                    holdContent(holder);
                });
                if (depthFormat)
                    target->beginWithClear(0, 0, 0, 0, 1, 0);
                else
                    target->beginWithClear(0, 0, 0, 0);
                holder->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
                target->end();
                frame();
                EXPECT_TRUE(test::framesMatch(std::string("draw-blend/") + label + "_" + c.name, kView, kView, expected,
                                              opaque(screen()), kSamePicture));
                for (const std::string& line : log.lines())
                    EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
                holder->release();
                target->release();
                PoolManager::getInstance()->getCurrentPool()->clear();
            }
        }
    }
    {
        SCOPED_TRACE("grid effect");
        NodeGrid* grid = NodeGrid::create();
        stageWith([&](Scene* s) {
            s->addChild(grid);
            holdContent(grid);
        });
        grid->runAction(Waves3D::create(kTransitionSeconds, Size(4, 4), 1, 0));
        frame();
        frame();
        // The grid shows what the screen shows: an eraser darkens what lies under the grid too.
        EXPECT_TRUE(test::framesMatch(std::string("draw-blend/grid_effect_") + c.name, kView, kView, onScreen,
                                      opaque(screen()), kSamePicture));
    }
    node->removeFromParentAndCleanup(true);
    panel->removeFromParentAndCleanup(true);
    node->release();
    panel->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

INSTANTIATE_TEST_SUITE_P(Pairs, BlendPairsIntoTargets, testing::Range<size_t>(0, blendCases().size()), blendCaseName);

// Asks for a screenshot, saved as shot.png in the writable folder, draws the frame it takes with
// `frame`, and reads the file back into `rgba` (the file holds no alpha: every pixel opaque).
void takeScreenshot(const std::function<void()>& frame, std::vector<uint8_t>& rgba)
{
    bool saved = false;
    std::string path;
    utils::captureScreen(
        [&](bool ok, const std::string& file) {
            saved = ok;
            path = file;
        },
        "shot.png");
    frame();
    ASSERT_TRUE(saved);
    ASSERT_TRUE(test::readScreenshot(path, kView, kView, rgba));
}

// Captures of what the screen shows: grids and every snapshot transition.
class CapturesFocused : public DrawIntoTargets {};

TEST_F(CapturesFocused, AShadowDarkensWhatLiesUnderItInEveryCapture)
{
    // Soft shadows darkening what they lie on, half over a panel and half over the red ground,
    // on a green backdrop that only a hole in the capture would show.
    static const BlendFunc kShadow{GL_ZERO, GL_ONE_MINUS_SRC_ALPHA};
    const auto shadowedPanel = [] {
        Node* picture = Node::create();
        picture->addChild(LayerColor::create(Color4B(255, 0, 0, 255)));
        picture->addChild(LayerColor::create(Color4B(40, 120, 200, 255), 40, kView));
        picture->addChild(brushStrokes(true, &kShadow));
        return picture;
    };
    const auto green = [] {
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(Color4B(0, 255, 0, 255)));
        return s;
    };
    Scene* alone = green();
    alone->addChild(shadowedPanel());
    director->replaceScene(alone);
    frame();
    const std::vector<uint8_t> expected = opaque(screen());
    EXPECT_TRUE(drawsSomething(expected));
    PoolManager::getInstance()->getCurrentPool()->clear();

    {
        SCOPED_TRACE("grid_effect");
        Scene* s = green();
        NodeGrid* grid = NodeGrid::create();
        grid->addChild(shadowedPanel());
        s->addChild(grid);
        director->replaceScene(s);
        frame();
        grid->runAction(Waves3D::create(kTransitionSeconds, Size(4, 4), 1, 0));
        frame();
        frame();
        EXPECT_TRUE(test::framesMatch("draw-capture/shadow_grid_effect", kView, kView, expected, opaque(screen()),
                                      kSamePicture));
        // A screenshot of that frame saves it as shown.
        test::TempDir dir("mica-capture-shadow");
        FileUtilsLinux::setWritableFolder(dir.path().string() + "/");
        std::vector<uint8_t> rgba;
        takeScreenshot([&] { frame(); }, rgba);
        FileUtilsLinux::setWritableFolder("");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(test::framesMatch("draw-capture/shadow_grid_effect_screenshot", kView, kView, expected, rgba,
                                      kSamePicture));
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    // Snapshots taken at the host's frame time too.
    for (const double step : {kFrameSeconds, 1.0 / 60}) {
        for (const SnapshotTransition& transition : snapshotTransitions()) {
            SCOPED_TRACE(std::string(transition.name) + (step == kFrameSeconds ? "" : " at 1/60 s frames"));
            Scene* pictured = green();
            Node* picture = shadowedPanel();
            pictured->addChild(picture);
            Scene* other = green();
            // Held across the frames until the transition holds them.
            pictured->retain();
            other->retain();
            director->replaceScene(transition.snapshotsIncoming ? other : pictured);
            frame(step);
            director->replaceScene(transition.make(kTransitionSeconds, transition.snapshotsIncoming ? pictured : other));
            pictured->release();
            other->release();
            frame(step);
            frame(step);
            if (transition.snapshotsIncoming) {
                // The picture taken, the live scene beneath it shows only its green backdrop.
                picture->setVisible(false);
                frame(kTransitionSeconds * 0.9995);
            }
            EXPECT_TRUE(test::framesMatch(std::string("draw-capture/shadow_") + transition.name, kView, kView, expected,
                                          opaque(screen()), kSamePicture));
            PoolManager::getInstance()->getCurrentPool()->clear();
        }
    }
}

// Focused cases of the off-screen targets.
class TargetsFocused : public DrawMatrix {
protected:
    static const DrawableKind& kindNamed(const std::string& name)
    {
        for (const DrawableKind& k : targetKinds()) {
            if (name == k.name)
                return k;
        }
        ADD_FAILURE() << name;
        return targetKinds().front();
    }
    void frame()
    {
        Clock::advanceSeconds(0.001);
        director->mainLoop();
    }
    // `content` in a node grid of the running scene, a still wave on the grid drawn twice.
    NodeGrid* underAStillWave(Node* content)
    {
        Scene* s = Scene::create();
        NodeGrid* grid = NodeGrid::create();
        grid->addChild(content);
        s->addChild(grid);
        director->replaceScene(s);
        frame();
        grid->runAction(Waves3D::create(100, Size(4, 4), 1, 0));
        frame();
        frame();
        return grid;
    }
};

TEST_F(TargetsFocused, AStencilClipHoldsInATargetOfEveryDepthFormat)
{
    Scene* s = Scene::create();
    Node* clip = kindNamed("clipping_node").make();
    s->addChild(clip);
    director->replaceScene(s);
    frame();
    const auto drawnInto = [&](GLuint depthFormat) {
        RenderTexture* target = RenderTexture::create(kView, kView, Texture2D::PixelFormat::RGBA8888, depthFormat);
        EXPECT_NE(target, nullptr);
        std::vector<uint8_t> data;
        if (!target)
            return data;
        target->beginWithClear(0, 0, 0, 1, 1, 0);
        clip->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        target->end();
        Image* image = target->newImage(true);
        if (image) {
            data.assign(image->getData(), image->getData() + image->getDataLen());
            image->release();
        }
        return data;
    };
    const std::vector<uint8_t> packed = drawnInto(GL_DEPTH24_STENCIL8_OES);
    ASSERT_TRUE(drawsSomething(packed));
    const std::pair<const char*, GLuint> formats[] = {
        {"none", 0}, {"depth16", GL_DEPTH_COMPONENT16}, {"depth24", GL_DEPTH_COMPONENT24_OES}};
    for (const auto& [name, format] : formats) {
        SCOPED_TRACE(name);
        test::LogCapture log;
        const std::vector<uint8_t> drawn = drawnInto(format);
        EXPECT_TRUE(test::framesMatch(std::string("draw-targets/depth_format_") + name, kView, kView, packed, drawn,
                                      kSamePicture));
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    }
}

TEST_F(TargetsFocused, ADepthOnlyTargetKeepsTheDepthDrawnBeforeItsFirstStencilClip)
{
    // The nearer red square, a stencil clip, then the farther green square over both: only the
    // depth drawn before the clip keeps the green one behind the red.
    // The depth test is on from the pass's start (a pass's commands may be reordered while it is
    // off, so that a command switching it on would not come first).
    struct Road {
        const char* name;
        bool clipInALaterPass;
    };
    const Road roads[] = {{"the clip in the same pass", false}, {"the clip in a later pass", true}};
    const auto square = [](const Vec2& from, const Vec2& to, const Color4F& colour) {
        DrawNode* d = DrawNode::create();
        d->drawSolidRect(from, to, colour);
        return d;
    };
    const auto drawnInto = [&](GLuint depthFormat, const Road& road) {
        GL::setDepthTest(true);
        RenderTexture* target = RenderTexture::create(kView, kView, Texture2D::PixelFormat::RGBA8888, depthFormat);
        EXPECT_NE(target, nullptr);
        std::vector<uint8_t> data;
        if (!target)
            return data;
        Renderer* renderer = director->getRenderer();
        const auto draw = [&](Node* node) { node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY); };
        DrawNode* nearer = square(Vec2(20, 20), Vec2(50, 50), Color4F(1, 0, 0, 1));
        DrawNode* farther = square(Vec2(30, 30), Vec2(64, 64), Color4F(0, 1, 0, 1));
        farther->setPositionZ(-10);
        // Drawn after the clip, behind by depth alone.
        farther->setGlobalZOrder(0);
        target->beginWithClear(0, 0, 0, 1, 1, 0);
        draw(nearer);
        if (road.clipInALaterPass) {
            target->end();
            target->begin();
        }
        draw(kindNamed("clipping_node").make());
        draw(farther);
        target->end();
        Image* image = target->newImage(true);
        if (image) {
            data.assign(image->getData(), image->getData() + image->getDataLen());
            image->release();
        }
        GL::setDepthTest(false);
        PoolManager::getInstance()->getCurrentPool()->clear();
        return data;
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::vector<uint8_t> packed = drawnInto(GL_DEPTH24_STENCIL8_OES, road);
        ASSERT_TRUE(drawsSomething(packed));
        // The red square's middle stays red in front of the green one.
        const uint8_t* middle = &packed[((63 - 40) * kView + 40) * 4];
        EXPECT_GT(middle[0], 200);
        EXPECT_LT(middle[1], 50);
        const std::pair<const char*, GLuint> formats[] = {{"depth16", GL_DEPTH_COMPONENT16},
                                                          {"depth24", GL_DEPTH_COMPONENT24_OES}};
        for (const auto& [name, format] : formats) {
            SCOPED_TRACE(name);
            test::LogCapture log;
            EXPECT_TRUE(test::framesMatch(std::string("draw-targets/depth_kept_") + name, kView, kView, packed,
                                          drawnInto(format, road), kSamePicture));
            EXPECT_TRUE(log.lines().empty()) << log.lines().front();
        }
    }
}

TEST_F(TargetsFocused, ASavedCanvasHoldsStraightColoursAndLoadsAsTheTargetShowsIt)
{
    test::TempDir dir("mica-canvas");
    FileUtilsLinux::setWritableFolder(dir.path().string() + "/");
    // A transparent canvas: a half-opacity orange layer, soft brush strokes and a faded one.
    RenderTexture* canvas = RenderTexture::create(kView, kView);
    ASSERT_NE(canvas, nullptr);
    canvas->retain();
    Node* drawing = Node::create();
    drawing->addChild(LayerColor::create(Color4B(255, 140, 20, 128), 40, 24));
    drawing->addChild(brushStrokes(true, nullptr));
    canvas->beginWithClear(0, 0, 0, 0);
    drawing->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    canvas->end();
    std::string path;
    ASSERT_TRUE(canvas->saveToFile("s.png", Image::Format::PNG, true,
                                   [&](RenderTexture*, const std::string& written) { path = written; }));
    frame();
    ASSERT_FALSE(path.empty());

    // Loaded, the file's straight colours are premultiplied again: the layer's pixel is the
    // canvas's (128, 70, 10, 128), not darkened a second time.
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageFile(path));
    const uint8_t* layerPixel = image->getData() + ((63 - 2) * kView + 2) * 4;
    EXPECT_NEAR(layerPixel[0], 128, 2);
    EXPECT_NEAR(layerPixel[1], 70, 2);
    EXPECT_NEAR(layerPixel[2], 10, 2);
    EXPECT_EQ(layerPixel[3], 128);
    image->release();

    Texture2D* texture = canvas->getSprite()->getTexture();
    EXPECT_TRUE(texture->hasPremultipliedAlpha());
    const auto shownOverRed = [&](Node* shown) {
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(Color4B(255, 0, 0, 255)));
        shown->setPosition(kView / 2, kView / 2);
        s->addChild(shown);
        director->replaceScene(s);
        frame();
        return test::glTestContext().readPixels(0, 0, kView, kView);
    };
    const std::vector<uint8_t> asTheTarget = shownOverRed(canvas);
    ASSERT_TRUE(drawsSomething(asTheTarget));
    Sprite* loaded = Sprite::create(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(test::framesMatch("draw-targets/canvas_loaded", kView, kView, asTheTarget, shownOverRed(loaded),
                                  kSamePicture));
    Sprite* ofTexture = Sprite::createWithTexture(texture);
    ofTexture->setFlippedY(true);
    EXPECT_EQ(ofTexture->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_TRUE(test::framesMatch("draw-targets/canvas_sprite_of_texture", kView, kView, asTheTarget,
                                  shownOverRed(ofTexture), kSamePicture));
    canvas->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    FileUtilsLinux::setWritableFolder("");
}

TEST_F(TargetsFocused, AGridMakesItsDepthAndStencilBufferWhenItsContentFirstNeedsIt)
{
    struct Case {
        const char* kind;
        bool directorDepthTest;
        bool needs;
    };
    const Case cases[] = {
        {"sprite", false, false},
        {"draw_node", false, false},
        {"mesh_3d", false, true},
        {"billboard", false, true},
        {"clipping_node", false, true},
        {"sprite", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.directorDepthTest ? " under the Director's depth test" : ""));
        director->setDepthTest(c.directorDepthTest);
        NodeGrid* grid = underAStillWave(kindNamed(c.kind).make());
        ASSERT_NE(grid->getGrid(), nullptr);
        EXPECT_EQ(grid->getGrid()->holdsDepthStencil(), c.needs);
        director->setDepthTest(false);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

TEST_F(TargetsFocused, AHardShadowedLabelOfATargetsTextureAddsItsLightAsWithoutTheShadow)
{
    // A glow layer shown by a char-map label with the additive pair: a hard shadow makes the
    // label draw its letters itself. The shadow lies outside the view.
    RenderTexture* glow = RenderTexture::create(kView, kView);
    ASSERT_NE(glow, nullptr);
    glow->retain();
    glow->beginWithClear(0, 0, 0, 0);
    brushStrokes(true, nullptr)->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    glow->end();
    frame();
    Texture2D* texture = glow->getSprite()->getTexture();
    const auto label = [texture](bool shadowed) -> Node* {
        Label* l = Label::createWithCharMap(texture, kView, kView, '0');
        l->setString("0");
        l->setBlendFunc(BlendFunc::ADDITIVE);
        if (shadowed)
            l->enableShadow(Color4B::WHITE, Size(10 * kView, 10 * kView), 0);
        return l;
    };
    const auto shown = [&](Node* n) {
        Scene* s = Scene::create();
        n->setPosition(kView / 2, kView / 2);
        s->addChild(n);
        director->replaceScene(s);
        frame();
        return test::glTestContext().readPixels(0, 0, kView, kView);
    };
    const std::vector<uint8_t> plain = shown(label(false));
    ASSERT_TRUE(drawsSomething(plain));
    EXPECT_TRUE(test::framesMatch("draw-targets/glow_label_shadowed", kView, kView, plain, shown(label(true)),
                                  kSamePicture));
    glow->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

TEST_F(TargetsFocused, PaintingBehindACanvasCoversAsPaintingItFirst)
{
    // "Under" is "over" the other way round: a panel drawn behind the strokes with
    // (ONE_MINUS_DST_ALPHA, ONE) leaves the picture the panel drawn first and the strokes over it do.
    const auto painted = [&](bool behind) {
        RenderTexture* canvas = RenderTexture::create(kView, kView);
        EXPECT_NE(canvas, nullptr);
        canvas->retain();
        LayerColor* panel = LayerColor::create(Color4B(0, 80, 255, 255), 48, 20);
        panel->setPosition(8, 8);
        if (behind)
            panel->setBlendFunc({GL_ONE_MINUS_DST_ALPHA, GL_ONE});
        Node* strokes = brushStrokes(true, nullptr);
        canvas->beginWithClear(0, 0, 0, 0);
        (behind ? strokes : panel)->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        (behind ? panel : strokes)->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        canvas->end();
        frame();
        Image* image = canvas->newImage(false);
        std::vector<uint8_t> pixels(image->getData(), image->getData() + kView * kView * 4);
        image->release();
        canvas->release();
        return pixels;
    };
    const std::vector<uint8_t> first = painted(false);
    ASSERT_TRUE(drawsSomething(first));
    EXPECT_TRUE(test::framesMatch("draw-targets/canvas_painted_behind", kView, kView, first, painted(true),
                                  kSamePicture));
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// What a target holds after a brush of (colour, alpha) drawn with the pair (source, destination)
// over (destination colour, destination alpha), all premultiplied: the colours GL's blend gives
// (the game's pair), the alpha the coverage a layer keeps. The source covers what its factor lets
// through of its alpha (straight colour with SRC_ALPHA counts once), what was there stays as its
// colour does; additive light and multiply leave the coverage as it was.
std::array<double, 4> layerAfterBrush(GLenum source, GLenum destination, const std::array<double, 4>& brush,
                                      const std::array<double, 4>& under)
{
    const double sa = brush[3];
    const double da = under[3];
    // The constant colour is GL's default, transparent black.
    const auto factor = [&](GLenum f, int channel) -> double {
        const bool alpha = channel == 3;
        switch (f) {
        case GL_ZERO: return 0;
        case GL_ONE: return 1;
        case GL_SRC_COLOR: return brush[channel];
        case GL_ONE_MINUS_SRC_COLOR: return 1 - brush[channel];
        case GL_SRC_ALPHA: return sa;
        case GL_ONE_MINUS_SRC_ALPHA: return 1 - sa;
        case GL_DST_ALPHA: return da;
        case GL_ONE_MINUS_DST_ALPHA: return 1 - da;
        case GL_DST_COLOR: return under[channel];
        case GL_ONE_MINUS_DST_COLOR: return 1 - under[channel];
        case GL_SRC_ALPHA_SATURATE: return alpha ? 1 : std::min(sa, 1 - da);
        case GL_CONSTANT_COLOR:
        case GL_CONSTANT_ALPHA: return 0;
        default: return 1;
        }
    };
    std::array<double, 4> out{};
    for (int c = 0; c < 3; ++c)
        out[c] = std::min(1.0, factor(source, c) * brush[c] + factor(destination, c) * under[c]);
    const bool multiplies = source == GL_DST_COLOR
        || (source == GL_ZERO && (destination == GL_SRC_COLOR || destination == GL_ONE_MINUS_SRC_COLOR));
    const bool behind = source == GL_ONE_MINUS_DST_ALPHA && destination == GL_ONE;
    if (!behind && (multiplies || destination == GL_ONE))
        out[3] = da;
    else
        out[3] = std::min(1.0, (source == GL_SRC_ALPHA ? 1.0 : factor(source, 3)) * sa + factor(destination, 3) * da);
    return out;
}

// Every factor GL takes on each side of a blend pair (SRC_ALPHA_SATURATE is a source factor only).
constexpr GLenum kBlendSources[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                    GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                                    GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE, GL_CONSTANT_COLOR,
                                    GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA};
constexpr GLenum kBlendDestinations[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                         GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                                         GL_ONE_MINUS_DST_COLOR, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR,
                                         GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA};

// The blend sweeps' grid: one cell of 2 x 2 pixels for each pair, sources across, destinations up,
// painted with a straight-colour orange brush.
constexpr int kBlendCell = 2;
constexpr int kBlendColumns = static_cast<int>(std::size(kBlendSources));
constexpr int kBlendRows = static_cast<int>(std::size(kBlendDestinations));
constexpr std::array<double, 4> kBrushColour{230 / 255.0, 120 / 255.0, 40 / 255.0, 153 / 255.0};

// Adds the brush's cell of every pair to `parent`.
void addBlendPairCells(Node* parent)
{
    const Color4B brush(230, 120, 40, 153);
    for (int x = 0; x < kBlendColumns; ++x) {
        for (int y = 0; y < kBlendRows; ++y) {
            LayerColor* cell = LayerColor::create(brush, kBlendCell, kBlendCell);
            cell->setPosition(static_cast<float>(x * kBlendCell), static_cast<float>(y * kBlendCell));
            cell->setBlendFunc({kBlendSources[x], kBlendDestinations[y]});
            parent->addChild(cell);
        }
    }
}

TEST_F(TargetsFocused, EveryBlendPairLeavesATargetTheCoverageOfItsLayer)
{
    // The brush's cell of each pair GL has over a bare, a half-painted and an opaque canvas, read
    // back as the target holds it.
    const std::array<std::array<uint8_t, 4>, 3> canvases{{{0, 0, 0, 0}, {26, 77, 51, 128}, {51, 153, 102, 255}}};
    for (const std::array<uint8_t, 4>& canvasColour : canvases) {
        SCOPED_TRACE("canvas alpha " + std::to_string(canvasColour[3]));
        RenderTexture* canvas = RenderTexture::create(kBlendColumns * kBlendCell, kBlendRows * kBlendCell);
        ASSERT_NE(canvas, nullptr);
        canvas->retain();
        Node* brushes = Node::create();
        addBlendPairCells(brushes);
        canvas->beginWithClear(canvasColour[0] / 255.0f, canvasColour[1] / 255.0f, canvasColour[2] / 255.0f,
                               canvasColour[3] / 255.0f);
        brushes->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        canvas->end();
        frame();
        Image* image = canvas->newImage(false);
        ASSERT_NE(image, nullptr);
        const std::array<double, 4> under{canvasColour[0] / 255.0, canvasColour[1] / 255.0, canvasColour[2] / 255.0,
                                          canvasColour[3] / 255.0};
        for (int x = 0; x < kBlendColumns; ++x) {
            for (int y = 0; y < kBlendRows; ++y) {
                const GLenum source = kBlendSources[x];
                const GLenum destination = kBlendDestinations[y];
                const std::array<double, 4> expected = layerAfterBrush(source, destination, kBrushColour, under);
                const unsigned char* px =
                    image->getData() + ((y * kBlendCell) * kBlendColumns * kBlendCell + x * kBlendCell) * 4;
                for (int c = 0; c < 4; ++c) {
                    EXPECT_NEAR(px[c], expected[c] * 255, 4)
                        << "pair 0x" << std::hex << source << ", 0x" << destination << std::dec << " channel " << c;
                }
            }
        }
        image->release();
        canvas->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

// A textured node kind made with a given texture, and the pair a game sets on it (none: its own).
struct PictureKind {
    const char* name;
    std::function<Node*(Texture2D*, const BlendFunc*)> make;
};

const std::vector<PictureKind>& pictureKinds()
{
    // One particle at the middle of its life, halfway faded: still, with nothing random.
    const auto fadingParticle = [](Texture2D* texture, const BlendFunc* blend) {
        ParticleSystemQuad* p = ParticleSystemQuad::createWithTotalParticles(1);
        p->setTexture(texture);
        if (blend)
            p->setBlendFunc(*blend);
        p->setEmitterMode(ParticleSystem::EmitterMode::GRAVITY);
        p->setEmissionRate(0);
        p->setDuration(-1);
        p->setLife(2);
        p->setLifeVar(0);
        p->setSpeed(0);
        p->setSpeedVar(0);
        p->setAngleVar(0);
        p->setPosVar(Vec2::ZERO);
        p->setStartSize(14);
        p->setStartSizeVar(0);
        p->setEndSize(14);
        p->setStartSpin(0);
        p->setStartSpinVar(0);
        p->setEndSpin(0);
        p->setEndSpinVar(0);
        p->setStartColor(Color4F(1, 0.9f, 0.7f, 1));
        p->setStartColorVar(Color4F(0, 0, 0, 0));
        p->setEndColor(Color4F(1, 0.9f, 0.7f, 0));
        p->setEndColorVar(Color4F(0, 0, 0, 0));
        p->addParticle();
        p->update(1);
        return p;
    };
    static const std::vector<PictureKind> table = {
        {"sprite",
         [](Texture2D* t, const BlendFunc* b) {
             Sprite* s = Sprite::createWithTexture(t);
             if (b)
                 s->setBlendFunc(*b);
             return s;
         }},
        {"billboard",
         [](Texture2D* t, const BlendFunc* b) {
             BillBoard* s = BillBoard::createWithTexture(t, BillBoard::Mode::VIEW_PLANE_ORIENTED);
             if (b)
                 s->setBlendFunc(*b);
             return s;
         }},
        {"batched_sprite",
         [](Texture2D* t, const BlendFunc* b) {
             SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(t);
             if (b)
                 batch->setBlendFunc(*b);
             Sprite* s = Sprite::createWithTexture(t);
             batch->addChild(s);
             batch->setCascadeOpacityEnabled(true);
             batch->setCascadeColorEnabled(true);
             return batch;
         }},
        // A nine-slice sprite has no pair of its own to set.
        {"nine_slice",
         [](Texture2D* t, const BlendFunc*) {
             ui::Scale9Sprite* s = ui::Scale9Sprite::createWithSpriteFrame(
                 SpriteFrame::createWithTexture(t, Rect(0, 0, 16, 16)), Rect(4, 4, 8, 8));
             s->setContentSize(Size(18, 18));
             return s;
         }},
        {"progress_timer",
         [](Texture2D* t, const BlendFunc* b) {
             Sprite* shown = Sprite::createWithTexture(t);
             if (b)
                 shown->setBlendFunc(*b);
             ProgressTimer* p = ProgressTimer::create(shown);
             p->setType(ProgressTimer::Type::BAR);
             p->setMidpoint(Vec2(0, 0));
             p->setBarChangeRate(Vec2(1, 0));
             p->setPercentage(75);
             return p;
         }},
        {"particles", fadingParticle},
        {"particle_batch",
         [fadingParticle](Texture2D* t, const BlendFunc* b) {
             ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(t);
             if (b)
                 batch->setBlendFunc(*b);
             batch->addChild(fadingParticle(t, b));
             return batch;
         }},
        {"char_map_label",
         [](Texture2D* t, const BlendFunc* b) {
             Label* l = Label::createWithCharMap(t, 4, 16, '0');
             l->setString("0123");
             if (b)
                 l->setBlendFunc(*b);
             return l;
         }},
        {"shadowed_label",
         [](Texture2D* t, const BlendFunc* b) {
             Label* l = Label::createWithCharMap(t, 4, 16, '0');
             l->setString("0123");
             l->enableShadow(Color4B(60, 60, 255, 255), Size(2, -2), 0);
             if (b)
                 l->setBlendFunc(*b);
             return l;
         }},
        // One tile of a map, its tile set's picture swapped for the one under test.
        {"tile_layer",
         [](Texture2D* t, const BlendFunc* b) {
             TMXTiledMap* map = TMXTiledMap::createWithXML(
                 "<map version=\"1.0\" orientation=\"orthogonal\" width=\"1\" height=\"1\" tilewidth=\"16\""
                 " tileheight=\"16\"><tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\">"
                 "<image source=\"tiles.png\" width=\"64\" height=\"16\"/></tileset>"
                 "<layer name=\"ground\" width=\"1\" height=\"1\"><data encoding=\"base64\">AQAAAA==</data></layer></map>",
                 res("demo"));
             TMXLayer* layer = map ? map->getLayer("ground") : nullptr;
             EXPECT_NE(layer, nullptr);
             if (!layer)
                 return static_cast<Node*>(Node::create());
             layer->setTexture(t);
             if (b)
                 layer->setBlendFunc(*b);
             map->setCascadeOpacityEnabled(true);
             map->setCascadeColorEnabled(true);
             map->setAnchorPoint(Vec2(0.5f, 0.5f));
             return static_cast<Node*>(map);
         }},
        {"mesh",
         [](Texture2D* t, const BlendFunc* b) {
             Sprite3D* m = Sprite3D::create(res("tour/crane.c3t"));
             EXPECT_NE(m, nullptr);
             m->setTexture(t);
             if (b)
                 m->setBlendFunc(*b);
             m->setScale(3);
             m->setRotation3D(Vec3(20, 30, 0));
             return m;
         }},
    };
    return table;
}

class PictureOfTarget : public TargetsFocused {};

TEST_P(PictureOfTarget, ColourAndOpacityWeighItAsAFilesPicture)
{
    // Opaque stripes, the same upside down (a target's rows run the other way): a file's picture
    // and a target's hold the same pixels.
    constexpr int kSide = 16;
    std::vector<unsigned char> pixels;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const bool warm = (x / 2) % 2 == 0;
            pixels.insert(pixels.end(), {static_cast<unsigned char>(warm ? 255 : 20),
                                         static_cast<unsigned char>(warm ? 140 : 160),
                                         static_cast<unsigned char>(warm ? 20 : 200), 255});
        }
    }
    auto* image = new Image();
    ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), kSide, kSide, 8, true));
    auto* file = new Texture2D();
    ASSERT_TRUE(file->initWithImage(image));
    image->release();
    // Sampled as a target's picture is, texel by texel.
    file->setAliasTexParameters();
    RenderTexture* target = RenderTexture::create(kSide, kSide);
    ASSERT_NE(target, nullptr);
    target->retain();
    {
        Sprite* copy = Sprite::createWithTexture(file);
        copy->setPosition(kSide / 2.0f, kSide / 2.0f);
        target->beginWithClear(0, 0, 0, 0);
        copy->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        target->end();
        frame();
    }
    const PictureKind& kind = pictureKinds()[GetParam()];
    static const BlendFunc kOneOne{GL_ONE, GL_ONE};
    const BlendFunc* pairs[] = {nullptr, &BlendFunc::ADDITIVE, &BlendFunc::ALPHA_NON_PREMULTIPLIED,
                                &BlendFunc::ALPHA_PREMULTIPLIED, &kOneOne};
    // Each opacity, in white and in a faded colour, over grey: light and cover both show.
    const auto shown = [&](Texture2D* texture, const BlendFunc* pair, bool keepsColourOpacity) {
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(Color4B(90, 90, 90, 255)));
        const GLubyte opacities[] = {255, 128, 0};
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 2; ++row) {
                Node* n = kind.make(texture, pair);
                n->setPosition(11.0f + 21.0f * static_cast<float>(column), 16.0f + 32.0f * static_cast<float>(row));
                if (keepsColourOpacity)
                    n->setOpacityModifyRGB(false);
                n->setOpacity(opacities[column]);
                if (row == 1)
                    n->setColor(Color3B(255, 160, 80));
                s->addChild(n);
            }
        }
        director->replaceScene(s);
        frame();
        // Still from here on: the particles keep the age they were made at.
        const std::function<void(Node*)> pause = [&pause](Node* n) {
            n->pause();
            for (Node* child : n->getSceneChildren())
                pause(child);
        };
        pause(s);
        frame();
        return test::glTestContext().readPixels(0, 0, kView, kView);
    };
    // Opacity kept out of the colours (a game's setOpacityModifyRGB(false)) or as the node has it.
    for (const BlendFunc* pair : pairs) {
        for (const bool keepsColourOpacity : {false, true}) {
            const std::string label = std::string(kind.name) + (pair ? "_" + blendName(*pair) : "_own")
                + (keepsColourOpacity ? "_rgb_unweighed" : "");
            SCOPED_TRACE(label);
            const std::vector<uint8_t> ofFile = shown(file, pair, keepsColourOpacity);
            ASSERT_TRUE(drawsSomething(ofFile));
            // The colours only: the window's alpha is not shown.
            std::vector<uint8_t> ofTarget = shown(target->getSprite()->getTexture(), pair, keepsColourOpacity);
            std::vector<uint8_t> ofFileShown = ofFile;
            for (std::size_t i = 3; i < ofTarget.size(); i += 4)
                ofTarget[i] = ofFileShown[i] = 255;
            EXPECT_TRUE(test::framesMatch("draw-targets/picture_" + label, kView, kView, ofFileShown, ofTarget,
                                          kSamePicture));
        }
    }
    director->replaceScene(Scene::create());
    frame();
    target->release();
    file->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

INSTANTIATE_TEST_SUITE_P(Kinds, PictureOfTarget, testing::Range<size_t>(0, pictureKinds().size()),
                         [](const testing::TestParamInfo<size_t>& info) { return pictureKinds()[info.param].name; });

TEST_F(TargetsFocused, DrawingGameCanvasesShowWhatTheirStrokesLeaveOnScreen)
{
    // Hard-edged strokes into a canvas shown over two bands, against the pieces they leave drawn
    // straight on screen: what an eraser, a mask, a scratch card and a light layer leave is known.
    static const BlendFunc kErase{GL_ZERO, GL_ONE_MINUS_SRC_ALPHA};
    static const BlendFunc kMask{GL_DST_ALPHA, GL_ZERO};
    static const BlendFunc kMaskOver{GL_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    static const BlendFunc kOneOne{GL_ONE, GL_ONE};
    static const BlendFunc kMultiply{GL_DST_COLOR, GL_ZERO};
    struct Rect4 {
        Color4B colour;
        float x, y, w, h;
        const BlendFunc* blend;
    };
    struct Case {
        const char* name;
        Color4F clear;
        std::vector<Rect4> strokes;
        BlendFunc shownWith;
        std::vector<Rect4> left;
    };
    const Color4B orange(255, 140, 20, 255);
    const Color4B blue(30, 60, 255, 255);
    const Color4B grey(128, 128, 128, 255);
    const Color4F bare(0, 0, 0, 0);
    const BlendFunc shown = BlendFunc::ALPHA_PREMULTIPLIED;
    const Case cases[] = {
        {"eraser", bare, {{orange, 8, 8, 48, 32, nullptr}, {Color4B(0, 0, 0, 255), 20, 0, 24, 64, &kErase}}, shown,
         {{orange, 8, 8, 12, 32, nullptr}, {orange, 44, 8, 12, 32, nullptr}}},
        {"soft_eraser",
         bare,
         {{orange, 8, 8, 48, 32, nullptr}, {Color4B(255, 255, 255, 102), 20, 0, 24, 64, &kErase}},
         shown,
         {{orange, 8, 8, 12, 32, nullptr},
          {Color4B(255, 140, 20, 153), 20, 8, 24, 32, nullptr},
          {orange, 44, 8, 12, 32, nullptr}}},
        {"eraser_over_faded_paint",
         bare,
         {{Color4B(255, 140, 20, 128), 8, 8, 48, 32, nullptr}, {Color4B(0, 0, 0, 128), 20, 0, 24, 64, &kErase}},
         shown,
         {{Color4B(255, 140, 20, 128), 8, 8, 12, 32, nullptr},
          {Color4B(255, 140, 20, 64), 20, 8, 24, 32, nullptr},
          {Color4B(255, 140, 20, 128), 44, 8, 12, 32, nullptr}}},
        {"mask", bare, {{Color4B::WHITE, 16, 16, 32, 32, nullptr}, {blue, 0, 0, 64, 64, &kMask}}, shown,
         {{blue, 16, 16, 32, 32, nullptr}}},
        {"mask_over", bare, {{Color4B::WHITE, 16, 16, 32, 32, nullptr}, {blue, 0, 0, 64, 64, &kMaskOver}}, shown,
         {{blue, 16, 16, 32, 32, nullptr}}},
        {"soft_mask", bare, {{Color4B(255, 255, 255, 128), 16, 16, 32, 32, nullptr}, {blue, 0, 0, 64, 64, &kMask}},
         shown, {{Color4B(30, 60, 255, 128), 16, 16, 32, 32, nullptr}}},
        {"scratch_card",
         Color4F(0.5f, 0.5f, 0.5f, 1),
         {{Color4B(0, 0, 0, 255), 16, 16, 32, 32, &kErase}},
         shown,
         {{grey, 0, 0, 64, 16, nullptr},
          {grey, 0, 48, 64, 16, nullptr},
          {grey, 0, 16, 16, 32, nullptr},
          {grey, 48, 16, 16, 32, nullptr}}},
        {"glow_added",
         bare,
         {{Color4B(255, 160, 60, 153), 8, 8, 32, 32, &BlendFunc::ADDITIVE},
          {Color4B(60, 120, 255, 153), 24, 24, 32, 32, &BlendFunc::ADDITIVE}},
         BlendFunc::ADDITIVE,
         {{Color4B(255, 160, 60, 153), 8, 8, 32, 32, &BlendFunc::ADDITIVE},
          {Color4B(60, 120, 255, 153), 24, 24, 32, 32, &BlendFunc::ADDITIVE}}},
        // Darkness lit by a light: the sum multiplies what is under it.
        {"glow_multiplied",
         Color4F(64 / 255.0f, 64 / 255.0f, 89 / 255.0f, 1),
         {{Color4B(150, 140, 100, 255), 16, 0, 16, 64, &kOneOne}},
         kMultiply,
         {{Color4B(64, 64, 89, 255), 0, 0, 16, 64, &kMultiply},
          {Color4B(214, 204, 189, 255), 16, 0, 16, 64, &kMultiply},
          {Color4B(64, 64, 89, 255), 32, 0, 32, 64, &kMultiply}}},
    };
    const auto rects = [](const std::vector<Rect4>& list) {
        Node* n = Node::create();
        for (const Rect4& r : list) {
            LayerColor* layer = LayerColor::create(r.colour, r.w, r.h);
            layer->setPosition(r.x, r.y);
            if (r.blend)
                layer->setBlendFunc(*r.blend);
            n->addChild(layer);
        }
        return n;
    };
    const auto overBands = [&](Node* shownNode) {
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(Color4B(40, 120, 200, 255)));
        LayerColor* band = LayerColor::create(Color4B(220, 220, 60, 255), kView, kView / 2);
        band->setPosition(0, kView / 2);
        s->addChild(band);
        shownNode->removeFromParentAndCleanup(false);
        s->addChild(shownNode);
        director->replaceScene(s);
        frame();
        // The colours only: the window's alpha is not shown.
        std::vector<uint8_t> pixels = test::glTestContext().readPixels(0, 0, kView, kView);
        for (std::size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 255;
        return pixels;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> expected = overBands(rects(c.left));
        RenderTexture* canvas = RenderTexture::create(kView, kView);
        ASSERT_NE(canvas, nullptr);
        canvas->retain();
        Node* strokes = rects(c.strokes);
        strokes->retain();
        canvas->beginWithClear(c.clear.r, c.clear.g, c.clear.b, c.clear.a);
        strokes->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        canvas->end();
        canvas->setPosition(kView / 2, kView / 2);
        canvas->getSprite()->setBlendFunc(c.shownWith);
        EXPECT_TRUE(test::framesMatch(std::string("draw-targets/canvas_") + c.name, kView, kView, expected,
                                      overBands(canvas), kSamePicture));
        strokes->release();
        canvas->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Undo: the canvas saved as a PNG, cleared, and the file drawn back in shows as it did.
    test::TempDir dir("mica-canvas-undo");
    FileUtilsLinux::setWritableFolder(dir.path().string() + "/");
    const Case& faded = cases[2];
    RenderTexture* canvas = RenderTexture::create(kView, kView);
    ASSERT_NE(canvas, nullptr);
    canvas->retain();
    canvas->setPosition(kView / 2, kView / 2);
    canvas->beginWithClear(0, 0, 0, 0);
    rects(faded.strokes)->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    canvas->end();
    std::string path;
    ASSERT_TRUE(canvas->saveToFile("undo.png", Image::Format::PNG, true,
                                   [&](RenderTexture*, const std::string& written) { path = written; }));
    const std::vector<uint8_t> saved = overBands(canvas);
    ASSERT_FALSE(path.empty());
    Sprite* loaded = Sprite::create(path);
    ASSERT_NE(loaded, nullptr);
    loaded->setPosition(kView / 2, kView / 2);
    canvas->beginWithClear(0, 0, 0, 0);
    loaded->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    canvas->end();
    EXPECT_TRUE(test::framesMatch("draw-targets/canvas_undone", kView, kView, saved, overBands(canvas), kSamePicture));
    canvas->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    FileUtilsLinux::setWritableFolder("");
}

TEST_F(TargetsFocused, EveryBlendPairLeavesACaptureTheCoverageTheScreenShows)
{
    // One cell of 2 x 2 pixels for each pair GL has, a straight-colour orange brush over a bare and
    // an opaque ground, in a grid's capture and in a transition's snapshot. On screen an opaque
    // ground hides whatever lies under it, whatever is drawn on it; over nothing, an alpha blend
    // hides what lies under it as much as its alpha, and additive light hides nothing.
    const auto cells = [](bool opaqueGround) {
        Node* n = Node::create();
        if (opaqueGround)
            n->addChild(
                LayerColor::create(Color4B(51, 153, 102, 255), kBlendColumns * kBlendCell, kBlendRows * kBlendCell));
        addBlendPairCells(n);
        return n;
    };
    // The capture's pixels, bottom row first.
    const auto throughGrid = [&](bool opaqueGround) {
        NodeGrid* grid = underAStillWave(cells(opaqueGround));
        std::vector<uint8_t> pixels(static_cast<size_t>(kView * kView * 4));
        if (grid->getGrid() == nullptr || grid->getGrid()->getTexture() == nullptr) {
            ADD_FAILURE() << "no grid";
            return pixels;
        }
        GLint bound = 0;
        glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
        GLuint reader = 0;
        glCheck(glGenFramebuffers(1, &reader));
        glCheck(glBindFramebuffer(GL_FRAMEBUFFER, reader));
        glCheck(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                       grid->getGrid()->getTexture()->getName(), 0));
        glCheck(glPixelStorei(GL_PACK_ALIGNMENT, 1));
        glCheck(glReadPixels(0, 0, kView, kView, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()));
        glCheck(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound)));
        glCheck(glDeleteFramebuffers(1, &reader));
        return pixels;
    };
    const auto intoSnapshot = [&](bool opaqueGround) {
        std::vector<uint8_t> pixels(static_cast<size_t>(kView * kView * 4));
        RenderTexture* snapshot = RenderTexture::create(kView, kView);
        if (snapshot == nullptr) {
            ADD_FAILURE() << "no render texture";
            return pixels;
        }
        snapshot->setKind(RenderTexture::Kind::Capture);
        snapshot->beginWithClear(0, 0, 0, 0);
        cells(opaqueGround)->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        snapshot->end();
        Image* image = snapshot->newImage(false);
        if (image == nullptr) {
            ADD_FAILURE() << "no picture";
            return pixels;
        }
        std::copy(image->getData(), image->getData() + std::min<std::size_t>(pixels.size(), image->getDataLen()),
                  pixels.begin());
        image->release();
        return pixels;
    };
    const std::pair<const char*, std::function<std::vector<uint8_t>(bool)>> captures[] = {
        {"grid_effect", throughGrid}, {"transition_snapshot", intoSnapshot}};
    for (const auto& [captureName, capture] : captures) {
        for (const bool opaqueGround : {true, false}) {
            SCOPED_TRACE(std::string(captureName) + (opaqueGround ? " over an opaque ground" : " over nothing"));
            const std::vector<uint8_t> pixels = capture(opaqueGround);
            const std::array<double, 4> under =
                opaqueGround ? std::array<double, 4>{51 / 255.0, 153 / 255.0, 102 / 255.0, 1} : std::array<double, 4>{};
            for (int x = 0; x < kBlendColumns; ++x) {
                for (int y = 0; y < kBlendRows; ++y) {
                    const GLenum source = kBlendSources[x];
                    const GLenum destination = kBlendDestinations[y];
                    const unsigned char* px =
                        &pixels[static_cast<size_t>(((y * kBlendCell) * kView + x * kBlendCell) * 4)];
                    const std::array<double, 4> screenColour = layerAfterBrush(source, destination, kBrushColour, under);
                    std::ostringstream pair;
                    pair << "pair 0x" << std::hex << source << ", 0x" << destination;
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(px[c], screenColour[c] * 255, 4) << pair.str() << " channel " << c;
                    const bool multiplies = source == GL_DST_COLOR
                        || (source == GL_ZERO
                            && (destination == GL_SRC_COLOR || destination == GL_ONE_MINUS_SRC_COLOR));
                    const bool behind = source == GL_ONE_MINUS_DST_ALPHA && destination == GL_ONE;
                    if (opaqueGround)
                        EXPECT_GE(px[3], 251) << pair.str();
                    else if (!multiplies && !behind && destination == GL_ONE)
                        EXPECT_LE(px[3], 4) << pair.str();
                    else if (!multiplies && destination == GL_ONE_MINUS_SRC_ALPHA)
                        EXPECT_NEAR(px[3], 153, 4) << pair.str();
                }
            }
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

TEST_F(TargetsFocused, ADepthOnlyTargetKeepsTheDepthItWasLastClearedTo)
{
    // The depth cleared once, then passes that clear the colour only: a square drawn under the
    // depth test shows in a depth-only target as in a packed one.
    const auto drawnInto = [&](GLuint depthFormat) {
        std::vector<uint8_t> data;
        RenderTexture* target = RenderTexture::create(kView, kView, Texture2D::PixelFormat::RGBA8888, depthFormat);
        EXPECT_NE(target, nullptr);
        if (!target)
            return data;
        target->clearDepth(1);
        if (Image* image = target->newImage(true))
            image->release();
        GL::setDepthTest(true);
        DrawNode* square = DrawNode::create();
        square->drawSolidRect(Vec2(20, 20), Vec2(50, 50), Color4F(1, 0, 0, 1));
        target->beginWithClear(0, 0, 0, 1);
        square->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        target->end();
        if (Image* image = target->newImage(true)) {
            data.assign(image->getData(), image->getData() + image->getDataLen());
            image->release();
        }
        GL::setDepthTest(false);
        PoolManager::getInstance()->getCurrentPool()->clear();
        return data;
    };
    const std::vector<uint8_t> packed = drawnInto(GL_DEPTH24_STENCIL8_OES);
    ASSERT_TRUE(drawsSomething(packed));
    ASSERT_GT(packed[((63 - 35) * kView + 35) * 4], 200);
    const std::pair<const char*, GLuint> formats[] = {{"depth16", GL_DEPTH_COMPONENT16},
                                                      {"depth24", GL_DEPTH_COMPONENT24_OES}};
    for (const auto& [name, format] : formats) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(test::framesMatch(std::string("draw-targets/depth_cleared_once_") + name, kView, kView, packed,
                                      drawnInto(format), kSamePicture));
    }
}

TEST_F(TargetsFocused, AStreakOfATargetsTextureFadesAsAStreakOfTheSamePixels)
{
    // An opaque white target and a plain opaque white texture hold the same pixels: the streak's
    // fading tail fades with either.
    RenderTexture* white = RenderTexture::create(16, 16);
    ASSERT_NE(white, nullptr);
    white->retain();
    white->beginWithClear(1, 1, 1, 1);
    white->end();
    frame();
    std::vector<unsigned char> pixels(16 * 16 * 4, 255);
    auto* image = new Image();
    ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8, true));
    auto* plain = new Texture2D();
    ASSERT_TRUE(plain->initWithImage(image));
    image->release();
    const auto streaked = [&](Texture2D* texture) {
        Scene* s = Scene::create();
        MotionStreak* streak = MotionStreak::create(0.4f, 1, 16, Color3B(255, 140, 20), texture);
        s->addChild(streak);
        director->replaceScene(s);
        for (int i = 0; i < 8; ++i) {
            streak->setPosition(Vec2(4.0f + 7.0f * static_cast<float>(i), 32));
            Clock::advanceSeconds(0.05);
            director->mainLoop();
        }
        // The colours only: the window's alpha is not shown, and the two pairs write it apart.
        std::vector<uint8_t> shown = test::glTestContext().readPixels(0, 0, kView, kView);
        for (std::size_t i = 3; i < shown.size(); i += 4)
            shown[i] = 255;
        return shown;
    };
    const std::vector<uint8_t> ofPlain = streaked(plain);
    ASSERT_TRUE(drawsSomething(ofPlain));
    EXPECT_TRUE(test::framesMatch("draw-targets/streak_of_target", kView, kView, ofPlain,
                                  streaked(white->getSprite()->getTexture()), kSamePicture));
    plain->release();
    white->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

TEST_F(TargetsFocused, AScreenCaptureSavesTheFrameShownWhateverTheCameras)
{
    test::TempDir dir("mica-capture");
    FileUtilsLinux::setWritableFolder(dir.path().string() + "/");
    for (const bool withSecondCamera : {false, true}) {
        SCOPED_TRACE(withSecondCamera ? "a second camera" : "the default camera only");
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(Color4B(255, 0, 0, 255)));
        Sprite* seen = sheetSprite();
        seen->setPosition(32, 32);
        s->addChild(seen);
        if (withSecondCamera) {
            Camera* second = Camera::create();
            second->setCameraFlag(CameraFlag::USER1);
            s->addChild(second);
        }
        director->replaceScene(s);
        frame();
        std::vector<uint8_t> rgba;
        ASSERT_NO_FATAL_FAILURE(takeScreenshot([&] { frame(); }, rgba));
        const std::vector<uint8_t> shown = test::glTestContext().readPixels(0, 0, kView, kView);
        std::vector<uint8_t> topFirst = shown;
        for (size_t i = 3; i < topFirst.size(); i += 4)
            topFirst[i] = 255;
        EXPECT_TRUE(test::framesMatch(std::string("draw-targets/capture") + (withSecondCamera ? "_second_camera" : ""),
                                      kView, kView, topFirst, rgba, kSamePicture));
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    FileUtilsLinux::setWritableFolder("");
}

// A game's own camera over a 3D scene, orthographic (a HUD's) or as the Director's view: a still
// grid effect on what it sees shows what the camera shows without the grid, 3D content included.
TEST_F(TargetsFocused, AGridSeenByAGameCameraAtThe3DProjectionShowsWhatTheCameraShows)
{
    director->setProjection(Director::Projection::_3D);
    director->setDepthTest(true);
    const struct {
        const char* name;
        std::function<Camera*()> make;
    } cameras[] = {
        {"orthographic", [] { return Camera::createOrthographic(kView, kView, -1024, 1024); }},
        {"perspective", [] { return Camera::create(); }},
    };
    for (const auto& camera : cameras) {
        SCOPED_TRACE(camera.name);
        const auto shown = [&](bool throughGrid) {
            Scene* s = Scene::create();
            Camera* own = camera.make();
            own->setCameraFlag(CameraFlag::USER1);
            s->addChild(own);
            Node* content = depthContent(Vec2(kView / 2, kView / 2), true);
            if (throughGrid) {
                NodeGrid* grid = NodeGrid::create();
                grid->addChild(content);
                grid->runAction(Waves3D::create(10, Size(4, 4), 1, 0));
                content = grid;
            }
            s->addChild(content);
            content->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
            director->replaceScene(s);
            frame();
            frame();
            return test::glTestContext().readPixels(0, 0, kView, kView);
        };
        const std::vector<uint8_t> alone = shown(false);
        const std::string name = std::string("draw-targets/grid_game_camera_3d_") + camera.name;
        EXPECT_TRUE(test::framesMatch(name, kView, kView, alone, shown(true), {16, 0.01}));
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    director->setDepthTest(false);
    director->setProjection(Director::Projection::_2D);
}

} // namespace
} // namespace mica
