/*
 * Exercises the edit box from its settings through typing, caret movement and limits to its drawn
 * pixels. A box with a recording editor stands in a scene; taps go in through the widget fixture
 * and text through the IME dispatcher or, in the caret tests, through an attached host view.
 * Results are read from the box's text, the editor's labels and caret, and the event names that a
 * fake script engine collects. The engine has to outlive the box, because removing a box that is
 * being edited still sends events.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "WidgetImages.h"
#include "core/base/PoolManager.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/Settings.h"
#include "core/event/IMEDispatcher.h"
#include "core/frame/ScriptSupport.h"
#include "platform/linux/HostView.h"
#include "platform/linux/Injection.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "scene/Layer.h"
#include "scene/SpriteFrameCache.h"
#include "support/FakeScriptEngine.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "text/Label.h"
#include "widgets/EditBox.h"
#include "widgets/EditBoxImplLinux.h"

namespace mica {
namespace {

using ui::EditBox;
using ui::EditBoxImplLinux;
using Strings = std::vector<std::string>;
// A font file of the system, used where a test needs a real font path and where the boxes are
// compared with a stored image.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/// The Linux editor, recording the calls the box forwards to it.
class RecordingImpl : public EditBoxImplLinux {
public:
    using EditBoxImplLinux::EditBoxImplLinux;
    // Notes the call, then passes it on, so the labels still change and a test can check both the
    // call and its effect.
    void setFont(const char* name, int size) override
    {
        calls.push_back("font " + std::string(name) + " " + std::to_string(size));
        EditBoxImplLinux::setFont(name, size);
    }
    void setPlaceholderFont(const char* name, int size) override
    {
        calls.push_back("placeholder font " + std::string(name) + " " + std::to_string(size));
        EditBoxImplLinux::setPlaceholderFont(name, size);
    }
    void doAnimationWhenKeyboardMove(float duration, float distance) override
    {
        // The distance is cut to a whole number, so an expected entry reads "move 120" without
        // decimals.
        calls.push_back("move " + std::to_string(static_cast<int>(distance)));
        EditBoxImplLinux::doAnimationWhenKeyboardMove(duration, distance);
    }
    // Oldest first. Tests clear it before the part they look at, as setting up a box may make
    // calls of its own.
    Strings calls;
};

/// A box with the recording editor, or with none when `failing`.
class ProbeBox : public EditBox {
public:
    // The cast gives the null pointer a type and so selects the overload that takes a sprite. No
    // background is needed for these tests.
    static ProbeBox* create(const Size& size, bool failing = false)
    {
        auto* box = new ProbeBox();
        // Set before the init call, since init is what asks createEditBoxImpl() for the editor.
        box->m_failing = failing;
        if (!box->initWithSizeAndBackgroundSprite(size, static_cast<ui::Scale9Sprite*>(nullptr))) {
            // A box that failed to init is not in the autorelease pool yet, so it is deleted
            // directly.
            delete box;
            return nullptr;
        }
        box->autorelease();
        return box;
    }
    // The cast holds because createEditBoxImpl() makes no other kind of editor. A failing box has
    // none, but create() does not return such a box.
    RecordingImpl* impl() const { return static_cast<RecordingImpl*>(m_editBoxImpl); }

protected:
    // Returning null is how a test makes init fail.
    ui::EditBoxImpl* createEditBoxImpl() override { return m_failing ? nullptr : new RecordingImpl(this); }
    bool m_failing{false};
};

/// Keeps the names of the edit box events a script would receive.
class EventNames : public test::FakeScriptEngine {
public:
    // Turns an event into the handler's number and its name, such as "7 changed", so that tests
    // can compare a whole sequence with one list. Events of other types are passed over.
    int sendEvent(ScriptEvent* event) override
    {
        if (event->type == kCommonEvent) {
            auto* args = static_cast<CommonScriptArgs*>(event->data);
            names.push_back(std::to_string(args->handler) + " " + args->eventName);
            sources.push_back(args->eventSource);
            // Runs after the name is stored, so the event is on record even if the hook drops the
            // box. Events that the hook causes are added behind it.
            if (hook)
                hook(args->eventName);
        }
        return 0;
    }
    /// A script's handler at work, told each event's name.
    std::function<void(const std::string&)> hook;
    Strings names;
    // Bare pointers for comparing addresses. A box may be gone by the time they are read, so they
    // must not be followed.
    std::vector<Ref*> sources;
};

// Gives each test a box in a scene with script handler 7, hence the "7 " in front of expected
// events. The scene and the autorelease pool hold the box; the test has a plain pointer.
class EditBoxTest : public test::WidgetFixture {
protected:
    void SetUp() override
    {
        // Called for its effect, so that the GL context exists before the fixture and the box's
        // labels are set up.
        test::glTestContext();
        WidgetFixture::SetUp();
        // The test does not delete the engine: it hands it to the manager, which TearDown()
        // destroys.
        engine = new EventNames();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        // Placed by its corner, the box spans x 100 to 300 and y 100 to 130. The tap at (110, 110)
        // and the expected keyboard distances and field origins build on these numbers.
        box = ProbeBox::create(Size(200, 30));
        ASSERT_NE(box, nullptr);
        box->setAnchorPoint(Vec2::ZERO);
        box->setPosition(Vec2(100, 100));
        scene->addChild(box);
        box->registerScriptEditBoxHandler(7);
    }
    void TearDown() override
    {
        // A test may have dropped the box and left the pointer null. Otherwise removing it ends an
        // edit that is still open, which sends events, so the engine must still be there.
        if (box != nullptr)
            box->removeFromParent();
        // Lets go of the box and other autoreleased objects while the script engine still exists;
        // the engine goes next and the fixture last.
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::destroyInstance();
        WidgetFixture::TearDown();
    }
    // Sends the text as one insert, its length in bytes, to whatever is being edited at the time.
    // With no open edit it reaches nothing.
    static void type(const std::string& text) { IMEDispatcher::sharedDispatcher()->dispatchInsertText(text.c_str(), text.size()); }
    void tap()
    {
        // A point inside the box near its left end. A press and a release at the same place make a
        // tap.
        began(110, 110);
        ended(110, 110);
    }
    // Asks the editor each time, so it needs a box that is still there.
    Label* textLabel() const { return box->impl()->getTextLabel(); }
    Label* placeholderLabel() const { return box->impl()->getPlaceholderLabel(); }

    EventNames* engine{nullptr};
    // Null once a test has let the box go, which TearDown() checks for.
    ProbeBox* box{nullptr};
};

TEST_F(EditBoxTest, FontSettingsWaitForNameAndSize)
{
    RecordingImpl* impl = box->impl();
    // Drops what setting up the box recorded, so an empty list means that the name alone forwarded
    // nothing.
    impl->calls.clear();
    box->setFontName(kFontFile);
    EXPECT_TRUE(impl->calls.empty()) << "no size yet";
    box->setFontSize(20);
    EXPECT_EQ(impl->calls, (Strings{"font " + std::string(kFontFile) + " 20"}));
    EXPECT_EQ(textLabel()->getSystemFontSize(), 20);

    ProbeBox* other = ProbeBox::create(Size(100, 30));
    other->impl()->calls.clear();
    // This box has no font name yet, so the size for the text is not forwarded and leaves no entry
    // in the list below.
    other->setFontSize(20);
    other->setPlaceholderFont("Serif", 12);
    // The new name goes out with the placeholder's own 12 and not with the 20 just set for the
    // text.
    other->setPlaceholderFontName("Mono");
    EXPECT_EQ(other->impl()->calls, (Strings{"placeholder font Serif 12", "placeholder font Mono 12"}))
        << "the placeholder keeps its own size, whatever the text's";
    // Null is ignored by all three setters: the name stays empty and the list stays at the two
    // earlier calls.
    other->setFontName(nullptr);
    other->setText(nullptr);
    other->setPlaceHolder(nullptr);
    EXPECT_EQ(other->getFontName(), "");
    EXPECT_EQ(other->impl()->calls.size(), 2u) << "null names and texts are ignored";
}

TEST_F(EditBoxTest, InitFailsWithoutAnEditorAndFallsBackToAnEmptyBackground)
{
    EXPECT_EQ(ProbeBox::create(Size(50, 20), true), nullptr);
    // An image that does not load leaves a background of the box's size. The second box checks the
    // same for a missing sprite frame.
    EditBox* plain = EditBox::create(Size(80, 24), "no/such/image.png");
    ASSERT_NE(plain, nullptr) << "a background that does not load is no reason to fail";
    ASSERT_NE(plain->getBackground(), nullptr);
    EXPECT_EQ(plain->getBackground()->getContentSize(), Size(80, 24));
    EditBox* fromFrame = EditBox::create(Size(80, 24), "no_such_frame", ui::Widget::TextureResType::PLIST);
    ASSERT_NE(fromFrame, nullptr);
    EXPECT_NE(fromFrame->getBackground(), nullptr);
}

TEST_F(EditBoxTest, ATapEditsAndTheReturnKeyEnds)
{
    box->setPlaceHolder("name");
    EXPECT_TRUE(placeholderLabel()->isVisible());
    began(110, 110);
    cancelled(110, 110);
    EXPECT_FALSE(box->getImpl()->isEditing()) << "a cancelled tap does not open the keyboard";

    tap();
    ASSERT_TRUE(box->getImpl()->isEditing());
    EXPECT_TRUE(box->impl()->getCaret()->isVisible());
    type("ab");
    type("c");
    IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
    // One insert with a letter and a line break: the letter goes in first, then the break ends the
    // edit and stays out of the text.
    type("d\n");
    EXPECT_FALSE(box->getImpl()->isEditing());
    EXPECT_EQ(box->getText(), "abd");
    // Four changes: "ab" arrives as one insert and counts once, then "c", the deletion, and "d".
    // The line break adds no change, only the end and the return.
    EXPECT_EQ(engine->names, (Strings{"7 began", "7 changed", "7 changed", "7 changed", "7 changed", "7 ended", "7 return"}));
    EXPECT_EQ(engine->sources.front(), box);
    EXPECT_TRUE(textLabel()->isVisible());
    EXPECT_FALSE(placeholderLabel()->isVisible());
    EXPECT_FALSE(box->impl()->getCaret()->isVisible());
    EXPECT_EQ(textLabel()->getString(), "abd");

    engine->names.clear();
    type("x");
    EXPECT_EQ(box->getText(), "abd") << "text reaches only a box being edited";
    tap();
    // The pool still holds the box from SetUp(), so it survives being removed and can be used
    // again.
    box->removeFromParent();
    EXPECT_EQ(engine->names, (Strings{"7 began", "7 ended", "7 return"})) << "leaving the scene ends the edit";
    // Put back so that TearDown() finds the box in the scene as usual.
    scene->addChild(box);
}

TEST_F(EditBoxTest, AHandlerMayDropTheBoxWhileTextArrives)
{
    // Two inputs, since a line break after the letters would go on to end the edit of a box that
    // is already gone. Both must give the same events.
    struct Case {
        const char* name;
        const char* typed;
    };
    // The scene holds the box's last reference; the handler lets it go at the first change.
    const Case cases[] = {{"a line", "ab\n"}, {"text", "ab"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case has dropped its box, so the second builds one like that of SetUp().
        if (box == nullptr) {
            box = ProbeBox::create(Size(200, 30));
            ASSERT_NE(box, nullptr);
            box->setAnchorPoint(Vec2::ZERO);
            box->setPosition(Vec2(100, 100));
            scene->addChild(box);
            box->registerScriptEditBoxHandler(7);
        }
        // create() left a reference in the autorelease pool. Until that is cleared, removing the
        // box from the scene would not destroy it and the case would test nothing.
        PoolManager::getInstance()->getCurrentPool()->clear();
        tap();
        ASSERT_TRUE(box->getImpl()->isEditing());
        engine->names.clear();
        engine->hook = [this](const std::string& name) {
            // The pointer is cleared before the removal, because removing the box sends "ended"
            // and "return" through this same hook and the box may be gone afterwards.
            if (name == "changed" && box != nullptr) {
                ProbeBox* dropped = box;
                box = nullptr;
                dropped->removeFromParent();
            }
        };
        type(c.typed);
        // Cleared before the next round, whose tap and set-up must not run the hook.
        engine->hook = nullptr;
        EXPECT_EQ(box, nullptr);
        // "ended" and "return" come from leaving the scene. The line break in the first case adds
        // nothing after them.
        EXPECT_EQ(engine->names, (Strings{"7 changed", "7 ended", "7 return"}));
    }
}

TEST_F(EditBoxTest, EmptyingTheBoxLeavesItsEditorWorking)
{
    // Takes away all children of the box, after which typing and setText() still have to reach a
    // working label.
    box->removeAllChildren();
    tap();
    type("ok\n");
    box->setText("later");
    EXPECT_EQ(box->getText(), "later");
    EXPECT_EQ(textLabel()->getString(), "later");
}

TEST_F(EditBoxTest, HandlersAndEventsGoThroughTheScriptEngine)
{
    box->registerScriptEditBoxHandler(8);
    // The fake engine records its calls. at(0) throws when there was none, so a handler that was
    // not released fails the test.
    EXPECT_EQ(engine->callsNamed("removeScriptHandler").at(0).arg, 7) << "the first handler is released";
    box->unregisterScriptEditBoxHandler();
    EXPECT_EQ(box->getScriptEditBoxHandler(), 0);
    tap();
    type("a\n");
    EXPECT_TRUE(engine->names.empty()) << "handler 0 hears nothing";
}

TEST_F(EditBoxTest, MaxLengthCountsUtf16UnitsAndRefusesALongerEditWhole)
{
    // A negative maximum means no limit and 0 takes no text at all. The literals are split before
    // letters such as "d" because a hex escape would take in any hex digit that follows it.
    struct Case {
        int max;
        const char* before;
        const char* typed;
        const char* after;
    } cases[] = {
        {5, "abc", "d", "abcd"},
        {5, "abc", "defg", "abc"},              // a longer paste is refused whole, not cut
        {5, "abc", "de", "abcde"},              // up to the maximum
        {5, "abcde", "f", "abcde"},
        {5, "ab", "c\xF0\x9F\x98\x80" "d", "ab"}, // 2 + 4 units
        {5, "ab", "c\xF0\x9F\x98\x80", "abc\xF0\x9F\x98\x80"}, // 2 + 3 units
        {4, "ab", "c\xF0\x9F\x98\x80", "ab"},
        {-1, "abc", "defghijklmnop", "abcdefghijklmnop"},
        {4, "ab", "\xF0\x9F\x98\x80", "ab\xF0\x9F\x98\x80"}, // one character, two units
        {4, "abc", "\xF0\x9F\x98\x80", "abc"},
        {3, "ab", "\xE2\x82\xAC", "ab\xE2\x82\xAC"},         // one unit
        {0, "", "a", ""},
        {10, "ab", "\xFF\xFE", "ab"},                        // not UTF-8
    };
    for (const Case& c : cases) {
        // The limit is set anew in each round, so a case does not depend on the one before.
        box->setMaxLength(c.max);
        box->setText(c.before);
        tap();
        type(c.typed);
        // Ends the edit so that the next round's tap opens a new one, with the caret behind the
        // new text.
        box->getImpl()->closeKeyboard();
        EXPECT_EQ(box->getText(), c.after) << c.max << " " << c.before << " + " << c.typed;
    }
    // The value of the last case: the getter returns what was set, whatever the text's length.
    EXPECT_EQ(box->getMaxLength(), 10);
}

TEST_F(EditBoxTest, TextAndMaskShown)
{
    box->setText("a\xEF\xBF\xBC" "b");
    EXPECT_EQ(box->getText(), "ab") << "U+FFFC is stripped";
    box->setInputFlag(EditBox::InputFlag::PASSWORD);
    // Three characters in five bytes, as the euro sign takes three. Three marks show that the mask
    // counts characters and not bytes.
    box->setText("ab\xE2\x82\xAC");
    const std::string three = "\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F";
    EXPECT_EQ(textLabel()->getString(), three) << "one mask character per character";
    box->setInputFlag(EditBox::InputFlag::SENSITIVE);
    EXPECT_TRUE(box->impl()->isSecureTextEntry()) << "nothing undoes password mode";
    box->setText("");
    // With no text the placeholder label takes over, in password mode as well.
    EXPECT_FALSE(textLabel()->isVisible());
    EXPECT_TRUE(placeholderLabel()->isVisible());
}

TEST_F(EditBoxTest, LongTextShowsOneLineClippedToTheBox)
{
    const std::string text = "a text far too long to be shown whole in a box of two hundred points";
    // A single letter gives the height of one line, against which the long text is measured below.
    box->setText("a");
    const float lineHeight = textLabel()->getContentSize().height;
    ASSERT_GT(lineHeight, 0);
    box->setText(text.c_str());
    const std::string shown = textLabel()->getString();
    // The label holds only the part that fits, so it has to be a prefix of the text and not the
    // whole.
    EXPECT_EQ(text.compare(0, shown.size(), shown), 0) << "the start of the text: " << shown;
    EXPECT_GT(shown.size(), 10u);
    // 200 - 10 = 190 points for the text, with one more allowed for rounding to whole pixels.
    EXPECT_LE(textLabel()->getContentSize().width, 190 + 1) << "the content width - 10, to the pixel";
    EXPECT_FLOAT_EQ(textLabel()->getContentSize().height, lineHeight) << "one line";
    // Changing the size alone has to fit the text again: 400 - 10 = 390 points are free now,
    // without another setText().
    box->setContentSize(Size(400, 30));
    EXPECT_GT(textLabel()->getString().size(), shown.size()) << "a wider box shows more";
    EXPECT_LE(textLabel()->getContentSize().width, 390 + 1);
    box->setText("short");
    EXPECT_EQ(textLabel()->getString(), "short");
}

TEST_F(EditBoxTest, KeyboardTablesAreKeptAndReported)
{
    using K = EditBoxImplLinux::KeyboardType;
    // The last entry is a value outside the enum, which must end at the default keyboard and not
    // at whatever the entry before had set.
    const std::pair<EditBox::InputMode, K> modes[] = {
        {EditBox::InputMode::EMAIL_ADDRESS, K::EMAIL_ADDRESS}, {EditBox::InputMode::NUMERIC, K::DECIMAL_PAD},
        {EditBox::InputMode::DECIMAL, K::DECIMAL_PAD},         {EditBox::InputMode::PHONE_NUMBER, K::PHONE_PAD},
        {EditBox::InputMode::URL, K::URL},                     {EditBox::InputMode::SINGLE_LINE, K::DEFAULT},
        {EditBox::InputMode::ANY, K::DEFAULT},                 {static_cast<EditBox::InputMode>(42), K::DEFAULT},
    };
    for (const auto& [mode, keyboard] : modes) {
        box->setInputMode(mode);
        EXPECT_EQ(static_cast<int>(box->impl()->getKeyboardType()), static_cast<int>(keyboard)) << static_cast<int>(mode);
    }
    using R = EditBoxImplLinux::ReturnKeyType;
    const std::pair<EditBox::KeyboardReturnType, R> returns[] = {
        {EditBox::KeyboardReturnType::DONE, R::DONE},     {EditBox::KeyboardReturnType::SEND, R::SEND},
        {EditBox::KeyboardReturnType::SEARCH, R::SEARCH}, {EditBox::KeyboardReturnType::GO, R::GO},
        {EditBox::KeyboardReturnType::DEFAULT, R::DEFAULT},
    };
    for (const auto& [type, key] : returns) {
        box->setReturnType(type);
        EXPECT_EQ(static_cast<int>(box->impl()->getReturnKeyType()), static_cast<int>(key)) << static_cast<int>(type);
    }
    using C = EditBoxImplLinux::AutocapitalizationType;
    const std::pair<EditBox::InputFlag, C> caps[] = {
        {EditBox::InputFlag::INITIAL_CAPS_WORD, C::WORDS},
        {EditBox::InputFlag::INITIAL_CAPS_SENTENCE, C::SENTENCES},
        {EditBox::InputFlag::INITIAL_CAPS_ALL_CHARACTERS, C::ALL_CHARACTERS},
    };
    for (const auto& [flag, cap] : caps) {
        box->setInputFlag(flag);
        EXPECT_EQ(static_cast<int>(box->impl()->getAutocapitalizationType()), static_cast<int>(cap));
    }
    // The capitalisation flags above must leave autocorrection alone. SENSITIVE turns it off
    // without hiding the text, as only PASSWORD does that.
    EXPECT_EQ(box->impl()->getAutocorrectionType(), EditBoxImplLinux::AutocorrectionType::DEFAULT);
    box->setInputFlag(EditBox::InputFlag::SENSITIVE);
    EXPECT_EQ(box->impl()->getAutocorrectionType(), EditBoxImplLinux::AutocorrectionType::NO);
    EXPECT_FALSE(box->impl()->isSecureTextEntry());
}

TEST_F(EditBoxTest, TheBoxAsksToStayAboveTheKeyboard)
{
    RecordingImpl* impl = box->impl();
    impl->calls.clear();
    IMEKeyboardNotificationInfo info;
    // The keyboard's top edge is at 216, above the box's lower edge at 100.
    info.end = Rect(0, 0, 480, 216);
    info.duration = 0.25f;
    IMEDispatcher::sharedDispatcher()->dispatchKeyboardWillShow(info);
    IMEDispatcher::sharedDispatcher()->dispatchKeyboardWillHide(info);
    // The box keeps 4 points clear below itself, so its lower limit is 96 and the way up is 216 -
    // 96 = 120. Hiding asks for the same distance back, and the stored height stays 120.
    EXPECT_EQ(impl->calls, (Strings{"move 120", "move -120"})) << "216 - (100 - 4)";
    EXPECT_FLOAT_EQ(box->getAdjustHeight(), 120);

    impl->calls.clear();
    // One point past the limit: 221 - 4 = 217 lies above the keyboard's 216, so there is no call.
    box->setPosition(Vec2(100, 221));
    IMEDispatcher::sharedDispatcher()->dispatchKeyboardWillShow(info);
    EXPECT_TRUE(impl->calls.empty()) << "a box above the keyboard asks for nothing";
}

TEST_F(EditBoxTest, TheFieldFollowsTheBoxInViewPoints)
{
    box->updatePosition(0.1f);
    // The view is 320 high with y running down: the box's top edge at 130 becomes 190. After the
    // move below, its top at 20 + 30 = 50 becomes 270, with no further call to updatePosition().
    EXPECT_EQ(box->impl()->getFieldOrigin(), Vec2(100, 320 - 130)) << "top-left corner, y down";
    box->setPosition(Vec2(10, 20));
    EXPECT_EQ(box->impl()->getFieldOrigin(), Vec2(10, 320 - 50));
}

/// Editing through the host view, as the window's keys and text reach the box.
class EditBoxCaretTest : public EditBoxTest {
protected:
    using Key = HostTextField::Key;
    // The view is attached after the box exists, and keys and text sent through Injection then
    // reach the box being edited.
    void SetUp() override
    {
        EditBoxTest::SetUp();
        Injection::attach(&view, nullptr);
    }
    // The reverse order: the base class removes the box and so ends an open edit while the view is
    // still attached.
    void TearDown() override
    {
        EditBoxTest::TearDown();
        Injection::detach();
    }
    /// One step: "<" ">" home "^" end "$", "B" backspace, "D" forward delete, "+text" types text.
    static void step(const std::string& op)
    {
        // "+" is looked at first and the rest of the string is the text, so "+x" types an x and
        // "+B" types a B instead of deleting. A string that matches nothing does nothing.
        if (op[0] == '+')
            Injection::insertText(op.substr(1));
        else if (op == "<")
            Injection::editKey(Key::Left);
        else if (op == ">")
            Injection::editKey(Key::Right);
        else if (op == "^")
            Injection::editKey(Key::Home);
        else if (op == "$")
            Injection::editKey(Key::End);
        else if (op == "B")
            Injection::deleteBackward();
        else if (op == "D")
            Injection::editKey(Key::DeleteForward);
    }
    // The caret index counts bytes of the UTF-8 text, which is why it can cut the string directly:
    // behind "a\xC3\xA9" it is 3, not 2.
    std::string beforeCaret() const { return box->getText().substr(0, box->impl()->getCaretIndex()); }
    // Measured from the box's left edge. The box stands at x 100, so tests add 100 to tap where
    // the caret is.
    float caretX() const { return box->impl()->getCaret()->getPositionX(); }
    // A refused edit sends no event, so this tells a refusal from an edit that changed nothing
    // visible.
    size_t changes() const { return std::count(engine->names.begin(), engine->names.end(), "7 changed"); }

    HostView view{480, 320, 1};
};

TEST_F(EditBoxCaretTest, KeysMoveTheCaretByCharacterAndEditThere)
{
    // Four characters in seven bytes, of one, two, three and one. A step that moved by bytes would
    // stop inside a character.
    const std::string text = "a\xC3\xA9\xE6\xBC\xA2" "b"; // a é 漢 b
    struct Case {
        const char* name;
        std::string before;
        int max;
        Strings ops;
        std::string after;
        std::string beforeCaret;
        size_t changes;
    };
    // The steps start with the caret at the end, where the opening tap leaves it. In the limit
    // cases the text is 4 units long: with a maximum of 6, "xyz" would make 7 and is refused,
    // while "xy" makes 6 and goes in.
    const Case cases[] = {
        {"left over a three-byte character", text, -1, {"<", "<"}, text, "a\xC3\xA9", 0},
        {"types in the middle", text, -1, {"^", ">", ">", "+x"}, "a\xC3\xA9x\xE6\xBC\xA2" "b", "a\xC3\xA9x", 1},
        {"backspace removes a whole character", text, -1, {"<", "B"}, "a\xC3\xA9" "b", "a\xC3\xA9", 1},
        {"forward delete at the start", text, -1, {"^", "D", "D"}, "\xE6\xBC\xA2" "b", "", 2},
        {"forward delete at the end does nothing", text, -1, {"$", "D"}, text, text, 0},
        {"backspace and left at the start do nothing", text, -1, {"^", "B", "<"}, text, "", 0},
        {"right at the end stays", text, -1, {">"}, text, text, 0},
        {"typed text lands before the caret", "", -1, {"+\xC3\xA9", "+\xE6\xBC\xA2", "<", "+a"},
         "\xC3\xA9" "a\xE6\xBC\xA2", "\xC3\xA9" "a", 3},
        {"max length counts at the caret", text, 5, {"^", "+x", "+y"}, "x" + text, "x", 1},
        {"a longer paste is refused whole", text, 6, {"^", ">", "+xyz"}, text, "a", 0},
        {"a paste that fits goes in", text, 6, {"^", ">", "+xy"}, "axy\xC3\xA9\xE6\xBC\xA2" "b", "axy", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box->setMaxLength(c.max);
        box->setText(c.before.c_str());
        tap();
        ASSERT_TRUE(box->getImpl()->isEditing());
        // Drops what opening the keyboard sent, so just the steps' own changes are counted.
        engine->names.clear();
        for (const std::string& op : c.ops)
            step(op);
        EXPECT_EQ(box->getText(), c.after);
        EXPECT_EQ(beforeCaret(), c.beforeCaret);
        EXPECT_EQ(changes(), c.changes);
        box->getImpl()->closeKeyboard();
        // Closing the keyboard ends the edit, and "return" is its last event.
        EXPECT_EQ(engine->names.back(), "7 return");
    }
}

TEST_F(EditBoxCaretTest, ATapPutsTheCaretAndKeysFollowIt)
{
    box->setText("abcdef");
    tap();
    // From the start, three steps right put the caret between "c" and "d", whose position serves
    // as the target of the taps below.
    for (const char* op : {"^", ">", ">", ">"})
        step(op);
    const float afterC = caretX();
    EXPECT_GT(afterC, EditBoxImplLinux::kTextInset);
    step("$");
    EXPECT_GT(caretX(), afterC);
    engine->names.clear();
    // One point right of that edge, which is still nearer to it than to the far side of "d", so
    // the caret goes back to the edge.
    began(100 + afterC + 1, 110);
    ended(100 + afterC + 1, 110);
    EXPECT_EQ(beforeCaret(), "abc");
    EXPECT_FLOAT_EQ(caretX(), afterC);
    EXPECT_TRUE(engine->names.empty()) << "a tap while editing only moves the caret";
    step("B");
    EXPECT_EQ(box->getText(), "abdef");
    // Left of the inset where the text begins, so the caret goes to the very start.
    began(100 + 1, 110);
    ended(100 + 1, 110);
    EXPECT_EQ(beforeCaret(), "");

    // The tap that opens the keyboard leaves the caret at the end.
    box->getImpl()->closeKeyboard();
    engine->names.clear();
    // The same point as before, but now the tap opens the keyboard and its place is ignored.
    began(100 + afterC + 1, 110);
    ended(100 + afterC + 1, 110);
    EXPECT_EQ(engine->names, (Strings{"7 began"}));
    EXPECT_EQ(beforeCaret(), "abdef");
}

TEST_F(EditBoxCaretTest, PasswordModeMasksWhileTheCaretEdits)
{
    box->setInputFlag(EditBox::InputFlag::PASSWORD);
    // Five bytes, three characters. One step left lands before the euro sign, so backspace takes
    // the "b" and leaves two marks.
    box->setText("ab\xE2\x82\xAC");
    tap();
    step("$");
    const float atEnd = caretX();
    const std::string bullet = "\xE2\x97\x8F";
    EXPECT_EQ(textLabel()->getString(), bullet + bullet + bullet) << "one mask character per character";
    step("<");
    EXPECT_LT(caretX(), atEnd);
    step("B");
    EXPECT_EQ(box->getText(), "a\xE2\x82\xAC");
    EXPECT_EQ(textLabel()->getString(), bullet + bullet);
}

TEST_F(EditBoxCaretTest, TheTextScrollsToKeepTheCaretInTheBox)
{
    const std::string text = "a text far too long to be shown whole in a box of two hundred points";
    box->setText(text.c_str());
    tap();
    step("$");
    // Index of the first character shown. It is above zero because the text is wider than the box
    // and the caret is at its end.
    const size_t scrolled = box->impl()->getScrollIndex();
    EXPECT_GT(scrolled, 0u);
    EXPECT_LE(caretX(), 200 - EditBoxImplLinux::kTextInset);
    const std::string shown = textLabel()->getString();
    EXPECT_EQ(text.substr(scrolled, shown.size()), shown) << "the label starts at the first shown character";
    step("^");
    EXPECT_EQ(box->impl()->getScrollIndex(), 0u);
    EXPECT_FLOAT_EQ(caretX(), EditBoxImplLinux::kTextInset);
    step("$");
    // After twenty deletions less text has to be hidden, so the view must move back and not leave
    // a gap on the right.
    for (int i = 0; i < 20; ++i)
        step("B");
    EXPECT_LT(box->impl()->getScrollIndex(), scrolled) << "hidden text comes back as the text shrinks";
    box->getImpl()->closeKeyboard();
    // rfind() with position 0 matches at the start only, so this says that the text begins with
    // what the label shows.
    EXPECT_EQ(box->getText().rfind(textLabel()->getString(), 0), 0u) << "not editing, the text shows from its start";
}

TEST_F(EditBoxCaretTest, TheCaretBlinksWhileEditing)
{
    tap();
    auto* impl = box->impl();
    // The extra 0.01 makes every second step land just past a change, away from the exact moment
    // where rounding would decide.
    const float half = EditBoxImplLinux::kBlinkInterval / 2 + 0.01f;
    struct Step {
        float dt;
        bool visible;
    };
    // Visible in the first interval, hidden in the second: after half an interval on, after one
    // off, after one and a half still off, after two on again. Four whole intervals more change
    // nothing, so one long frame leaves the caret as it was.
    const Step steps[] = {{half, true}, {half, false}, {half, false}, {half, true}, {4 * EditBoxImplLinux::kBlinkInterval, true}};
    for (const Step& s : steps) {
        impl->updatePosition(s.dt);
        EXPECT_EQ(impl->getCaret()->isVisible(), s.visible) << s.dt;
    }
    impl->updatePosition(half);
    impl->updatePosition(half);
    ASSERT_FALSE(impl->getCaret()->isVisible());
    // The blink has just hidden the caret, so only the edit itself can bring it back.
    step("+a");
    EXPECT_TRUE(impl->getCaret()->isVisible()) << "an edit shows the caret at once";
    box->getImpl()->closeKeyboard();
    impl->updatePosition(EditBoxImplLinux::kBlinkInterval);
    EXPECT_FALSE(impl->getCaret()->isVisible());
}

TEST_F(EditBoxCaretTest, PastedTextStaysOnOneLineWithinTheMaxLength)
{
    box->setText("ab");
    tap();
    step("<");
    // Each of the three line break characters becomes a space, so "x\ny\r\n" turns into "x y" and
    // two spaces. Typed through type(), a break would have ended the edit.
    Injection::paste("x\ny\r\n");
    EXPECT_TRUE(box->getImpl()->isEditing()) << "a pasted line break does not end the edit";
    EXPECT_EQ(box->getText(), "ax y  b");
    EXPECT_EQ(beforeCaret(), "ax y  ");
    // The text has 7 units. Three more make 10 and are refused, two make 9 and fit exactly.
    box->setMaxLength(9);
    Injection::paste("123");
    EXPECT_EQ(box->getText(), "ax y  b") << "refused whole";
    Injection::paste("12");
    EXPECT_EQ(box->getText(), "ax y  12b");
}

TEST_F(EditBoxCaretTest, TheCaretStandsAtTheEdgeOfTheCharacterDrawn)
{
    // No spaces: a label leaves trailing ones out of its width.
    const std::string text = "Mississippi-Wavy_Text-ABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789-AVAWAY";
    box->setText(text.c_str());
    tap();
    struct Case {
        const char* name;
        Strings ops;
    };
    // Each case starts with home or end, so it does not depend on where the one before left the
    // caret.
    const Case cases[] = {
        {"one in", {"^", ">"}},
        {"twelve in", {"^", ">", ">", ">", ">", ">", ">", ">", ">", ">", ">", ">", ">"}},
        {"at the end, scrolled", {"$"}},
        {"five back from the end", {"$", "<", "<", "<", "<", "<"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& op : c.ops)
            step(op);
        const size_t scroll = box->impl()->getScrollIndex();
        const size_t caret = box->impl()->getCaretIndex();
        // What a label draws of the text before the caret, in the box's font.
        Label* before = Label::createWithSystemFont(text.substr(scroll, caret - scroll),
                                                    textLabel()->getSystemFontName(), textLabel()->getSystemFontSize());
        EXPECT_NEAR(caretX() - EditBoxImplLinux::kTextInset, before->getContentSize().width, 1.0f);
        EXPECT_LE(caretX(), 200 - EditBoxImplLinux::kTextInset);
    }
}

TEST_F(EditBoxCaretTest, AnEditMeasuresAsTheWholeTextWould)
{
    // Edits beside kerning pairs: the neighbours' advances change with them.
    struct Case {
        const char* name;
        const char* before;
        Strings ops;
    };
    const Case cases[] = {
        {"typed inside a pair", "AVAV", {"^", ">", "+T"}},
        {"deleted inside", "ATAV", {"^", ">", ">", "B"}},
        {"deleted forward", "AVTA", {"^", ">", "D"}},
        {"typed at the start", "VAVA", {"^", "+A"}},
        {"typed at the end", "AVA", {"$", "+V"}},
        {"pasted in the middle", "AAAA", {"^", ">", ">", "+VAVTo\xC3\xA9"}},
    };
    // Walks the caret from the start to the end and notes its position before each step, size() +
    // 1 values in all. A two-byte character makes the walk one step too long, which repeats the
    // last edge, in both lists alike.
    auto edges = [this] {
        std::vector<float> xs;
        step("^");
        for (size_t i = 0; i <= box->getText().size(); ++i, step(">"))
            xs.push_back(caretX());
        return xs;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box->setText(c.before);
        tap();
        for (const std::string& op : c.ops)
            step(op);
        const std::vector<float> edited = edges();
        box->getImpl()->closeKeyboard();
        // Sets the same text again outside an edit, so it is measured as a whole. Those positions
        // are the reference for the ones that editing produced.
        box->setText(box->getText().c_str());
        tap();
        const std::vector<float> fresh = edges();
        ASSERT_EQ(edited.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i)
            EXPECT_NEAR(edited[i], fresh[i], 1e-3f) << "edge " << i;
        box->getImpl()->closeKeyboard();
    }
}

TEST_F(EditBoxCaretTest, ALongTextIsDrawnAtEveryLength)
{
    // One length well beyond the box and one far beyond that, as a label must still show text when
    // nearly all of it is hidden.
    for (size_t length : {1500u, 20000u}) {
        SCOPED_TRACE(length);
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += static_cast<char>('a' + i % 26);
        box->setText(text.c_str());
        EXPECT_EQ(textLabel()->getString(), text.substr(0, textLabel()->getString().size()));
        EXPECT_GT(textLabel()->getContentSize().width, 150);
        tap();
        for (const char* op : {"$", "^", "$"}) {
            step(op);
            // More than 150 of the 190 points in use means that the line is well filled, neither
            // blank nor cut short, whichever end is shown.
            EXPECT_GT(textLabel()->getContentSize().width, 150) << op;
            EXPECT_LE(textLabel()->getContentSize().width, 190 + 1) << op;
        }
        EXPECT_EQ(box->impl()->getCaretIndex(), length);
        EXPECT_NEAR(caretX() - EditBoxImplLinux::kTextInset, textLabel()->getContentSize().width, 1.0f)
            << "the caret after the last character drawn";
        box->getImpl()->closeKeyboard();
    }
}

TEST_F(EditBoxCaretTest, TheLengthCapRefusesLongerTypedAndSetTextsWhole)
{
    // The cap is a setting that applies besides each box's own maximum. Here 8 is the longest text
    // allowed.
    Settings::getInstance()->set(EditBoxImplLinux::kMaxTextLengthSetting, "8");
    test::LogCapture log;
    // Ten characters exceed the cap, so the box stays empty instead of keeping the first eight,
    // and the refusal is logged.
    box->setText("0123456789");
    EXPECT_EQ(box->getText(), "");
    EXPECT_TRUE(log.contains("editbox.max_text_length"));
    box->setText("0123");
    tap();
    log.clear();
    // 4 + 8 = 12 is too long. The next paste makes 4 + 4 = 8 and is taken.
    Injection::paste("abcdefgh");
    EXPECT_EQ(box->getText(), "0123") << "refused whole";
    EXPECT_TRUE(log.contains("editbox.max_text_length"));
    Injection::paste("abcd");
    EXPECT_EQ(box->getText(), "0123abcd") << "up to the cap";
    log.clear();
    box->setMaxLength(7);
    step("B");
    step("B");
    // 6 + 3 = 9 exceeds both the box's maximum of 7 and the cap of 8. The box's own limit decides
    // and logs nothing, whereas one more letter reaches 7 and goes in.
    step("+xyz");
    EXPECT_EQ(box->getText(), "0123ab") << "the box's own maximum, refused silently";
    step("+x");
    EXPECT_EQ(box->getText(), "0123abx");
    EXPECT_FALSE(log.contains("editbox.max_text_length"));
    // The settings are shared by the whole process, so a cap left behind would limit the boxes of
    // later tests.
    Settings::getInstance()->unset(EditBoxImplLinux::kMaxTextLengthSetting);
}

/// Boxes drawn by the engine: text, placeholder and one being edited with its caret.
class EditBoxGoldenTest : public test::SpriteGLFixture {
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // Supplies the sprite frames that the boxes take their background from. TearDown() removes
        // them again before the base class cleans up.
        test::addWidgetFrames();
    }
    void TearDown() override
    {
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        SpriteGLFixture::TearDown();
    }
};

TEST_F(EditBoxGoldenTest, TextPlaceholderAndCaret)
{
    Node* root = Node::create();
    const char* texts[] = {"Ab", "", ""};
    std::vector<EditBox*> boxes;
    for (int i = 0; i < 3; ++i) {
        EditBox* box = EditBox::create(Size(60, 18), "bar", ui::Widget::TextureResType::PLIST);
        ASSERT_NE(box, nullptr);
        box->setAnchorPoint(Vec2::ZERO);
        // Each box is 18 high and 21 below the one before: y is 44, 23 and 2, with 3 points
        // between them.
        box->setPosition(Vec2(2, 44 - 21 * i));
        box->setFont(kFontFile, 12);
        box->setPlaceholderFont(kFontFile, 12);
        box->setFontColor(Color3B::BLACK);
        box->setPlaceholderFontColor(Color3B(255, 255, 0));
        box->setPlaceHolder("Pq");
        box->setText(texts[i]);
        root->addChild(box);
        boxes.push_back(box);
    }
    // The test puts the root in no scene, so it sends the enter and exit calls itself, with the
    // keyboard opened and closed between them.
    root->onEnter();
    boxes[2]->getImpl()->openKeyboard();
    // Only the third box is being edited, so the letter goes there. One image then shows a text, a
    // placeholder and an open edit.
    IMEDispatcher::sharedDispatcher()->dispatchInsertText("W", 1);
    drawFrame(root);
    EXPECT_TRUE(test::matchesGolden("widgets/goldens/edit_boxes.png", kFrame, kFrame, frame(), {8, 0.01}));
    boxes[2]->getImpl()->closeKeyboard();
    root->onExit();
}

} // namespace
} // namespace mica
