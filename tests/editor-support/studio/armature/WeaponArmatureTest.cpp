// A weapon armature carried on a hand bone (a bone whose display is another armature), with and
// without a physics body of its own, one to three armatures deep, on turned and stretched hands:
// drawn, its pixels lie where its world questions, its bounding box and its body answer, also
// when the game turns or moves it between the update and the draw. Under a scrolled game camera,
// what the bones show reads touches as that camera shows them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ArmatureFixture.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/Bone.h"
#include "core/frame/Director.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsWorld.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/TouchCameras.h"
#include "support/GLTestContext.h"

namespace studio {
namespace {

using mica::Rect;
using mica::Vec2;

/// The box around the pixels of one colour in the frame (rows read top first), y up, or an empty
/// rectangle.
Rect drawnBox(const std::vector<uint8_t>& pixels, int size, int r, int g, int b)
{
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const uint8_t* p = &pixels[static_cast<size_t>(((size - 1 - y) * size + x) * 4)];
            if (std::abs(p[0] - r) > 40 || std::abs(p[1] - g) > 40 || std::abs(p[2] - b) > 40)
                continue;
            minX = std::min(minX, static_cast<float>(x));
            minY = std::min(minY, static_cast<float>(y));
            maxX = std::max(maxX, static_cast<float>(x + 1));
            maxY = std::max(maxY, static_cast<float>(y + 1));
        }
    }
    return maxX < minX ? Rect() : Rect(minX, minY, maxX - minX, maxY - minY);
}

