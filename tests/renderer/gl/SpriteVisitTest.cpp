#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/math/AffineTransform.h"
#include "renderer/Texture2D.h"
#include "scene/Camera.h"
#include "scene/Sprite.h"
#include "SpriteGLFixture.h"

namespace mica {
namespace {

// A sprite of a subclass: it is visited the general way (processParentFlags, a virtual draw) and
// hands its draw a copy of the matrix, so the renderer itself finds out whether it is flat.
class GeneralSprite : public Sprite {
public:
    static GeneralSprite* createWithTexture(Texture2D* texture)
    {
        auto* sprite = new GeneralSprite();
        if (!sprite->initWithTexture(texture)) {
            delete sprite;
            return nullptr;
        }
        sprite->autorelease();
        return sprite;
    }
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override
    {
        const Mat4 copy = transform;
        Sprite::draw(renderer, copy, flags);
    }
};

using Form = std::pair<const char*, std::function<void(Node*)>>;

// Placements that keep a node on the 64 x 64 frame, of every kind the to-parent matrix knows.
std::vector<Form> forms()
{
    return {
        {"plain", [](Node*) {}},
        {"scaled", [](Node* n) { n->setScale(1.5f, 0.75f); }},
        {"ignored anchor", [](Node* n) { n->ignoreAnchorPointForPosition(true); }},
        {"rotated", [](Node* n) { n->setRotation(33); }},
        {"skewed", [](Node* n) { n->setSkewX(20); }},
        {"turned in 3D", [](Node* n) { n->setRotation3D(Vec3(20, 40, 10)); }},
        {"additional transform",
         [](Node* n) {
             AffineTransform t;
             t.b = 0.25f;
             t.tx = 3;
             n->setAdditionalTransform(t);
         }},
        {"scaled evenly, z too", [](Node* n) { n->setScale(0.5f); }},
        {"position Z", [](Node* n) { n->setPositionZ(5); }},
        // Beyond the far plane: only a fill that takes z from the matrix leaves it out.
        {"far along z", [](Node* n) { n->setPositionZ(2000); }},
    };
}

class SpriteVisitTest : public test::SpriteGLFixture {};

TEST_F(SpriteVisitTest, APlainSpritesStraightVisitGivesWhatTheGeneralVisitGives)
{
    // A plain sprite without children takes a straight path through its visit and the quad fill;
    // a sprite of a subclass takes the general one. Under every kind of parent and through moves
    // and changes of form, their matrices must be equal and their pictures the same.
    Texture2D* texture = makeTexture(8, 8, [](int x, int y) {
        return Color4B(static_cast<uint8_t>(x * 32), static_cast<uint8_t>(y * 32), 128, 255);
    });
    const std::vector<Form> all = forms();
    for (const Form& outer : all) {
        for (const Form& inner : all) {
            const auto& parentName = outer.first;
            const auto& spriteName = inner.first;
            const auto& parentForm = outer.second;
            const auto& spriteForm = inner.second;
            auto build = [&](Sprite* sprite) {
                Node* root = Node::create();
                Node* parent = Node::create();
                parentForm(parent);
                parent->setPosition(20, 24);
                root->addChild(parent);
                spriteForm(sprite);
                sprite->setPosition(8, 6);
                parent->addChild(sprite);
                return std::make_pair(root, parent);
            };
            Sprite* plain = Sprite::createWithTexture(texture);
            GeneralSprite* general = GeneralSprite::createWithTexture(texture);
            const auto [plainRoot, plainParent] = build(plain);
            const auto [generalRoot, generalParent] = build(general);

            for (int step = 0; step < 7; ++step) {
                const std::string what =
                    std::string(parentName) + " / " + spriteName + ", step " + std::to_string(step);
                drawFrame(generalRoot);
                const std::vector<uint8_t> expected = frame();
                drawFrame(plainRoot);
                EXPECT_EQ(plain->getModelViewTransform(), general->getModelViewTransform()) << what;
                EXPECT_EQ(plain->getModelViewTransform(),
                          plainParent->getModelViewTransform() * plain->getNodeToParentTransform())
                    << what;
                EXPECT_TRUE(frame() == expected) << what;

                for (Sprite* s : {static_cast<Sprite*>(plain), static_cast<Sprite*>(general)})
                    s->setPosition(8.0f + static_cast<float>(step), 6.5f);
                for (Node* p : {plainParent, generalParent}) {
                    if (step == 1)
                        p->setPosition(21, 25);
                    if (step == 2)
                        p->setRotation3D(Vec3(10, 0, 0));
                    if (step == 3)
                        p->setRotation3D(Vec3::ZERO);
                    if (step == 4)
                        p->setScale(1.25f);
                    if (step == 5)
                        p->setScale(1);
                }
                if (step == 3) {
                    // The sprite's own form changes too, and back.
                    plain->setRotation(plain->getRotation() + 10);
                    general->setRotation(general->getRotation() + 10);
                }
                if (step == 4) {
                    plain->setRotation(plain->getRotation() - 10);
                    general->setRotation(general->getRotation() - 10);
                }
            }
        }
    }
}

TEST_F(SpriteVisitTest, ASpriteWithChildrenOrHiddenOrMaskedIsVisitedAsAnyNode)
{
    Texture2D* texture = makeTexture(4, 4, [](int, int) { return Color4B(255, 255, 255, 255); });
    Node* root = Node::create();
    Sprite* parent = Sprite::createWithTexture(texture);
    parent->setPosition(10, 10);
    root->addChild(parent);
    Sprite* child = Sprite::createWithTexture(texture);
    child->setPosition(20, 0);
    parent->addChild(child);
    EXPECT_EQ(drawFrame(root), 1);
    EXPECT_EQ(pixel(10, 10), (test::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(28, 8), (test::Rgba{255, 255, 255, 255})) << "the child is placed in its parent's space";

    child->setVisible(false);
    drawFrame(root);
    EXPECT_EQ(pixel(28, 8), (test::Rgba{0, 0, 0, 255}));

    // A camera that does not see the sprite's mask leaves it out.
    child->setVisible(true);
    child->setCameraMask(2);
    Camera* camera = Camera::create();
    Camera::setVisitingCamera(camera);
    drawFrame(root);
    Camera::setVisitingCamera(nullptr);
    EXPECT_EQ(pixel(10, 10), (test::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(28, 8), (test::Rgba{0, 0, 0, 255}));
}

} // namespace
} // namespace mica
