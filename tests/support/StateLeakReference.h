#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/frame/Director.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "scene/ClippingNode.h"
#include "scene/ClippingRectangleNode.h"
#include "scene/DrawNode.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "text/Label.h"

namespace mica::test {

/// The window of a state-leak check: the drawing under test on the left half, the reference on
/// the right half.
constexpr int kLeakHalf = 64;

/**
 * @brief What every draw after a leaking one would show wrong: a sprite, a label, two tinted
 * sprites of which the nearer (positionZ 10) is drawn first and hides the other only through the
 * depth test, a sprite clipped by a rectangle and one clipped by a stencil shape. Placed on the
 * right half of the window.
 */
inline Node* makeStateLeakReference()
{
    const std::string sheet = std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/sheet.png";
    Node* root = Node::create();
    root->setPosition(kLeakHalf, 0);

    Sprite* plain = Sprite::create(sheet, Rect(0, 0, 24, 24));
    plain->setPosition(14, 50);
    root->addChild(plain);

    Label* label = Label::createWithTTF("Ag", std::string(MICA_TESTS_SOURCE_DIR) + "/../res/fonts/DejaVuSans-Bold.ttf", 16);
    label->setPosition(46, 52);
    root->addChild(label);

    Sprite* nearer = Sprite::create(sheet, Rect(0, 0, 20, 20));
    nearer->setColor(Color3B(255, 64, 64));
    nearer->setPosition(12, 26);
    nearer->setPositionZ(10);
    root->addChild(nearer);
    Sprite* farther = Sprite::create(sheet, Rect(0, 0, 20, 20));
    farther->setColor(Color3B(64, 255, 64));
    farther->setPosition(20, 22);
    root->addChild(farther);

    ClippingRectangleNode* rectangle = ClippingRectangleNode::create(Rect(0, 0, 14, 14));
    rectangle->setPosition(34, 16);
    Sprite* clipped = Sprite::create(sheet, Rect(32, 0, 24, 24));
    clipped->setPosition(7, 7);
    rectangle->addChild(clipped);
    root->addChild(rectangle);

    DrawNode* shape = DrawNode::create();
    shape->drawSolidRect(Vec2(0, 0), Vec2(10, 10), Color4F(1, 1, 1, 1));
    ClippingNode* stencil = ClippingNode::create(shape);
    stencil->setPosition(50, 2);
    Sprite* stencilled = Sprite::create(sheet, Rect(64, 0, 16, 16));
    stencilled->setPosition(5, 5);
    stencil->addChild(stencilled);
    root->addChild(stencil);
    return root;
}

/// The right half of the kLeakHalf * 2 by kLeakHalf window, as drawn.
inline std::vector<uint8_t> referencePixels()
{
    return glTestContext().readPixels(kLeakHalf, 0, kLeakHalf, kLeakHalf);
}

/// One frame as the Director draws it: the clear (in the clear colour GL has) and the scene
/// through its cameras.
inline void drawLeakFrame(Scene* scene)
{
    GL::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    scene->render(Director::getInstance()->getRenderer());
}

/// The same for a tree outside any scene, under the Director's projection.
inline void drawLeakFrame(Node* root)
{
    GL::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    Renderer* renderer = Director::getInstance()->getRenderer();
    root->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    renderer->render();
}

/// Whether a drawn frame shows anything but black.
inline bool drawsSomething(const std::vector<uint8_t>& frame)
{
    for (std::size_t i = 0; i + 3 < frame.size(); i += 4) {
        if (frame[i] > 8 || frame[i + 1] > 8 || frame[i + 2] > 8)
            return true;
    }
    return false;
}

/// The game's own settings the checks keep: the depth test the Director was told, and its
/// projection.
struct GameSettings {
    bool depthTest{false};
    Mat4 projection;

    static GameSettings now()
    {
        return {glCheck(glIsEnabled(GL_DEPTH_TEST)) != GL_FALSE,
                Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION)};
    }
    bool operator==(const GameSettings& other) const
    {
        return depthTest == other.depthTest && projection == other.projection;
    }
};

} // namespace mica::test