Rect boxAround(const std::vector<Vec2>& points)
{
    float minX = points[0].x, minY = points[0].y, maxX = points[0].x, maxY = points[0].y;
    for (const Vec2& p : points) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

std::string describe(const Rect& r)
{
    return "(" + std::to_string(r.getMinX()) + ", " + std::to_string(r.getMinY()) + ") .. (" + std::to_string(r.getMaxX()) +
        ", " + std::to_string(r.getMaxY()) + ")";
}

// Adds to `armature` a movement of ten frames whose first key frame on `bone` raises `event`.
void addEventMovement(const std::string& armature, const std::string& movement, const std::string& bone,
                      const std::string& event)
{
    MovementData* data = MovementData::create();
    data->name = movement;
    data->duration = 10;
    data->loop = false;
    MovementBoneData* frames = MovementBoneData::create();
    frames->name = bone;
    frames->duration = 10;
    for (const int index : {0, 10}) {
        FrameData* key = FrameData::create();
        key->frameIndex = index;
        key->eventName = index == 0 ? event : "";
        frames->addFrameData(key);
    }
    data->addMovementBoneData(frames);
    ArmatureDataManager::getInstance()->getAnimationData(armature)->addMovement(data);
}

// A small crate at `at` in `scene` whose contacts are reported: where the step meets a hit box.
mica::Node* addCrate(mica::Scene* scene, const Vec2& at)
{
    auto* crate = mica::Node::create();
    mica::PhysicsBody* body = mica::PhysicsBody::createBox(mica::Size(2, 2));
    body->setContactTestBitmask(-1);
    crate->setPhysicsBody(body);
    crate->setPosition(at);
    scene->addChild(crate);
    return crate;
}

void expectBoxNear(const Rect& actual, const Rect& expected, float tolerance, const std::string& what)
{
    const bool near = std::fabs(actual.getMinX() - expected.getMinX()) <= tolerance &&
        std::fabs(actual.getMinY() - expected.getMinY()) <= tolerance &&
        std::fabs(actual.getMaxX() - expected.getMaxX()) <= tolerance &&
        std::fabs(actual.getMaxY() - expected.getMaxY()) <= tolerance;
    EXPECT_TRUE(near) << what << ": " << describe(actual) << ", expected " << describe(expected);
}

// The green skin of the innermost weapon: its bone's place and turn in its own armature's space.
struct SkinPlace {
    Vec2 at;
    float turn; // radians, counter-clockwise
};

// How a character's hand bone holds what it shows.
struct Hand {
    const char* name;
    float turn; // radians
    float scaleX;
    float scaleY;
};

class WeaponArmatureTest : public test::ArmatureFixture {
protected:
    void SetUp() override
    {
        ArmatureFixture::SetUp();
        physicsScene = mica::Scene::createWithPhysics();
        physicsScene->retain();
        physicsScene->getPhysicsWorld()->setAutoStep(false);
        physicsScene->getPhysicsWorld()->setGravity(Vec2::ZERO);
        addArmature("sword", {{"grip", "", 10, 4, 1.2f, {"green.png"}}});
        addArmature("gem", {{"facet", "", 8, 5, 0.9f, {"green.png"}}});
        addArmature("blade", {{"edge", "", 6, -3, -0.5f, {"gem@"}}});
        addArmature("hilt", {{"tang", "", -4, 3, 0.4f, {"blade@"}}});
    }
    void TearDown() override
    {
        physicsScene->release();
        ArmatureFixture::TearDown();
    }

    void frame(std::initializer_list<Armature*> holders)
    {
        for (Armature* holder : holders)
            holder->update(1 / 60.0f);
        physicsScene->getPhysicsWorld()->step(1 / 60.0f);
    }

    std::vector<uint8_t> drawn()
    {
        clearFrame();
        renderNode(physicsScene);
        return mica::test::glTestContext().readPixels(0, 0, kViewSize, kViewSize);
    }

    /// Where the weapon answers its skin is, its bounding box and its body lie, against where its
    /// pixels are drawn. `holder` is the armature the weapon's bounding box is in (none when the
    /// weapon is in the scene's tree).
    void expectAnswersWhereDrawn(Armature* weapon, const SkinPlace& skin, const mica::Node* boxSpace, const std::string& what)
    {
        SCOPED_TRACE(what);
        const Rect pixels = drawnBox(drawn(), kViewSize, 0, 255, 0);
        ASSERT_GT(pixels.size.width, 0) << "nothing drawn";
        ASSERT_TRUE(pixels.getMinX() > 0 && pixels.getMinY() > 0 && pixels.getMaxX() < kViewSize && pixels.getMaxY() < kViewSize)
            << "drawn at the frame's edge: " << describe(pixels);

        // The skin's corners in the weapon's own space, from its data, asked into the world.
        std::vector<Vec2> corners;
        const float c = std::cos(skin.turn), s = std::sin(skin.turn);
        for (const Vec2 corner : {Vec2(-4, -4), Vec2(4, -4), Vec2(4, 4), Vec2(-4, 4)})
            corners.push_back(weapon->convertToWorldSpace(skin.at + Vec2(corner.x * c - corner.y * s, corner.x * s + corner.y * c)));
        expectBoxNear(pixels, boxAround(corners), 1.5f, "the skin asked through the weapon's node space");

        // Its world transform says the same as its node space.
        const mica::Mat4 world = weapon->getNodeToWorldTransform();
        mica::Vec3 origin;
        world.transformVector(skin.at.x, skin.at.y, 0, 1, &origin);
        const Vec2 centre((pixels.getMinX() + pixels.getMaxX()) / 2, (pixels.getMinY() + pixels.getMaxY()) / 2);
        EXPECT_NEAR(origin.x, centre.x, 1.5f) << "the skin's centre by the world transform";
        EXPECT_NEAR(origin.y, centre.y, 1.5f) << "the skin's centre by the world transform";

        // The bounding box, in the space it is given in, holds the drawn skin: upright there, so
        // compared where that space is upright on the screen.
        const mica::Mat4 boxToWorld = boxSpace ? boxSpace->getNodeToWorldTransform() : mica::Mat4::IDENTITY;
        if (boxToWorld.m[1] == 0 && boxToWorld.m[4] == 0) {
            const Rect box = weapon->getBoundingBox();
            std::vector<Vec2> boxCorners;
            for (const Vec2 p : {Vec2(box.getMinX(), box.getMinY()), Vec2(box.getMaxX(), box.getMinY()),
                                 Vec2(box.getMaxX(), box.getMaxY()), Vec2(box.getMinX(), box.getMaxY())})
                boxCorners.push_back(boxSpace ? boxSpace->convertToWorldSpace(p) : p);
            expectBoxNear(boxAround(boxCorners), pixels, 1.5f, "the bounding box");
        }

        mica::PhysicsBody* body = weapon->getPhysicsBody();
        if (body == nullptr)
            return;
        // The body sits on the drawn centre of the weapon's own box, turned as the weapon is drawn,
        // and its hit box is that box as drawn.
        EXPECT_EQ(body->getWorld(), physicsScene->getPhysicsWorld());
        const mica::Size size = weapon->getContentSize();
        const Vec2 offset = weapon->getOffsetPoints();
        std::vector<Vec2> ownBox;
        for (const Vec2 p : {Vec2(0, 0), Vec2(size.width, 0), Vec2(size.width, size.height), Vec2(0, size.height)})
            ownBox.push_back(weapon->convertToWorldSpace(p - offset));
        const Vec2 boxCentre = (ownBox[0] + ownBox[2]) * 0.5f;
        EXPECT_NEAR(body->getPosition().x, boxCentre.x, 1e-2) << "the body";
        EXPECT_NEAR(body->getPosition().y, boxCentre.y, 1e-2) << "the body";
        // The hit box: the shape's corners as the world has them.
        ASSERT_EQ(body->getShapes().size(), 1);
        auto* shape = dynamic_cast<mica::PhysicsShapePolygon*>(body->getShapes().front());
        ASSERT_NE(shape, nullptr);
        std::vector<Vec2> hitBox(static_cast<size_t>(shape->getPointsCount()));
        shape->getPoints(hitBox.data());
        for (Vec2& corner : hitBox)
            corner = body->local2World(corner);
        // A box turned inside a stretched hand is drawn sheared, which no body shape is: there its
        // hit box is the drawn box's turn and stretch, on its centre.
        const Vec2 axisX(world.m[0], world.m[1]);
        const Vec2 axisY(world.m[4], world.m[5]);
        if (std::fabs(axisX.dot(axisY)) > 1e-3f * axisX.length() * axisY.length())
            return;
        for (const Vec2& corner : hitBox) {
            float nearest = 1e9f;
            for (const Vec2& own : ownBox)
                nearest = std::min(nearest, corner.distance(own));
            EXPECT_LT(nearest, 0.05f) << "hit box corner (" << corner.x << ", " << corner.y << ")";
        }
        // The drawn skin lies inside the hit box.
        const Rect hit = boxAround(hitBox);
        EXPECT_TRUE(hit.getMinX() <= pixels.getMinX() + 1 && hit.getMinY() <= pixels.getMinY() + 1 &&
                    hit.getMaxX() >= pixels.getMaxX() - 1 && hit.getMaxY() >= pixels.getMaxY() - 1)
            << "hit box " << describe(hit) << " around the pixels " << describe(pixels);
    }

    /// A character in the scene at `at` whose one bone, "hand", is turned and stretched as `hand`
    /// says; each call registers its own data.
    Armature* addHolder(const Hand& hand, Vec2 at)
    {
        const std::string name = "holder" + std::to_string(holders++);
        addArmature(name, {{"hand", "", 12, 8, hand.turn, {}, 0, hand.scaleX, hand.scaleY}});
        Armature* holder = Armature::create(name);
        holder->setPosition(at);
        physicsScene->addChild(holder);
        return holder;
    }

    mica::Scene* physicsScene{nullptr};
    int holders{0};
};
const Hand kHands[] = {
    {"a plain hand", 0, 1, 1},
    {"a turned hand", 0.6f, 1, 1},
    {"a turned, stretched hand", -0.5f, 1.4f, 0.8f},
};

// One deep: a sword on the hand, with and without a hit box, on every hand; then dropped into the
// world, picked up again and handed to a second character.
TEST_F(WeaponArmatureTest, ASwordOnAHandAnswersWhereItIsDrawn)
{
    const SkinPlace grip{Vec2(10, 4), 1.2f};
    for (const Hand& h : kHands) {
        for (const bool withBody : {false, true}) {
            SCOPED_TRACE(std::string(h.name) + (withBody ? ", with a hit box" : ", without a body"));
            Armature* holder = addHolder(h, Vec2(14, 12));
            Armature* sword = Armature::create("sword");
            if (withBody)
                sword->setPhysicsBody(mica::PhysicsBody::createBox(sword->getContentSize()));
            Bone* hand = holder->getBone("hand");
            hand->addDisplay(sword, 0);
            hand->changeDisplayWithIndex(0, true);
            frame({holder});
            expectAnswersWhereDrawn(sword, grip, holder, "on the hand");

            // Dropped into the world: drawn by the scene where the game put it.
            sword->setPosition(30, 30);
            physicsScene->addChild(sword);
            hand->changeDisplayWithIndex(-1, true);
            frame({holder, sword});
            expectAnswersWhereDrawn(sword, grip, sword->getParent(), "dropped");

            // Picked up again, then handed to another character.
            sword->removeFromParent();
            sword->setPosition(0, 0);
            hand->addDisplay(sword, 0);
            hand->changeDisplayWithIndex(0, true);
            frame({holder});
            expectAnswersWhereDrawn(sword, grip, holder, "picked up again");

            Armature* other = addHolder(h, Vec2(8, 20));
            hand->changeDisplayWithIndex(-1, true);
            Bone* otherHand = other->getBone("hand");
            otherHand->addDisplay(sword, 0);
            otherHand->changeDisplayWithIndex(0, true);
            frame({holder, other});
            expectAnswersWhereDrawn(sword, grip, other, "handed to another");
            physicsScene->removeAllChildren();
        }
    }
}

// Two deep: a gem on a blade on the hand, the hit box on the gem, on the blade or on both.
TEST_F(WeaponArmatureTest, AGemOnABladeOnAHandAnswersWhereItIsDrawn)
{
    const SkinPlace facet{Vec2(8, 5), 0.9f};
    for (const Hand& h : kHands) {
        for (const int bodies : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(h.name) + ", bodies " + ((bodies & 1) ? "gem " : "") + ((bodies & 2) ? "blade" : ""));
            Armature* holder = addHolder(h, Vec2(10, 10));
            Armature* blade = Armature::create("blade");
            Armature* gem = blade->getBone("edge")->getChildArmature();
            ASSERT_NE(gem, nullptr);
            // Hit boxes report contacts and push nothing: the gem's lies inside the blade's.
            const auto hitBox = [](Armature* armature) {
                mica::PhysicsBody* body = mica::PhysicsBody::createBox(armature->getContentSize());
                body->setCollisionBitmask(0);
                armature->setPhysicsBody(body);
            };
            if (bodies & 1)
                hitBox(gem);
            if (bodies & 2)
                hitBox(blade);
            Bone* hand = holder->getBone("hand");
            hand->addDisplay(blade, 0);
            hand->changeDisplayWithIndex(0, true);
            frame({holder});
            expectAnswersWhereDrawn(gem, facet, holder, "on the blade on the hand");
            if (bodies == 2) {
                // The blade's own box is the gem's skin: its body is on it too. (A body on the gem
                // centres the gem on its bone after the blade has measured its box.)
                const Vec2 atGem = gem->convertToWorldSpace(facet.at);
                EXPECT_NEAR(blade->getPhysicsBody()->getPosition().x, atGem.x, 1.5f);
                EXPECT_NEAR(blade->getPhysicsBody()->getPosition().y, atGem.y, 1.5f);
            }
            if (mica::PhysicsBody* body = blade->getPhysicsBody()) {
                const Vec2 centre = blade->convertToWorldSpace(Vec2(blade->getContentSize().width / 2, blade->getContentSize().height / 2) - blade->getOffsetPoints());
                EXPECT_NEAR(body->getPosition().x, centre.x, 1e-2);
                EXPECT_NEAR(body->getPosition().y, centre.y, 1e-2);
            }

            // The blade dropped into the world and picked up again.
            blade->setPosition(24, 26);
            physicsScene->addChild(blade);
            hand->changeDisplayWithIndex(-1, true);
            frame({holder, blade});
            expectAnswersWhereDrawn(gem, facet, blade, "dropped");
            blade->removeFromParent();
            blade->setPosition(0, 0);
            hand->addDisplay(blade, 0);
            hand->changeDisplayWithIndex(0, true);
            frame({holder});
            expectAnswersWhereDrawn(gem, facet, holder, "picked up again");
            physicsScene->removeAllChildren();
        }
    }
}

