// Every kind of thing the engine draws, drawn after every other kind: on screen, into a render
// texture and through a transition. A draw must bind all it reads, whatever the one before left
// bound; so each pair drawn in one pass shows what the two show drawn in passes of their own, and
// the sanitizers report nothing. The kinds are one table: a kind added there meets every other.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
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
#include "effects/TMXTiledMap.h"
#include "renderer/CustomCommand.h"
#include "renderer/DrawPrimitives.h"
#include "renderer/Renderer.h"
#include "scene/ClippingNode.h"
#include "scene/DrawNode.h"
#include "scene/MotionStreak.h"
#include "scene/ProgressTimer.h"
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
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "text/FontAtlasCache.h"
#include "text/Label.h"
#include "widgets/VideoFiles.h"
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

enum class Target { Screen, RenderTexture, Transition };

/**
 * Draws each kind (the test's parameter) before every kind in the table. A pair's nodes sit in
 * holders that place the second apart from the first and hide either for the separate passes.
 */
class DrawMatrix : public test::GridTestFixture, public testing::WithParamInterface<size_t> {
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
        test::GridTestFixture::SetUp();
        useWindow(kView, kView);
        Clock::setManual(true);
        director->setNextDeltaTimeZero(true);
        director->mainLoop();
    }
    void TearDown() override
    {
        Clock::setManual(false);
        if (m_target)
            m_target->release();
        m_target = nullptr;
        studio::ArmatureDataManager::destroyInstance();
        Sprite3DCache::getInstance()->removeAllSprite3DData();
        FontAtlasCache::purgeCachedData();
        renderer()->clean();
        test::GridTestFixture::TearDown();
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

    static bool drawsSomething(const std::vector<uint8_t>& frame)
    {
        for (size_t i = 0; i + 3 < frame.size(); i += 4) {
            if (frame[i] > 8 || frame[i + 1] > 8 || frame[i + 2] > 8)
                return true;
        }
        return false;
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

} // namespace
} // namespace mica
