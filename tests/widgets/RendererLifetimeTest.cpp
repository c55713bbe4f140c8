/*
 * Puts four text widgets through one sequence: build, take out the protected children, drain the
 * current pool, then go on using the widget. A table gives each widget a factory and a function
 * that uses it after the drain, and one loop keeps the order of steps the same for all of them.
 * Getting through without touching freed nodes is the main result; the string checks add that the
 * text itself survives.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/base/PoolManager.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "widgets/RichText.h"
#include "widgets/TextBMFont.h"
#include "widgets/TextField.h"

namespace mica {
namespace {

const std::string kBMFontFile = std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/pixel.fnt";

using RendererLifetimeTest = test::SpriteGLFixture;

// Whoever takes a widget's renderers out of its protected children (a script can) must not leave
// the widget pointing at freed nodes: each widget goes on working after the pool drained.
TEST_F(RendererLifetimeTest, WidgetsOutliveTheirDetachedRenderers)
{
    struct Case {
        const char* name;
        std::function<ui::Widget*()> make;
        std::function<void(ui::Widget*)> use;
    };
    const Case cases[] = {
        {"bitmap-font text", [] { return ui::TextBMFont::create("ab", kBMFontFile); },
         [](ui::Widget* w) {
             auto* text = static_cast<ui::TextBMFont*>(w);
             text->setString("abc");
             text->setFntFile(kBMFontFile);
             EXPECT_EQ(text->getString(), "abc");
         }},
        {"character-map text", [] { return ui::TextAtlas::create(); },
         [](ui::Widget* w) {
             auto* atlas = static_cast<ui::TextAtlas*>(w);
             atlas->setString("12");
             EXPECT_EQ(atlas->getString(), "12");
         }},
        {"text field", [] { return ui::TextField::create("hint", "Thonburi", 12); },
         [](ui::Widget* w) {
             auto* field = static_cast<ui::TextField*>(w);
             field->setString("typed");
             field->setPlaceHolder("other");
             EXPECT_EQ(field->getString(), "typed");
         }},
        {"rich text", [] { return ui::RichText::create(); },
         [](ui::Widget* w) {
             auto* rich = static_cast<ui::RichText*>(w);
             rich->pushBackElement(ui::RichElementText::create(1, Color3B::WHITE, 255, "run", "Thonburi", 12));
             rich->formatText();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Widget* widget = c.make();
        ASSERT_NE(widget, nullptr);
        // The widget needs a reference of its own, or clearing the pool below could free it along
        // with the renderers. The release at the end of the loop body balances it.
        widget->retain();
        widget->removeAllProtectedChildren();
        // Draining before the widget is used destroys renderers that only the pool still held.
        // Without this they would live on and a stale pointer would go unnoticed.
        PoolManager::getInstance()->getCurrentPool()->clear();
        c.use(widget);
        widget->setContentSize(Size(20, 20));
        widget->ignoreContentAdaptWithSize(false);
        widget->release();
    }
}

} // namespace
} // namespace mica