// The game turns the weapon every frame after the update, or hands it to another bone between the
// update and the draw: it is drawn where it answers in that frame, one to three armatures deep.
TEST_F(WeaponArmatureTest, AWeaponTurnedOrMovedAfterTheUpdateIsDrawnWhereItAnswers)
{
    const SkinPlace grip{Vec2(10, 4), 1.2f};
    const SkinPlace facet{Vec2(8, 5), 0.9f};
    struct Depth {
        const char* name;
        const char* carried; // the armature the hand shows
        const SkinPlace* skin;
    };
    const Depth depths[] = {{"one deep", "sword", &grip}, {"two deep", "blade", &facet}, {"three deep", "hilt", &facet}};
    // The armature the drawn skin is in: the carried one, or the innermost below it.
    const auto innermost = [](Armature* carried) {
        Armature* a = carried;
        while (Bone* b = a->getBone(a->getName() == "hilt" ? "tang" : "edge")) {
            Armature* inner = b->getChildArmature();
            if (inner == nullptr)
                break;
            a = inner;
        }
        return a;
    };
    for (const Depth& d : depths) {
        for (const Hand& h : kHands) {
            SCOPED_TRACE(std::string(d.name) + ", " + h.name);
            Armature* holder = addHolder(h, Vec2(22, 24));
            Armature* carried = Armature::create(d.carried);
            Armature* skinArmature = innermost(carried);
            Bone* hand = holder->getBone("hand");
            hand->addDisplay(carried, 0);
            hand->changeDisplayWithIndex(0, true);
            frame({holder});
            {
                // A hit box on the innermost armature, settled: on it at every depth.
                mica::PhysicsBody* body = mica::PhysicsBody::createBox(skinArmature->getContentSize());
                body->setCollisionBitmask(0);
                skinArmature->setPhysicsBody(body);
                frame({holder});
                expectAnswersWhereDrawn(skinArmature, *d.skin, holder, "with a hit box");
                skinArmature->setPhysicsBody(nullptr);
            }
            // Where the skin lies in the carried armature's own space: turning or moving that
            // armature as a whole leaves it there.
            const Vec2 inCarried = carried->convertToNodeSpace(skinArmature->convertToWorldSpace(d.skin->at));
            const auto expectOnCarried = [&](const std::string& what) {
                const Vec2 answered = skinArmature->convertToWorldSpace(d.skin->at);
                const Vec2 placed = carried->convertToWorldSpace(inCarried);
                EXPECT_TRUE(answered.distance(placed) < 0.01f)
                    << what << ": (" << answered.x << ", " << answered.y << "), the carried armature puts it at (" << placed.x
                    << ", " << placed.y << ")";
            };
            for (int i = 1; i <= 3; ++i) {
                frame({holder});
                carried->setRotation(25.0f * i);
                // Asked before the draw: the same answer as after it, where the pixels are.
                expectOnCarried("turned, asked before the draw");
                const Vec2 answered = skinArmature->convertToWorldSpace(d.skin->at);
                expectAnswersWhereDrawn(skinArmature, *d.skin, holder, "turned after the update, frame " + std::to_string(i));
                EXPECT_TRUE(answered.distance(skinArmature->convertToWorldSpace(d.skin->at)) < 0.01f) << "asked before the draw";
            }

            // Handed to another character between the update and the draw.
            Armature* other = addHolder(h, Vec2(18, 30));
            frame({holder, other});
            hand->changeDisplayWithIndex(-1, true);
            Bone* otherHand = other->getBone("hand");
            otherHand->addDisplay(carried, 0);
            otherHand->changeDisplayWithIndex(0, true);
            expectOnCarried("handed over, asked before the draw");
            const Vec2 answered = skinArmature->convertToWorldSpace(d.skin->at);
            expectAnswersWhereDrawn(skinArmature, *d.skin, other, "handed over after the update");
            EXPECT_TRUE(answered.distance(skinArmature->convertToWorldSpace(d.skin->at)) < 0.01f) << "asked before the draw";
            physicsScene->removeAllChildren();
        }
    }
}

