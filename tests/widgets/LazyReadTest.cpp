/*
 * Checks that geometry read straight after a widget setter, with no frame drawn in between, equals
 * what the same nodes report once the scene has been drawn. The two comparison tests share one
 * path: put a widget under `scene`, draw a frame to settle it, apply one setter from a table of
 * cases, record a `Placement`, draw again and compare. The record has to be taken between the
 * setter and the second draw, and from the title or child before the widget itself is asked for
 * its size. The other tests cover the look of renderers made late and the moment a text field
 * first builds its text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "renderer/gl/SpriteGLFixture.h"
#include "scene/ProtectedNode.h"
#include "text/Label.h"
#include "widgets/Button.h"
#include "widgets/Text.h"
#include "widgets/TextField.h"

namespace mica {
namespace {

using ui::Button;
using ui::Text;
using ui::TextField;
using ui::Widget;
// Selects the font-file route in the cases that use it, while "Helvetica" goes by name as a system
// font.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/// Widgets that measure their renderer when first read or drawn, read straight after a setter
/// and again after the scene is drawn.
class LazyReadTest : public test::SpriteGLFixture {
protected:
    // One reading of a node's geometry, held by value so that a later draw cannot alter what was
    // recorded.
    struct Placement {
        Vec2 position;
        Vec2 world;
        Size size;
        Rect box;
    };
    // The braces are evaluated left to right, so the position is read before the content size. The
    // point (1, 2) is off the origin so that a difference in scale or rotation would show in
    // `world`, not just one in translation.
    static Placement placement(const Node* node)
    {
        return {node->getPosition(), node->convertToWorldSpace(Vec2(1, 2)), node->getContentSize(),
                node->getBoundingBox()};
    }
    // Compares with EXPECT, so one failing case still reports each field that differs; the box is
    // split in two so the message tells a moved box from a resized one.
    static void expectSame(const Placement& now, const Placement& drawn, const std::string& what)
    {
        EXPECT_EQ(now.position, drawn.position) << what;
        EXPECT_EQ(now.world, drawn.world) << what;
        EXPECT_EQ(now.size, drawn.size) << what;
        EXPECT_EQ(now.box.origin, drawn.box.origin) << what;
        EXPECT_EQ(now.box.size, drawn.box.size) << what;
    }
};

TEST_F(LazyReadTest, AButtonTitleIsCentredStraightAfterEachTitleSetter)
{
    struct Case {
        const char* name;
        // True fixes the button at 40 x 20 instead of letting it follow its title.
        bool image;
        std::function<void(Button*)> set;
    };
    const Case cases[] = {
        {"text", false, [](Button* b) { b->setTitleText("Play again"); }},
        {"font file", false, [](Button* b) { b->setTitleFontName(kFontFile); }},
        {"font size", false, [](Button* b) { b->setTitleFontSize(30); }},
        {"system font", false, [](Button* b) { b->setTitleFontName("Helvetica"); }},
        {"unified size", false,
         [](Button* b) {
             b->setUnifySizeEnabled(true);
             b->setTitleText("Play again and again");
         }},
        {"text over a sized button", true, [](Button* b) { b->setTitleText("Wider than the button"); }},
    };
    for (const Case& c : cases) {
        Button* button = Button::create();
        if (c.image) {
            // With the size fixed at 40 x 20 the title's centre has to be (20, 10), however wide
            // the text becomes.
            button->ignoreContentAdaptWithSize(false);
            button->setContentSize(Size(40, 20));
        }
        button->setPosition(Vec2(20, 30));
        // A first title and a drawn frame settle the button, so the case's setter changes a title
        // that was already laid out.
        button->setTitleText("Go");
        scene->addChild(button);
        drawFrame(scene);
        // Held as a script holds it, and read before the button itself is.
        Label* title = button->getTitleRenderer();
        c.set(button);
        const Placement now = placement(title);
        drawFrame(scene);
        expectSame(now, placement(title), c.name);
        EXPECT_EQ(title->getPosition(), Vec2(button->getContentSize().width / 2, button->getContentSize().height / 2))
            << c.name;
        button->removeFromParent();
    }

    // The title outlives its button: reading it reads where the button left it.
    Button* gone = Button::create();
    Label* title = gone->getTitleRenderer();
    // The test's own reference, paired with the release at the end; without it the label could go
    // together with its button when the pool is cleared.
    title->retain();
    gone->setTitleText("Bye");
    // This read settles the title at half its own size, since the button takes its size from the
    // title. The text set next is not followed by a read, so "Bye now" must leave this position as
    // it was.
    const Vec2 placed = title->getPosition();
    EXPECT_EQ(placed, Vec2(title->getContentSize().width / 2, title->getContentSize().height / 2));
    gone->setTitleText("Bye now");
    // The button was not added to a parent, so draining the pool frees it; `gone` must not be used
    // after this.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(title->getPosition(), placed);
    title->release();
}

TEST_F(LazyReadTest, APercentChildFollowsItsLazilySizedParentAtOnce)
{
    struct Case {
        const char* name;
        std::function<Widget*()> make;
        // Casts to the type that `make` returned, so the two functions of a case must agree on it.
        std::function<void(Widget*)> set;
    };
    const Case cases[] = {
        {"Text string", [] { return Text::create("A", "Helvetica", 12); },
         [](Widget* w) { static_cast<Text*>(w)->setString("A much longer line"); }},
        {"Text font file", [] { return Text::create("Hello", "Helvetica", 12); },
         [](Widget* w) { static_cast<Text*>(w)->setFontName(kFontFile); }},
        {"Text font size", [] { return Text::create("Hello", "Helvetica", 12); },
         [](Widget* w) { static_cast<Text*>(w)->setFontSize(30); }},
        {"Button title", [] { return Button::create(); },
         [](Widget* w) { static_cast<Button*>(w)->setTitleText("Continue"); }},
        {"Button title size", [] { return Button::create(); },
         [](Widget* w) {
             static_cast<Button*>(w)->setTitleText("Continue");
             static_cast<Button*>(w)->setTitleFontSize(28);
         }},
        {"TextField placeholder", [] { return TextField::create("name", "Helvetica", 12); },
         [](Widget* w) { static_cast<TextField*>(w)->setPlaceHolder("a much longer placeholder"); }},
        {"TextField string", [] { return TextField::create("name", "Helvetica", 12); },
         [](Widget* w) { static_cast<TextField*>(w)->setString("typed in"); }},
        {"TextField font size", [] { return TextField::create("name", "Helvetica", 12); },
         [](Widget* w) { static_cast<TextField*>(w)->setFontSize(26); }},
    };
    for (const Case& c : cases) {
        Widget* parent = c.make();
        scene->addChild(parent);
        Widget* child = Widget::create();
        child->ignoreContentAdaptWithSize(false);
        // The child is half the parent's size and sits at its far corner, and the grandchild sits
        // at the child's middle. A parent of 80 x 20 gives a child of 40 x 10 at (80, 20) and a
        // grandchild at (20, 5), so a new size has to travel down two levels.
        child->setSizeType(Widget::SizeType::PERCENT);
        child->setSizePercent(Vec2(0.5f, 0.5f));
        child->setPositionType(Widget::PositionType::PERCENT);
        child->setPositionPercent(Vec2(1, 1));
        Widget* grandChild = Widget::create();
        grandChild->setPositionType(Widget::PositionType::PERCENT);
        grandChild->setPositionPercent(Vec2(0.5f, 0.5f));
        child->addChild(grandChild);
        parent->addChild(child);
        drawFrame(scene);

        c.set(parent);
        // Both descendants are read before the test asks the parent for its size, so reading them
        // has to bring the parent up to date.
        const Placement childNow = placement(child);
        const Placement grandChildNow = placement(grandChild);
        drawFrame(scene);
        expectSame(childNow, placement(child), std::string(c.name) + ": child");
        expectSame(grandChildNow, placement(grandChild), std::string(c.name) + ": grandchild");
        const Size size = parent->getContentSize();
        EXPECT_EQ(child->getContentSize(), Size(size.width / 2, size.height / 2)) << c.name;
        EXPECT_EQ(child->getPosition(), Vec2(size.width, size.height)) << c.name;
        parent->removeFromParent();
    }
}

TEST_F(LazyReadTest, RenderersMadeLateTakeTheLookOfTheirWidget)
{
    struct Case {
        const char* name;
        std::function<Node*(Button*)> make;
    };
    const Case cases[] = {
        {"title", [](Button* b) { return b->getTitleRenderer(); }},
        {"title by its text",
         [](Button* b) {
             b->setTitleText("A");
             return b->getTitleRenderer();
         }},
        {"pressed image",
         [](Button* b) {
             b->setHighlighted(true);
             return b->getVirtualRenderer();
         }},
        {"disabled image",
         [](Button* b) {
             b->setBright(false);
             return b->getVirtualRenderer();
         }},
    };
    for (const Case& c : cases) {
        Button* button = Button::create();
        scene->addChild(button);
        // Set before the renderer is asked for: one made later with the default look would report
        // an opacity of 255 instead of 0.
        button->setOpacity(0);
        button->setColor(Color3B(200, 100, 50));
        Node* renderer = c.make(button);
        ASSERT_NE(renderer, nullptr) << c.name;
        EXPECT_EQ(renderer->getDisplayedOpacity(), 0) << c.name;
        EXPECT_EQ(renderer->getDisplayedColor(), Color3B(200, 100, 50)) << c.name;
        button->removeFromParent();
    }

    // A protected child of any kind, under a node that cascades nothing to its ordinary children.
    auto* holder = ProtectedNode::create();
    holder->setOpacity(64);
    holder->setColor(Color3B(10, 20, 30));
    Node* late = Node::create();
    holder->addProtectedChild(late);
    // No frame has been drawn, so adding the protected child must itself hand down the holder's
    // opacity and colour.
    EXPECT_EQ(late->getDisplayedOpacity(), 64);
    EXPECT_EQ(late->getDisplayedColor(), Color3B(10, 20, 30));
    Node* plain = Node::create();
    holder->addChild(plain);
    EXPECT_EQ(plain->getDisplayedOpacity(), 255) << "ordinary children follow the cascade flags";
}

TEST_F(LazyReadTest, ATextFieldDrawsItsPlaceholderWhenFirstMeasured)
{
    TextField* field = TextField::create("name", "Helvetica", 16);
    auto* renderer = static_cast<Label*>(field->getVirtualRenderer());
    // A null text sprite is the sign that the label has not built its text yet.
    EXPECT_EQ(renderer->getTextSprite(), nullptr) << "nothing drawn when made";
    field->setFontSize(20);
    field->setPlaceHolder("your name");
    EXPECT_EQ(renderer->getTextSprite(), nullptr) << "nor when its font and placeholder change";
    // The read that triggers the first measure: the sprite is null just before it and present just
    // after.
    const Size size = field->getContentSize();
    EXPECT_NE(renderer->getTextSprite(), nullptr);
    EXPECT_EQ(size, renderer->getContentSize());
    EXPECT_GT(size.width, 0);
    EXPECT_EQ(field->getCustomSize(), size);

    // Unmeasured, it is drawn: the frame measures it.
    TextField* drawn = TextField::create("name", "Helvetica", 16);
    scene->addChild(drawn);
    drawFrame(scene);
    EXPECT_NE(static_cast<Label*>(drawn->getVirtualRenderer())->getTextSprite(), nullptr);
    EXPECT_EQ(drawn->getContentSize(), drawn->getVirtualRenderer()->getContentSize());

    // A size set before the first measure stays, as it did when the measure came first.
    TextField* sized = TextField::create("name", "Helvetica", 16);
    sized->ignoreContentAdaptWithSize(false);
    sized->setContentSize(Size(120, 30));
    EXPECT_EQ(sized->getContentSize(), Size(120, 30));
    // Letting the size follow the content again drops 120 x 30 in favour of the label's own size.
    sized->ignoreContentAdaptWithSize(true);
    EXPECT_EQ(sized->getContentSize(), sized->getVirtualRenderer()->getContentSize());
}

} // namespace
} // namespace mica
