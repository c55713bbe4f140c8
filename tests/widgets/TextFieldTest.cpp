/*
 * Drives a text field by IME input, touches and setters, then checks the string it keeps, the
 * string it draws and the events it sends. IME callbacks raise flags in the field and its update
 * turns them into events, so a test calls frame() before it reads the recorded list. The recorded
 * numbers are event type values: 0 attach, 1 detach, 2 insert, 3 delete.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "core/base/ObjectFactory.h"
#include "core/event/IMEDispatcher.h"
#include "support/GLTestContext.h"
#include "widgets/TextField.h"

namespace mica {
namespace {

using ui::TextField;
using Events = std::vector<int>;

/// A text field in a running scene (so that its renderer is its own delegate), recording its events.
class TextFieldTest : public test::WidgetFixture {
protected:
    void SetUp() override
    {
        // The context comes before the fixture's set-up: GL set-up resets the Director's matrices,
        // and setting the view afterwards puts them right.
        test::glTestContext();
        WidgetFixture::SetUp();
        field = TextField::create("name", "Thonburi", 16);
        field->setPosition(Vec2(240, 160));
        scene->addChild(field);
        field->addEventListener([this](Ref*, TextField::EventType type) { events.push_back(static_cast<int>(type)); });
    }
    void TearDown() override
    {
        // Closes any input a test left open, since the IME dispatcher is shared and outlives the
        // field.
        field->didNotSelectSelf();
        PoolManager::getInstance()->getCurrentPool()->clear();
        WidgetFixture::TearDown();
    }
    // The size is in bytes, not characters: "é" goes in as 2.
    static void type(const std::string& text) { IMEDispatcher::sharedDispatcher()->dispatchInsertText(text.c_str(), text.size()); }
    // Runs one update by hand, so the test decides when raised flags become events.
    void frame() { field->update(1.0f / 60); }
    /// What the field shows.
    std::string shown() const { return static_cast<Label*>(field->getVirtualRenderer())->Label::getString(); }

    // Held by the scene, so not to be used once the fixture is torn down.
    TextField* field{nullptr};
    Events events;
};

TEST_F(TextFieldTest, DefaultsAndRegistration)
{
    auto* made = dynamic_cast<TextField*>(ObjectFactory::getInstance()->createObject("TextField"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDescription(), "TextField");
    EXPECT_EQ(made->getFontSize(), 10) << "the renderer itself draws at 20";
    EXPECT_EQ(made->getPlaceHolder(), "input words here");
    EXPECT_EQ(made->getStringLength(), 16) << "an empty field measures its placeholder";
}

TEST_F(TextFieldTest, AttachAndInsertInOneFrameGiveTwoEventsInOrder)
{
    field->attachWithIME();
    type("abc");
    EXPECT_TRUE(events.empty()) << "IME callbacks only raise flags";
    frame();
    EXPECT_EQ(events, (Events{0, 2}));
    EXPECT_EQ(field->getString(), "abc");
    events.clear();
    // The delete goes in first and the newline second, yet the events come as 1, 3. The newline
    // closes the input and is not added to the text.
    IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
    type("\n");
    frame();
    EXPECT_EQ(events, (Events{1, 3})) << "detach before delete, whatever came first";
    EXPECT_EQ(field->getString(), "ab");
    frame();
    EXPECT_EQ(events.size(), 2u) << "each flag is sent once";
}

TEST_F(TextFieldTest, MaxLengthCountsCharacters)
{
    field->setMaxLengthEnabled(true);
    field->setMaxLength(5);
    // Room is counted in characters: "äöü" fills 3 of 5, so two more fit, though it already takes
    // 6 bytes.
    struct Case {
        const char* before;
        const char* typed;
        const char* after;
    } const cases[] = {
        {"abc", "defgh", "abcde"},
        {"äöü", "éèêë", "äöüéè"},
        {"abcde", "x", "abcde"},
        {"", "日本語のテキスト", "日本語のテ"},
    };
    for (const Case& c : cases) {
        field->setString(c.before);
        field->attachWithIME();
        type(c.typed);
        EXPECT_EQ(field->getString(), c.after) << c.before << " + " << c.typed;
        field->didNotSelectSelf();
    }
    // The limit cuts text from setString too, and lowering it cuts the text already held.
    field->setString("12345678");
    EXPECT_EQ(field->getString(), "12345");
    field->setMaxLength(3);
    EXPECT_EQ(field->getString(), "123");

    field->setString("abc");
    // Sends the flags left by the cases above, which ran no frame; otherwise they would turn up in
    // the list checked below.
    frame();
    events.clear();
    field->attachWithIME();
    type("\n");
    frame();
    EXPECT_EQ(events, (Events{0, 1})) << "a full field still detaches on a newline";
}

TEST_F(TextFieldTest, PasswordMasksEachCharacter)
{
    // Five characters in 8 bytes, so a mask made per byte would be too long.
    field->setString("pä日ss");
    EXPECT_EQ(shown(), "pä日ss");
    field->setPasswordEnabled(true);
    EXPECT_EQ(shown(), "*****") << "the text is masked at once";
    EXPECT_EQ(field->getString(), "pä日ss");

    // A style counts only as one printable ASCII character. Space and 0x7f lie just outside that
    // range, "~" is its last character, and a refused style leaves the earlier "#" in use.
    struct Case {
        const char* style;
        const char* mask;
    } const cases[] = {{"#", "#####"}, {"ab", "#####"}, {" ", "#####"}, {"\x7f", "#####"}, {"é", "#####"},
                       {"~", "~~~~~"}};
    for (const Case& c : cases) {
        field->setPasswordStyleText(c.style);
        EXPECT_STREQ(field->getPasswordStyleText(), c.style) << "remembered even when refused";
        EXPECT_EQ(shown(), c.mask) << "style " << c.style;
    }
    events.clear();
    field->setString("xy");
    frame();
    EXPECT_EQ(events, Events{2}) << "in password mode setString goes through the insertion";
    field->setPasswordEnabled(false);
    EXPECT_EQ(shown(), "xy");
    events.clear();
    field->setString("plain");
    frame();
    EXPECT_TRUE(events.empty());
}

TEST_F(TextFieldTest, TouchesOpenAndCloseTheKeyboard)
{
    // Without this the field would take its size from its text, and the corner worked out below
    // would move.
    field->ignoreContentAdaptWithSize(false);
    field->setContentSize(Size(20, 10));
    field->setTouchAreaEnabled(true);
    field->setTouchSize(Size(100, 40));
    // The area lies around the node's origin, its lower-left corner at (230, 155): x 180 to 280, y 135 to 175.
    const std::pair<Vec2, bool> points[] = {{Vec2(180, 135), true},  {Vec2(280, 175), true}, {Vec2(179, 160), false},
                                            {Vec2(240, 176), false}, {Vec2(240, 160), true}};
    // The edges belong to the area: 180 and 280 hit, while 179 and 176 are one point outside.
    for (const auto& [point, hit] : points) {
        EXPECT_EQ(field->hitTest(point), hit) << point.x << ", " << point.y;
    }
    began(240, 170);
    ended(240, 170);
    frame();
    EXPECT_EQ(events, Events{0});
    events.clear();
    field->setTouchEnabled(false);
    field->setTouchEnabled(true);
    began(10, 10);
    frame();
    EXPECT_EQ(events, Events{1}) << "a touch elsewhere that reaches the field closes it";
}

TEST_F(TextFieldTest, ACloneCopiesTheSettings)
{
    // The limit is set before the text, so the source itself already holds "secr" when it is
    // cloned.
    field->setMaxLengthEnabled(true);
    field->setMaxLength(4);
    field->setPasswordEnabled(true);
    field->setPasswordStyleText("#");
    field->setString("secret");
    auto* copy = dynamic_cast<TextField*>(field->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getString(), "secr");
    EXPECT_EQ(copy->getPlaceHolder(), "name");
    EXPECT_EQ(copy->getMaxLength(), 4);
    EXPECT_TRUE(copy->isPasswordEnabled());
    EXPECT_STREQ(copy->getPasswordStyleText(), "#");
    EXPECT_EQ(copy->getFontSize(), 16);
}

} // namespace
} // namespace mica