// A weapon with hit boxes that the game turns or moves after the update, every frame: before the
// draw its bodies lie where it is then drawn and a point query there finds them, one to three deep,
// whatever the game turns (the weapon, the armature inside it, the character).
TEST_F(WeaponArmatureTest, HitBoxesOnAWeaponMovedAfterTheUpdateAreWhereItIsDrawn)
{
    const SkinPlace grip{Vec2(10, 4), 1.2f};
    const SkinPlace facet{Vec2(8, 5), 0.9f};
    struct Depth {
        const char* name;
        const char* carried;
        const SkinPlace* skin;
    };
    const Depth depths[] = {{"one deep", "sword", &grip}, {"two deep", "blade", &facet}, {"three deep", "hilt", &facet}};
    struct Move {
        const char* name;
        void (*apply)(Armature* holder, Armature* carried, Armature* inside, int frame);
    };
    // Swings of a frame each, wide enough that the skin leaves where the world's step left its
    // hit box.
    const Move moves[] = {
        {"the weapon turned", [](Armature*, Armature* carried, Armature*, int i) { carried->setRotation(100.0f * i); }},
        {"the weapon moved and turned",
         [](Armature*, Armature* carried, Armature*, int i) {
             carried->setPosition(-6.0f * i, -3.0f * i);
             carried->setRotation(-60.0f * i);
         }},
        {"the armature inside the weapon turned",
         [](Armature*, Armature*, Armature* inside, int i) { inside->setRotation(-90.0f * i); }},
        {"the character turned", [](Armature* holder, Armature*, Armature*, int i) { holder->setRotation(50.0f * i); }},
    };
    for (const Depth& d : depths) {
        for (const Move& m : moves) {
            SCOPED_TRACE(std::string(d.name) + ", " + m.name);
            Armature* holder = addHolder(kHands[1], Vec2(30, 26));
            Armature* carried = Armature::create(d.carried);
            // The armature a bone of the carried one shows, else the carried one; and the innermost.
            Bone* held = carried->getBone(d.carried == std::string("hilt") ? "tang" : "edge");
            Armature* inside = held && held->getChildArmature() ? held->getChildArmature() : carried;
            Armature* skinArmature = inside;
            while (Bone* b = skinArmature->getBone("edge")) {
                if (b->getChildArmature() == nullptr)
                    break;
                skinArmature = b->getChildArmature();
            }
            Bone* hand = holder->getBone("hand");
            hand->addDisplay(carried, 0);
            hand->changeDisplayWithIndex(0, true);
            std::vector<Armature*> withBodies{skinArmature};
            if (carried != skinArmature)
                withBodies.push_back(carried);
            for (Armature* a : withBodies) {
                mica::PhysicsBody* body = mica::PhysicsBody::createBox(a->getContentSize());
                body->setCollisionBitmask(0);
                a->setPhysicsBody(body);
            }
            frame({holder});
            for (int i = 1; i <= 3; ++i) {
                frame({holder});
                m.apply(holder, carried, inside, i);
                const std::string when = "frame " + std::to_string(i);
                // Asked before the draw, as the game's own code would.
                for (Armature* a : withBodies) {
                    mica::PhysicsBody* body = a->getPhysicsBody();
                    const Vec2 centre = a->convertToWorldSpace(Vec2(a->getContentSize().width / 2, a->getContentSize().height / 2) -
                                                               a->getOffsetPoints());
                    EXPECT_NEAR(body->getPosition().x, centre.x, 1e-2) << when;
                    EXPECT_NEAR(body->getPosition().y, centre.y, 1e-2) << when;
                    const mica::Mat4 world = a->getNodeToWorldTransform();
                    const float turn = -std::atan2(world.m[1], world.m[0]) * 57.29578f;
                    EXPECT_NEAR(std::remainder(body->getRotation() - turn, 360.0f), 0, 0.05f) << when;
                }
                // A point, a small rectangle and a short ray on the skin find its hit box.
                const Vec2 skinCentre = skinArmature->convertToWorldSpace(d.skin->at);
                mica::PhysicsWorld* world = physicsScene->getPhysicsWorld();
                const mica::PhysicsBody* hitBox = skinArmature->getPhysicsBody();
                const auto found = world->getShapes(skinCentre);
                EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](mica::PhysicsShape* shape) { return shape->getBody() == hitBox; }))
                    << when << ": a point query";
                bool inRect = false, onRay = false;
                world->queryRect(
                    [&](mica::PhysicsWorld&, mica::PhysicsShape& shape, void*) {
                        inRect = inRect || shape.getBody() == hitBox;
                        return true;
                    },
                    Rect(skinCentre.x - 0.5f, skinCentre.y - 0.5f, 1, 1), nullptr);
                world->rayCast(
                    [&](mica::PhysicsWorld&, const mica::PhysicsRayCastInfo& info, void*) {
                        onRay = onRay || info.shape->getBody() == hitBox;
                        return true;
                    },
                    skinCentre - Vec2(1, 0), skinCentre + Vec2(1, 0), nullptr);
                EXPECT_TRUE(inRect) << when << ": a rectangle query";
                EXPECT_TRUE(onRay) << when << ": a ray";
                expectAnswersWhereDrawn(skinArmature, *d.skin, holder, when);
            }
            physicsScene->removeAllChildren();
        }
    }
}

// The game hands the weapon from the right hand to the left within one frame, by each road a game
// takes and from each place its code runs in a frame: that frame it is drawn, answers and is hit
// on the left hand, one to three deep. Hung under the other bone as a child, it is not drawn.
TEST_F(WeaponArmatureTest, AWeaponHandedToTheOtherHandInOneFrameIsDrawnThere)
{
    const SkinPlace grip{Vec2(10, 4), 1.2f};
    const SkinPlace facet{Vec2(8, 5), 0.9f};
    struct Depth {
        const char* name;
        const char* carried;
        const char* bone; // the carried armature's first bone
        const SkinPlace* skin;
    };
    const Depth depths[] = {{"one deep", "sword", "grip", &grip}, {"two deep", "blade", "edge", &facet},
                            {"three deep", "hilt", "tang", &facet}};
    struct Road {
        const char* name;
        void (*handOver)(Bone* right, Bone* left, Armature* weapon);
        bool drawn;
    };
    const Road roads[] = {
        {"emptied from the right, then shown by the left",
         [](Bone* right, Bone* left, Armature* weapon) {
             right->changeDisplayWithIndex(-1, true);
             left->addDisplay(weapon, 0);
             left->changeDisplayWithIndex(0, true);
         },
         true},
        {"shown by the left, then emptied from the right",
         [](Bone* right, Bone* left, Armature* weapon) {
             left->addDisplay(weapon, 0);
             left->changeDisplayWithIndex(0, true);
             right->changeDisplayWithIndex(-1, true);
         },
         true},
        {"added to the left, emptied from the right, then shown by the left",
         [](Bone* right, Bone* left, Armature* weapon) {
             left->addDisplay(weapon, 0);
             right->changeDisplayWithIndex(-1, true);
             left->changeDisplayWithIndex(0, true);
         },
         true},
        {"shown by the left by name, then emptied from the right",
         [](Bone* right, Bone* left, Armature* weapon) {
             left->addDisplay(weapon, 0);
             left->changeDisplayWithName(weapon->getName(), true);
             right->changeDisplayWithIndex(-1, true);
         },
         true},
        {"held by the game, its entry removed from the right, then shown by the left",
         [](Bone* right, Bone* left, Armature* weapon) {
             weapon->retain();
             right->removeDisplay(0);
             left->addDisplay(weapon, 0);
             left->changeDisplayWithIndex(0, true);
             weapon->release();
         },
         true},
        {"held by the game, taken out of its parent and hung under the left bone",
         [](Bone*, Bone* left, Armature* weapon) {
             weapon->retain();
             weapon->removeFromParent();
             left->addChild(weapon);
             weapon->release();
         },
         false},
    };
    enum class When { BeforeTheUpdate, AfterTheUpdate, InTheCharactersFrameEvent, InTheWeaponsFrameEvent };
    const std::pair<When, const char*> whens[] = {
        {When::BeforeTheUpdate, "before the update"},
        {When::AfterTheUpdate, "after the update"},
        {When::InTheCharactersFrameEvent, "in the character's frame event"},
        {When::InTheWeaponsFrameEvent, "in the weapon's own frame event"},
    };
    // A movement "swing" whose first key frame on `bone` hands the weapon over.
    const auto addSwing = [](const std::string& armature, const std::string& bone) {
        addEventMovement(armature, "swing", bone, "hand over");
    };
    // The character's event comes from a bone that shows nothing: its key frames switch no hand.
    addArmature("twoHands", {{"body", "", 0, 0, 0, {}}, {"right", "", 14, 6, 0.5f, {}}, {"left", "", -10, 12, -0.7f, {}}});
    addSwing("twoHands", "body");
    for (const Depth& d : depths)
        addSwing(d.carried, d.bone);

    for (const Depth& d : depths) {
        for (const Road& road : roads) {
            for (const auto& [when, whenName] : whens) {
                SCOPED_TRACE(std::string(d.name) + ", " + road.name + ", " + whenName);
                Armature* holder = Armature::create("twoHands");
                holder->setPosition(24, 22);
                physicsScene->addChild(holder);
                Bone* right = holder->getBone("right");
                Bone* left = holder->getBone("left");
                Armature* weapon = Armature::create(d.carried);
                Armature* skinArmature = weapon;
                for (Bone* b = weapon->getBone(d.bone); b && b->getChildArmature();) {
                    skinArmature = b->getChildArmature();
                    b = skinArmature->getBone("edge");
                }
                mica::PhysicsBody* body = mica::PhysicsBody::createBox(skinArmature->getContentSize());
                body->setCollisionBitmask(0);
                skinArmature->setPhysicsBody(body);
                right->addDisplay(weapon, 0);
                right->changeDisplayWithIndex(0, true);
                frame({holder});
                frame({holder});

                int handedOver = 0;
                const auto handOver = [&] {
                    if (handedOver++ == 0)
                        road.handOver(right, left, weapon);
                };
                Armature* raising = when == When::InTheCharactersFrameEvent ? holder
                                    : when == When::InTheWeaponsFrameEvent  ? weapon
                                                                             : nullptr;
                if (raising) {
                    raising->getAnimation()->setFrameEventCallFunc([&](Bone*, const std::string&, int, int) { handOver(); });
                    raising->getAnimation()->play("swing");
                }
                if (when == When::BeforeTheUpdate)
                    handOver();
                frame({holder});
                if (when == When::AfterTheUpdate)
                    handOver();
                ASSERT_EQ(handedOver, 1) << "handed over once";
                if (!road.drawn) {
                    EXPECT_EQ(drawnBox(drawn(), kViewSize, 0, 255, 0).size.width, 0) << "drawn";
                } else {
                    expectAnswersWhereDrawn(skinArmature, *d.skin, holder, "the frame it is handed over");
                    EXPECT_TRUE(physicsScene->getPhysicsWorld()->getShape(skinArmature->convertToWorldSpace(d.skin->at)) != nullptr)
                        << "a point query on the skin";
                    frame({holder});
                    expectAnswersWhereDrawn(skinArmature, *d.skin, holder, "the next frame");
                }
                if (raising)
                    raising->getAnimation()->setFrameEventCallFunc(nullptr);
                weapon->retain();
                physicsScene->removeAllChildren();
                weapon->release();
            }
        }
    }
}

