/*
 * Drives the shared IMEDispatcher through delegates that write every call they receive into one
 * journal, so that both the calls and their order can be compared. A delegate registers itself
 * when constructed and drops out when destroyed. Attaching asks the current delegate to let go,
 * then asks the new one, and only then notifies both. Text goes to the attached delegate alone,
 * while keyboard notifications go to every registered one. The dispatcher outlives each test, so
 * no test may leave a delegate attached or registered.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/event/IMEDispatcher.h"

namespace mica {
namespace {

/// Records what reaches it in a shared journal, under its own name.
class RecordingDelegate : public IMEDelegate {
public:
    // The journal is held by reference and must outlive the delegate. The tests meet this by
    // keeping it in the fixture and the delegates in local variables.
    RecordingDelegate(std::string name, std::vector<std::string>& journal, bool canAttach = true,
                      bool canDetach = true)
        : m_canDetach(canDetach), m_name(std::move(name)), m_journal(journal), m_canAttach(canAttach)
    {
    }

    // The comma operator records the question first and then returns the flag, so a refusal shows
    // in the journal too.
    bool canAttachWithIME() override { return note("canAttach"), m_canAttach; }
    bool canDetachWithIME() override { return note("canDetach"), m_canDetach; }
    void didAttachWithIME() override { note("didAttach"); }
    void didDetachWithIME() override { note("didDetach"); }
    // Builds the string from len rather than up to a terminator, so the journal shows the length
    // that was passed.
    void insertText(const char* text, std::size_t len) override { note("insert " + std::string(text, len)); }
    void deleteBackward() override { note("delete"); }
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override
    {
        note("willShow");
        // Changes the caller's info through the reference, which lets a test see whether delegates
        // share one object.
        info.duration += 1.0f;
    }
    void keyboardDidHide(IMEKeyboardNotificationInfo&) override { note("didHide"); }

    // Public so that a test can turn consent on and off while the delegate is attached.
    bool m_canDetach;

private:
    void note(const std::string& what) { m_journal.push_back(m_name + " " + what); }
    std::string m_name;
    std::vector<std::string>& m_journal;
    bool m_canAttach;
};

// Overrides nothing, so it shows the defaults of IMEDelegate.
class PlainDelegate : public IMEDelegate {};

class IMEDispatcherTest : public testing::Test {
protected:
    IMEDispatcher* dispatcher = IMEDispatcher::sharedDispatcher();
    std::vector<std::string> journal;
};

// By default a delegate refuses to attach. With nobody attached, text and deletion have no
// receiver and must be harmless.
TEST_F(IMEDispatcherTest, DefaultDelegateNeverAttachesAndTextIsDropped)
{
    PlainDelegate plain;
    EXPECT_FALSE(plain.attachWithIME());
    EXPECT_EQ(dispatcher->getAttachedDelegate(), nullptr);
    dispatcher->dispatchInsertText("a", 1);
    dispatcher->dispatchDeleteBackward();
    EXPECT_FALSE(plain.detachWithIME());
    EXPECT_EQ(plain.getContentText(), "");
}

TEST_F(IMEDispatcherTest, AttachDetachAndText)
{
    RecordingDelegate a("a", journal);
    ASSERT_TRUE(a.attachWithIME());
    dispatcher->dispatchInsertText("hi", 2);
    // A zero length and a null text are both dropped before they reach the delegate, which is why
    // the journal holds only "insert hi".
    dispatcher->dispatchInsertText("x", 0);
    dispatcher->dispatchInsertText(nullptr, 3);
    dispatcher->dispatchDeleteBackward();
    ASSERT_TRUE(a.detachWithIME());
    // The second detach fails without asking canDetachWithIME again, as the journal has a single
    // "canDetach".
    EXPECT_FALSE(a.detachWithIME()) << "no longer attached";
    dispatcher->dispatchInsertText("lost", 4);
    EXPECT_EQ(journal, (std::vector<std::string>{"a canAttach", "a didAttach", "a insert hi", "a delete",
                                                 "a canDetach", "a didDetach"}));
}

// Both questions come before either notification, so a refusal leaves the old delegate attached
// and untouched.
TEST_F(IMEDispatcherTest, SwitchingDelegates)
{
    RecordingDelegate a("a", journal);
    RecordingDelegate b("b", journal);
    ASSERT_TRUE(a.attachWithIME());
    journal.clear();

    a.m_canDetach = false;
    EXPECT_FALSE(b.attachWithIME());
    EXPECT_EQ(dispatcher->getAttachedDelegate(), &a);
    EXPECT_EQ(journal, (std::vector<std::string>{"a canDetach"})) << "b is not asked once a refuses";

    journal.clear();
    a.m_canDetach = true;
    EXPECT_TRUE(b.attachWithIME());
    EXPECT_EQ(journal,
              (std::vector<std::string>{"a canDetach", "b canAttach", "a didDetach", "b didAttach"}));

    // Attaching the delegate that is already attached is no shortcut: it is asked both questions,
    // detached and attached again.
    journal.clear();
    EXPECT_TRUE(b.attachWithIME()) << "re-attaching the attached delegate";
    EXPECT_EQ(journal,
              (std::vector<std::string>{"b canDetach", "b canAttach", "b didDetach", "b didAttach"}));
    ASSERT_TRUE(b.detachWithIME());
}

// Destruction must clear the dispatcher's pointer, or the insert at the end would reach a dead
// object. It does so without calling didDetachWithIME.
TEST_F(IMEDispatcherTest, DestroyingTheAttachedDelegate)
{
    {
        RecordingDelegate a("a", journal);
        ASSERT_TRUE(a.attachWithIME());
        journal.clear();
    }
    EXPECT_TRUE(journal.empty()) << "no didDetach on destruction";
    EXPECT_EQ(dispatcher->getAttachedDelegate(), nullptr);
    dispatcher->dispatchInsertText("x", 1);
}

TEST_F(IMEDispatcherTest, RefusesUnknownDelegates)
{
    EXPECT_FALSE(dispatcher->attachDelegateWithIME(nullptr));
    EXPECT_FALSE(dispatcher->detachDelegateWithIME(nullptr));
    RecordingDelegate a("a", journal);
    // Undoes the registration made by the constructor, after which even a willing delegate cannot
    // attach.
    dispatcher->removeDelegate(&a);
    EXPECT_FALSE(a.attachWithIME()) << "not registered any more";
    dispatcher->addDelegate(&a);
    // The repeated add must not create a second entry, or one notification would be journaled
    // twice.
    dispatcher->addDelegate(&a);
    IMEKeyboardNotificationInfo info;
    journal.clear();
    dispatcher->dispatchKeyboardWillShow(info);
    EXPECT_EQ(journal, (std::vector<std::string>{"a willShow"})) << "registered once";
}

// Neither delegate is attached, since notifications depend on registration alone. Both add 1 to
// the same info, so 0.25 becomes 1.25 and then 2.25.
TEST_F(IMEDispatcherTest, KeyboardNotificationsReachEveryDelegateNewestFirst)
{
    RecordingDelegate first("first", journal, false);
    RecordingDelegate second("second", journal, false);
    IMEKeyboardNotificationInfo info;
    info.duration = 0.25f;
    dispatcher->dispatchKeyboardWillShow(info);
    dispatcher->dispatchKeyboardDidHide(info);
    EXPECT_EQ(journal, (std::vector<std::string>{"second willShow", "first willShow", "second didHide",
                                                 "first didHide"}));
    EXPECT_FLOAT_EQ(info.duration, 2.25f) << "each delegate sees the changes of the ones before";
}

/// Removes another delegate while being told of the keyboard.
class RemovingDelegate : public IMEDelegate {
public:
    std::unique_ptr<PlainDelegate> victim;
    // Destroys the other delegate, and so unregisters it, while the dispatcher is still going
    // through its delegates.
    void keyboardDidShow(IMEKeyboardNotificationInfo&) override { victim.reset(); }
};

TEST_F(IMEDispatcherTest, DelegateDestroyedDuringANotification)
{
    // Constructed before remover, hence older and next in line when it is destroyed. The
    // dispatcher must not call it afterwards.
    auto victim = std::make_unique<PlainDelegate>();
    RemovingDelegate remover; // newer, so told first
    remover.victim = std::move(victim);
    IMEKeyboardNotificationInfo info;
    dispatcher->dispatchKeyboardDidShow(info);
    EXPECT_EQ(remover.victim, nullptr);
}

} // namespace
} // namespace mica
