/*
 * Checks a text field's typed text, its placeholder, its input method attachment and its delegate.
 * Two strings matter throughout: getString() is what was typed, while the qualified
 * Label::getString() is what is on screen, be it the placeholder, bullets or the text itself.
 * Input comes either through the shared IMEDispatcher, which remembers the attached field, or by
 * direct calls to insertText and deleteBackward. Strings hold UTF-8, so byte lengths and character
 * counts differ in several tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event/IMEDispatcher.h"
#include "text/TextFieldTTF.h"
#include "text/TextTestSupport.h"

namespace mica {
namespace {

// Records each text it is offered and answers with a flag. Returning true refuses the change, and
// both flags start false, so edits pass until a test sets one.
class VetoDelegate : public TextFieldDelegate {
public:
    bool onTextFieldInsertText(TextFieldTTF*, const char* text, size_t len) override
    {
        // Copied by pointer and length, so the record needs no terminator and outlives the call.
        inserted.emplace_back(text, len);
        return vetoInsert;
    }
    bool onTextFieldDeleteBackward(TextFieldTTF*, const char* text, size_t len) override
    {
        deleted.emplace_back(text, len);
        return vetoDelete;
    }
    bool vetoInsert{false};
    bool vetoDelete{false};
    std::vector<std::string> inserted;
    std::vector<std::string> deleted;
};

class TextFieldTTFTest : public test::TextGLTest {
protected:
    TextFieldTTF* field()
    {
        TextFieldTTF* f = TextFieldTTF::textFieldWithPlaceHolder("name", "DejaVu Sans", 16);
        // A fatal ASSERT_NE cannot be used here, because it returns without a value and so needs a
        // void function.
        EXPECT_NE(f, nullptr);
        return f;
    }
    static IMEDispatcher* ime() { return IMEDispatcher::sharedDispatcher(); }
};

TEST_F(TextFieldTTFTest, ShowsThePlaceholderWhileEmpty)
{
    TextFieldTTF* f = field();
    EXPECT_EQ(f->getString(), "");
    EXPECT_EQ(f->Label::getString(), "name");
    EXPECT_EQ(f->getTextColor(), Color4B(127, 127, 127, 255));

    // The colour is set while the placeholder shows, so the field has to keep it until there is
    // typed text to draw.
    f->setTextColor(Color4B(255, 0, 0, 255));
    f->setString("hi");
    EXPECT_EQ(f->Label::getString(), "hi");
    EXPECT_EQ(f->getTextColor(), Color4B(255, 0, 0, 255));

    f->setString("");
    EXPECT_EQ(f->Label::getString(), "name");
    EXPECT_EQ(f->getCharCount(), 0);
    EXPECT_EQ(f->getTextColor(), Color4B(127, 127, 127, 255));
}

TEST_F(TextFieldTTFTest, InsertsUpToALineFeedThenDetaches)
{
    TextFieldTTF* f = field();
    ASSERT_TRUE(f->attachWithIME());
    EXPECT_EQ(ime()->getAttachedDelegate(), f);
    // The text before the line feed goes in, "cd" after it is dropped, and the line feed then
    // detaches the field.
    ime()->dispatchInsertText("ab\ncd", 5);
    EXPECT_EQ(f->getString(), "ab");
    EXPECT_EQ(f->getCharCount(), 2);
    EXPECT_EQ(ime()->getAttachedDelegate(), nullptr);
}

TEST_F(TextFieldTTFTest, DeletesWholeCharacters)
{
    TextFieldTTF* f = field();
    f->setString("a\xE2\x82\xAC"); // a, euro sign (3 bytes)
    EXPECT_EQ(f->getCharCount(), 2);
    // Steps back over the continuation bytes AC and 82 to the lead byte E2, so all 3 bytes go and
    // the count drops by one.
    f->deleteBackward();
    EXPECT_EQ(f->getString(), "a");
    EXPECT_EQ(f->getCharCount(), 1);
    f->deleteBackward();
    EXPECT_EQ(f->getString(), "");
    EXPECT_EQ(f->Label::getString(), "name");
    // Deleting from an empty field must leave the count at 0 rather than take it below.
    f->deleteBackward();
    EXPECT_EQ(f->getCharCount(), 0);

    // A text of continuation bytes only goes at once.
    f->setString("\x80\x80");
    // Neither byte is a lead byte, so the walk back ends only at the start of the text.
    f->deleteBackward();
    EXPECT_EQ(f->getString(), "");
}

TEST_F(TextFieldTTFTest, SecureEntryShowsOneBulletPerCharacter)
{
    TextFieldTTF* f = field();
    f->setString("a\xC3\xA9"); // a, e acute (2 bytes)
    f->setSecureTextEntry(true);
    // E2 80 A2 is one bullet. The text has 3 bytes but 2 characters, so two bullets are shown.
    EXPECT_EQ(f->Label::getString(), "\xE2\x80\xA2\xE2\x80\xA2");
    EXPECT_EQ(f->getCharCount(), 2);
    EXPECT_EQ(f->getString(), "a\xC3\xA9");
    f->insertText("\xE4\xB8\xAD", 3);
    EXPECT_EQ(f->Label::getString(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    f->setSecureTextEntry(false);
    EXPECT_EQ(f->Label::getString(), "a\xC3\xA9\xE4\xB8\xAD");
}

TEST_F(TextFieldTTFTest, DelegateVetoes)
{
    TextFieldTTF* f = field();
    VetoDelegate delegate;
    f->setDelegate(&delegate);
    f->setString("ab");
    ASSERT_TRUE(f->attachWithIME());

    delegate.vetoInsert = true;
    f->insertText("cd\n", 3);
    EXPECT_EQ(f->getString(), "ab");
    EXPECT_EQ(f->getCharCount(), 2);
    // The line feed is cut off before the delegate is asked, and the "ab" given to setString was
    // not offered to it at all.
    EXPECT_EQ(delegate.inserted, std::vector<std::string>{"cd"});
    EXPECT_EQ(ime()->getAttachedDelegate(), f) << "a vetoed insertion does not handle its line feed";

    // A delegate that takes the line feed keeps the field attached.
    f->insertText("\n", 1);
    EXPECT_EQ(ime()->getAttachedDelegate(), f);
    delegate.vetoInsert = false;
    f->insertText("\n", 1);
    EXPECT_EQ(ime()->getAttachedDelegate(), nullptr);

    delegate.vetoDelete = true;
    f->deleteBackward();
    EXPECT_EQ(f->getString(), "ab");
    EXPECT_EQ(delegate.deleted, std::vector<std::string>{"b"});
    // The delegate is a local, while the field lives until the pool is cleared in TearDown, so the
    // link must be cut first.
    f->setDelegate(nullptr);
}

} // namespace
} // namespace mica