// Under a scrolled game camera, a sprite on the hand, a weapon on it and a sprite on the weapon's
// bone read a touch as the camera that draws the character shows it.
TEST_F(WeaponArmatureTest, WhatBonesShowReadsTouchesThroughTheirArmaturesCamera)
{
    mica::Camera* camera = mica::Camera::createOrthographic(kViewSize, kViewSize, -1024, 1024);
    camera->setCameraFlag(mica::CameraFlag::USER1);
    camera->setPosition(-40, 25);
    physicsScene->addChild(camera);
    camera->setScene(physicsScene);
    const auto viewPointOf = [camera](const Vec2& world) {
        mica::Vec4 clip(world.x, world.y, 0, 1);
        camera->getViewProjectionMatrix().transformVector(&clip);
        return Vec2((clip.x / clip.w + 1) / 2 * kViewSize, kViewSize - (clip.y / clip.w + 1) / 2 * kViewSize);
    };
    const auto expectReadThroughCamera = [&](mica::Node* shown, const std::string& what) {
        SCOPED_TRACE(what);
        const Vec2 world = shown->convertToWorldSpace(Vec2(2, 3));
        const Vec2 viewPoint = viewPointOf(world);
        const Vec2 read = mica::touch_cameras::locationFor(shown, viewPoint);
        EXPECT_NEAR(read.x, world.x, 0.5f);
        EXPECT_NEAR(read.y, world.y, 0.5f);
        const mica::Camera* hit = nullptr;
        EXPECT_TRUE(mica::touch_cameras::hitThroughCameras(
            shown, viewPoint, [](const mica::Camera*, const Vec2&) { return true; }, &hit));
        EXPECT_EQ(hit, camera);
    };

    Armature* holder = addHolder(kHands[1], Vec2(14, 12));
    Bone* hand = holder->getBone("hand");
    mica::Sprite* shield = mica::Sprite::createWithSpriteFrameName("white.png");
    hand->addDisplay(shield, 0);
    hand->changeDisplayWithIndex(0, true);
    holder->setCameraMask(static_cast<unsigned short>(mica::CameraFlag::USER1));
    frame({holder});
    expectReadThroughCamera(shield, "a sprite on the hand");

    Armature* blade = Armature::create("blade");
    hand->addDisplay(blade, 1);
    hand->changeDisplayWithIndex(1, true);
    mica::Sprite* charm = mica::Sprite::createWithSpriteFrameName("red.png");
    Bone* edge = blade->getBone("edge");
    edge->addDisplay(charm, 1);
    edge->changeDisplayWithIndex(1, true);
    frame({holder});
    expectReadThroughCamera(blade, "a weapon on the hand");
    expectReadThroughCamera(charm, "a sprite on the weapon's bone");
    camera->setScene(nullptr);
}

// A gun aimed after the update: a muzzle node or the skin on the innermost weapon's bone and the
// weapon's bounding box, asked in that update (before the draw, or with the character hidden),
// are where the weapon is drawn.
TEST_F(WeaponArmatureTest, WhatAWeaponTurnedAfterTheUpdateHoldsAnswersBeforeItIsDrawn)
{
    struct Depth {
        const char* name;
        const char* carried;
        const char* innerBone; // the bone of the innermost armature whose display is asked
    };
    const Depth depths[] = {{"one deep", "sword", "grip"}, {"two deep", "blade", "facet"}, {"three deep", "hilt", "facet"}};
    for (const Depth& d : depths) {
        for (const bool muzzle : {true, false}) {
            for (const bool hidden : {false, true}) {
                SCOPED_TRACE(std::string(d.name) + (muzzle ? ", a muzzle node" : ", its skin") +
                             (hidden ? ", the character hidden" : ", drawn"));
                Armature* holder = addHolder(kHands[1], Vec2(22, 24));
                Armature* carried = Armature::create(d.carried);
                Bone* hand = holder->getBone("hand");
                hand->addDisplay(carried, 0);
                hand->changeDisplayWithIndex(0, true);
                Armature* inner = carried;
                while (inner->getBone(d.innerBone) == nullptr) {
                    Bone* next = inner->getBone(inner->getName() == "hilt" ? "tang" : "edge");
                    ASSERT_NE(next, nullptr);
                    inner = next->getChildArmature();
                    ASSERT_NE(inner, nullptr);
                }
                Bone* bone = inner->getBone(d.innerBone);
                if (muzzle) {
                    bone->addDisplay(mica::Sprite::createWithSpriteFrameName("red.png"), 1);
                    bone->changeDisplayWithIndex(1, true);
                }
                mica::Node* shown = bone->getDisplayRenderNode();
                ASSERT_NE(shown, nullptr);
                frame({holder});
                drawn();
                for (int i = 1; i <= 3; ++i) {
                    SCOPED_TRACE("frame " + std::to_string(i));
                    holder->setVisible(!hidden);
                    frame({holder});
                    carried->setRotation(25.0f * i);
                    const Vec2 asked = shown->convertToWorldSpace(Vec2(4, 4));
                    const Rect boxAsked = carried->getBoundingBox();
                    const Rect shownBoxAsked = shown->getBoundingBox();
                    holder->setVisible(true);
                    const Rect pixels = muzzle ? drawnBox(drawn(), kViewSize, 255, 0, 0) : drawnBox(drawn(), kViewSize, 0, 255, 0);
                    ASSERT_GT(pixels.size.width, 0) << "nothing drawn";
                    EXPECT_NEAR(asked.x, pixels.getMidX(), 1.5f) << "its centre asked before the draw";
                    EXPECT_NEAR(asked.y, pixels.getMidY(), 1.5f) << "its centre asked before the draw";
                    // The box is in the holder's space: the display is all the innermost weapon draws.
                    std::vector<Vec2> corners;
                    for (const Vec2 p : {Vec2(boxAsked.getMinX(), boxAsked.getMinY()), Vec2(boxAsked.getMaxX(), boxAsked.getMinY()),
                                         Vec2(boxAsked.getMaxX(), boxAsked.getMaxY()), Vec2(boxAsked.getMinX(), boxAsked.getMaxY())})
                        corners.push_back(holder->convertToWorldSpace(p));
                    expectBoxNear(boxAround(corners), pixels, 1.5f, "the bounding box asked before the draw");
                    // So is the display's own box, in the same space as any display's.
                    corners.clear();
                    for (const Vec2 p : {Vec2(shownBoxAsked.getMinX(), shownBoxAsked.getMinY()), Vec2(shownBoxAsked.getMaxX(), shownBoxAsked.getMinY()),
                                         Vec2(shownBoxAsked.getMaxX(), shownBoxAsked.getMaxY()), Vec2(shownBoxAsked.getMinX(), shownBoxAsked.getMaxY())})
                        corners.push_back(holder->convertToWorldSpace(p));
                    expectBoxNear(boxAround(corners), pixels, 1.5f, "the display's bounding box asked before the draw");
                }
                physicsScene->removeAllChildren();
            }
        }
    }
}


// A colliding hit box on a sword swung after the update: a crate lying where the blade is drawn is
// met there and pushed, the blade staying where it is drawn; what the game does to the character
// from that contact's callback (the world locked) leaves the hit box in the world it is drawn in,
// found where it is drawn.
TEST_F(WeaponArmatureTest, ACrateOnTheDrawnBladeIsMetThereWhateverTheCallbackDoes)
{
    const SkinPlace grip{Vec2(10, 4), 1.2f};
    struct Inside {
        const char* name;
        void (*apply)(mica::Scene* scene, mica::Scene* other, Armature* holder, Armature* second, Armature* sword);
    };
    const Inside insides[] = {
        {"nothing", [](mica::Scene*, mica::Scene*, Armature*, Armature*, Armature*) {}},
        {"the character taken out of the scene",
         [](mica::Scene*, mica::Scene*, Armature* holder, Armature*, Armature*) { holder->removeFromParent(); }},
        {"the character moved to another scene",
         [](mica::Scene*, mica::Scene* other, Armature* holder, Armature*, Armature*) {
             holder->retain();
             holder->removeFromParent();
             other->addChild(holder);
             holder->release();
         }},
        {"the sword handed to another character",
         [](mica::Scene*, mica::Scene*, Armature* holder, Armature* second, Armature* sword) {
             holder->getBone("hand")->changeDisplayWithIndex(-1, true);
             second->getBone("hand")->addDisplay(sword, 0);
             second->getBone("hand")->changeDisplayWithIndex(0, true);
         }},
    };
    for (const Inside& in : insides) {
        SCOPED_TRACE(in.name);
        mica::Scene* other = mica::Scene::createWithPhysics();
        other->retain();
        other->getPhysicsWorld()->setAutoStep(false);
        Armature* holder = addHolder(kHands[1], Vec2(30, 26));
        Armature* second = addHolder(kHands[0], Vec2(8, 40));
        Armature* sword = Armature::create("sword");
        holder->getBone("hand")->addDisplay(sword, 0);
        holder->getBone("hand")->changeDisplayWithIndex(0, true);
        mica::PhysicsBody* hitBox = mica::PhysicsBody::createBox(sword->getContentSize());
        hitBox->setContactTestBitmask(-1);
        sword->setPhysicsBody(hitBox);
        frame({holder, second});
        frame({holder, second});
        holder->update(1 / 60.0f);
        sword->setRotation(100);
        const Vec2 drawnAt = sword->convertToWorldSpace(grip.at);
        mica::PhysicsBody* crateBody = addCrate(physicsScene, drawnAt)->getPhysicsBody();
        int begins = 0;
        Vec2 point;
        auto* listener = mica::EventListenerPhysicsContact::create();
        listener->onContactBegin = [&](mica::PhysicsContact& contact) {
            if (begins++ == 0) {
                point = contact.getContactData()->points[0];
                in.apply(physicsScene, other, holder, second, sword);
            }
            return true;
        };
        mica::Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        physicsScene->getPhysicsWorld()->step(1 / 60.0f);
        EXPECT_EQ(begins, 1) << "the crate on the drawn blade is met";
        EXPECT_LT(point.distance(drawnAt), 6) << "met at (" << point.x << ", " << point.y << ")";
        EXPECT_GT(crateBody->getVelocity().length(), 0) << "the crate is pushed";
        for (int i = 0; i < 3; ++i) {
            frame({holder, second});
            other->getPhysicsWorld()->step(1 / 60.0f);
        }
        mica::Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
        if (hitBox->getWorld() != nullptr) {
            mica::PhysicsWorld* world = hitBox->getWorld();
            const Vec2 centre = sword->convertToWorldSpace(Vec2(sword->getContentSize().width / 2, sword->getContentSize().height / 2) - sword->getOffsetPoints());
            EXPECT_NEAR(hitBox->getPosition().x, centre.x, 1e-2);
            EXPECT_NEAR(hitBox->getPosition().y, centre.y, 1e-2);
            EXPECT_TRUE(world->getShape(sword->convertToWorldSpace(grip.at)) != nullptr);
        }
        physicsScene->removeAllChildren();
        other->release();
    }
}


// A character walking while the world is paused (speed 0, the animation running on): on resume,
// its sword's hit box moves at the walk's pace of that frame, not with the whole way walked
// during the pause, which would throw what it touches across the level.
TEST_F(WeaponArmatureTest, AWeaponCarriedThroughAPausedWorldResumesAtThePosesPace)
{
    Armature* holder = addHolder(kHands[0], Vec2(30, 26));
    Armature* sword = Armature::create("sword");
    holder->getBone("hand")->addDisplay(sword, 0);
    holder->getBone("hand")->changeDisplayWithIndex(0, true);
    mica::PhysicsBody* hitBox = mica::PhysicsBody::createBox(sword->getContentSize());
    hitBox->setCollisionBitmask(0);
    sword->setPhysicsBody(hitBox);
    mica::PhysicsWorld* world = physicsScene->getPhysicsWorld();
    world->setSubsteps(3);
    // The world as the scene steps it each frame.
    const auto frameAt = [&](float x) {
        holder->setPositionX(x);
        holder->update(1 / 60.0f);
        world->update(1 / 60.0f);
    };
    frameAt(30);
    frameAt(30);
    world->setSpeed(0);
    for (int i = 1; i <= 30; ++i)
        frameAt(30.0f + i);
    world->setSpeed(1);
    frameAt(61);
    EXPECT_NEAR(hitBox->getVelocity().x, 60, 0.5f) << "a point a frame";
    EXPECT_NEAR(hitBox->getVelocity().y, 0, 0.5f);
    EXPECT_NEAR(hitBox->getPosition().x,
                sword->convertToWorldSpace(Vec2(sword->getContentSize().width / 2, sword->getContentSize().height / 2) -
                                           sword->getOffsetPoints())
                    .x,
                1e-2);
}

// Under gravity, what a game does to a posed sword's hit box between frames (made static and back,
// weightless, immovable, pushed, given a speed or an offset) leaves it where it is drawn, found
// there, moving at the pose's pace.
TEST_F(WeaponArmatureTest, WhatTheGameDoesToAPosedHitBoxLeavesItWhereItIsDrawn)
{
    struct Toggle {
        const char* name;
        void (*apply)(mica::PhysicsBody* body);
    };
    const Toggle toggles[] = {
        {"static", [](mica::PhysicsBody* b) { b->setDynamic(false); }},
        {"static and back", [](mica::PhysicsBody* b) { b->setDynamic(false); b->setDynamic(true); }},
        {"no gravity", [](mica::PhysicsBody* b) { b->setGravityEnable(false); }},
        {"infinite mass", [](mica::PhysicsBody* b) { b->setMass(mica::PHYSICS_INFINITY); }},
        {"an impulse", [](mica::PhysicsBody* b) { b->applyImpulse(Vec2(500, 500)); }},
        {"a force", [](mica::PhysicsBody* b) { b->applyForce(Vec2(50000, 0)); }},
        {"a velocity", [](mica::PhysicsBody* b) { b->setVelocity(Vec2(0, 900)); }},
        {"position offset", [](mica::PhysicsBody* b) { b->setPositionOffset(Vec2(3, 0)); }},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.name);
        physicsScene->getPhysicsWorld()->setGravity(Vec2(0, -900));
        Armature* holder = addHolder(kHands[1], Vec2(30, 26));
        Armature* sword = Armature::create("sword");
        holder->getBone("hand")->addDisplay(sword, 0);
        holder->getBone("hand")->changeDisplayWithIndex(0, true);
        mica::PhysicsBody* hitBox = mica::PhysicsBody::createBox(sword->getContentSize());
        sword->setPhysicsBody(hitBox);
        frame({holder});
        frame({holder});
        for (int i = 1; i <= 3; ++i) {
            if (i == 2)
                t.apply(hitBox);
            holder->setPositionX(30.0f + i);
            frame({holder});
            const Vec2 centre = sword->convertToWorldSpace(
                Vec2(sword->getContentSize().width / 2, sword->getContentSize().height / 2) - sword->getOffsetPoints());
            EXPECT_NEAR(hitBox->getPosition().x, centre.x, 1e-2) << i;
            EXPECT_NEAR(hitBox->getPosition().y, centre.y, 1e-2) << i;
            EXPECT_NEAR(hitBox->getVelocity().x, 60, 0.5f) << i;
            EXPECT_NEAR(hitBox->getVelocity().y, 0, 0.5f) << i;
            EXPECT_TRUE(physicsScene->getPhysicsWorld()->getShape(centre) != nullptr) << i;
        }
        physicsScene->removeAllChildren();
        physicsScene->getPhysicsWorld()->setGravity(Vec2::ZERO);
    }
}

// A hit box on a standing character's weapon, one to three deep, given a position or rotation
// offset before the update, in a touch handler, in the character's frame event or after the
// update: the step that follows holds it at its drawn place with the new offset, and queries find
// it there.
TEST_F(WeaponArmatureTest, AnOffsetGivenToAPosedHitBoxHoldsFromThatFrame)
{
    struct Depth {
        const char* name;
        const char* carried;
        const char* bone;
    };
    const Depth depths[] = {{"one deep", "sword", "grip"}, {"two deep", "blade", "edge"}, {"three deep", "hilt", "tang"}};
    struct Offset {
        const char* name;
        void (*apply)(mica::PhysicsBody* body);
    };
    const Offset offsets[] = {
        {"a position offset", [](mica::PhysicsBody* b) { b->setPositionOffset(Vec2(3, -2)); }},
        {"a rotation offset", [](mica::PhysicsBody* b) { b->setRotationOffset(40); }},
    };
    enum class When { BeforeTheUpdate, InATouchHandler, InTheFrameEvent, AfterTheUpdate };
    const std::pair<When, const char*> whens[] = {
        {When::BeforeTheUpdate, "before the update"},
        {When::InATouchHandler, "in a touch handler"},
        {When::InTheFrameEvent, "in the character's frame event"},
        {When::AfterTheUpdate, "after the update"},
    };
    // "point" raises an event on its first key frame.
    addArmature("pointer", {{"hand", "", 12, 8, 0.6f, {}}});
    addEventMovement("pointer", "point", "hand", "offset");
    mica::EventDispatcher* dispatcher = mica::Director::getInstance()->getEventDispatcher();
    const bool dispatching = dispatcher->isEnabled();
    dispatcher->setEnabled(true);
    mica::PhysicsWorld* world = physicsScene->getPhysicsWorld();

    for (const Depth& d : depths) {
        for (const Offset& o : offsets) {
            for (const auto& [when, whenName] : whens) {
                SCOPED_TRACE(std::string(d.name) + ", " + o.name + ", " + whenName);
                Armature* holder = Armature::create("pointer");
                holder->setPosition(30, 26);
                physicsScene->addChild(holder);
                Armature* weapon = Armature::create(d.carried);
                Armature* skinArmature = weapon;
                for (Bone* b = weapon->getBone(d.bone); b && b->getChildArmature();) {
                    skinArmature = b->getChildArmature();
                    b = skinArmature->getBone("edge");
                }
                mica::PhysicsBody* body = mica::PhysicsBody::createBox(skinArmature->getContentSize());
                body->setContactTestBitmask(-1);
                skinArmature->setPhysicsBody(body);
                holder->getBone("hand")->addDisplay(weapon, 0);
                holder->getBone("hand")->changeDisplayWithIndex(0, true);
                frame({holder});
                frame({holder});
                const Vec2 at = body->getPosition();
                const float turn = body->getRotation();
                // A crate on it: its contact in the step shows where the step holds the hit box.
                addCrate(physicsScene, at);
                int met = 0;
                Vec2 heldAt;
                float heldTurn = 0;
                auto* contacts = mica::EventListenerPhysicsContact::create();
                contacts->onContactBegin = [&](mica::PhysicsContact&) {
                    if (met++ == 0) {
                        heldAt = body->getPosition();
                        heldTurn = body->getRotation();
                    }
                    return true;
                };
                dispatcher->addEventListenerWithFixedPriority(contacts, 1);

                int given = 0;
                const auto give = [&] {
                    if (given++ == 0)
                        o.apply(body);
                };
                auto* listener = mica::EventListenerTouchOneByOne::create();
                listener->onTouchBegan = [&](mica::Touch*, mica::Event*) {
                    give();
                    return true;
                };
                dispatcher->addEventListenerWithFixedPriority(listener, 1);
                if (when == When::InTheFrameEvent) {
                    holder->getAnimation()->setFrameEventCallFunc([&](Bone*, const std::string&, int, int) { give(); });
                    holder->getAnimation()->play("point");
                }
                if (when == When::BeforeTheUpdate)
                    give();
                if (when == When::InATouchHandler) {
                    mica::Touch touch;
                    touch.setTouchInfo(1, 10, 10);
                    mica::EventTouch event;
                    event.setEventCode(mica::EventTouch::EventCode::BEGAN);
                    event.setTouches({&touch});
                    dispatcher->dispatchEvent(&event);
                }
                holder->update(1 / 60.0f);
                if (when == When::AfterTheUpdate)
                    give();
                world->step(1 / 60.0f);
                dispatcher->removeEventListener(listener);
                dispatcher->removeEventListener(contacts);
                holder->getAnimation()->setFrameEventCallFunc(nullptr);
                ASSERT_EQ(given, 1) << "given once";
                ASSERT_EQ(met, 1) << "the crate is met";
                // Read as the game reads it, the step held it at its drawn place.
                EXPECT_NEAR(heldAt.x, at.x, 1e-2) << "in the step";
                EXPECT_NEAR(heldAt.y, at.y, 1e-2) << "in the step";
                EXPECT_NEAR(std::remainder(heldTurn - turn, 360.0f), 0, 1e-2) << "in the step";

                // Read as the game reads it, the body has not moved; in the world it has moved by
                // the offset, and it is found there.
                EXPECT_NEAR(body->getPosition().x, at.x, 1e-2);
                EXPECT_NEAR(body->getPosition().y, at.y, 1e-2);
                EXPECT_NEAR(std::remainder(body->getRotation() - turn, 360.0f), 0, 1e-2);
                const Vec2 centre = body->local2World(Vec2::ZERO);
                const Vec2 expectedCentre = at + body->getPositionOffset();
                EXPECT_NEAR(centre.x, expectedCentre.x, 1e-2);
                EXPECT_NEAR(centre.y, expectedCentre.y, 1e-2);
                EXPECT_TRUE(world->getShape(expectedCentre) != nullptr) << "found at its new place";
                frame({holder});
                EXPECT_NEAR(body->local2World(Vec2::ZERO).x, expectedCentre.x, 1e-2) << "the next frame";
                EXPECT_NEAR(body->local2World(Vec2::ZERO).y, expectedCentre.y, 1e-2) << "the next frame";

                weapon->retain();
                physicsScene->removeAllChildren();
                weapon->release();
            }
        }
    }
    dispatcher->setEnabled(dispatching);
}

// A game stepping its world itself, once a frame or in parts: the sword's hit box moves at the
// walk's pace through every part of the frame, and a crate the blade walks into is pushed alike
// however the frame is cut.
TEST_F(WeaponArmatureTest, AWorldSteppedInPartsPassesThePosesPaceToEveryPart)
{
    mica::PhysicsWorld* world = physicsScene->getPhysicsWorld();
    const int partsOfAFrame[] = {1, 2, 3, 4};
    std::vector<float> pushes;
    for (const int parts : partsOfAFrame) {
        SCOPED_TRACE(std::to_string(parts) + " steps a frame");
        Armature* holder = addHolder(kHands[0], Vec2(30, 26));
        Armature* sword = Armature::create("sword");
        holder->getBone("hand")->addDisplay(sword, 0);
        holder->getBone("hand")->changeDisplayWithIndex(0, true);
        mica::PhysicsBody* hitBox = mica::PhysicsBody::createBox(sword->getContentSize());
        sword->setPhysicsBody(hitBox);
        float x = 30;
        // The scene's frame runs, then the game's steps of that frame.
        const auto walk = [&](float stride, std::vector<float>* paces) {
            x += stride;
            holder->setPositionX(x);
            holder->update(1 / 60.0f);
            physicsScene->update(1 / 60.0f);
            for (int i = 0; i < parts; ++i) {
                world->step(1 / 60.0f / static_cast<float>(parts));
                if (paces)
                    paces->push_back(hitBox->getVelocity().x);
            }
        };
        walk(0, nullptr);
        walk(0, nullptr);
        std::vector<float> paces;
        walk(1, &paces);
        walk(1, &paces);
        for (size_t i = 0; i < paces.size(); ++i)
            EXPECT_NEAR(paces[i], 60, 0.5f) << "step " << i;

        // A crate just ahead of the blade.
        auto* shape = dynamic_cast<mica::PhysicsShapePolygon*>(hitBox->getShapes().front());
        ASSERT_NE(shape, nullptr);
        std::vector<Vec2> corners(static_cast<size_t>(shape->getPointsCount()));
        shape->getPoints(corners.data());
        for (Vec2& corner : corners)
            corner = hitBox->local2World(corner);
        const Rect blade = boxAround(corners);
        auto* crate = mica::Node::create();
        mica::PhysicsBody* crateBody = mica::PhysicsBody::createBox(mica::Size(4, 4));
        crate->setPhysicsBody(crateBody);
        crate->setPosition(blade.getMaxX() + 3, blade.getMidY());
        physicsScene->addChild(crate);
        for (int i = 0; i < 6; ++i)
            walk(1, nullptr);
        EXPECT_GT(crateBody->getVelocity().x, 10) << "the crate is pushed";
        pushes.push_back(crateBody->getVelocity().x);
        physicsScene->removeAllChildren();
    }
    for (size_t i = 1; i < pushes.size(); ++i)
        EXPECT_NEAR(pushes[i], pushes[0], 0.2f * pushes[0]) << partsOfAFrame[i] << " steps a frame against one";
}

// A game whose fixed step is longer than its frame (a step of two or three frames, taken every
// second or third frame), or whose accumulator once gives a step of no finite time: every step
// gives the sword's hit box the walk's pace, not a part of it.
TEST_F(WeaponArmatureTest, AWorldSteppedLessOftenThanItsFramesKeepsThePosesPace)
{
    mica::PhysicsWorld* world = physicsScene->getPhysicsWorld();
    struct Cadence {
        const char* name;
        int framesAStep;
        bool brokenStepFirst;
    };
    const Cadence cadences[] = {
        {"a step every frame after a NaN step", 1, true},
        {"a step every second frame", 2, false},
        {"a step every third frame", 3, false},
    };
    for (const Cadence& c : cadences) {
        SCOPED_TRACE(c.name);
        Armature* holder = addHolder(kHands[0], Vec2(30, 26));
        Armature* sword = Armature::create("sword");
        holder->getBone("hand")->addDisplay(sword, 0);
        holder->getBone("hand")->changeDisplayWithIndex(0, true);
        mica::PhysicsBody* hitBox = mica::PhysicsBody::createBox(sword->getContentSize());
        sword->setPhysicsBody(hitBox);
        float x = 30;
        int frames = 0;
        std::vector<float> paces;
        // The scene's frame runs, then the game's step when its accumulator holds one.
        const auto walk = [&](float stride, bool measured) {
            x += stride;
            holder->setPositionX(x);
            holder->update(1 / 60.0f);
            physicsScene->update(1 / 60.0f);
            if (++frames % c.framesAStep != 0)
                return;
            if (c.brokenStepFirst)
                world->step(NAN);
            world->step(static_cast<float>(c.framesAStep) / 60.0f);
            if (measured)
                paces.push_back(hitBox->getVelocity().x);
        };
        for (int i = 0; i < 2 * c.framesAStep; ++i)
            walk(0, false);
        for (int i = 0; i < 3 * c.framesAStep; ++i)
            walk(1, true);
        ASSERT_EQ(paces.size(), 3u);
        for (size_t i = 0; i < paces.size(); ++i)
            EXPECT_NEAR(paces[i], 60, 0.5f) << "step " << i;
        physicsScene->removeAllChildren();
    }
}

} // namespace
} // namespace studio
