/*
 * Tests how a control stores target and action pairs per event bit and calls them when a mask of
 * events is sent. Recorder targets append the action's name and the received bit to a log shared
 * through the fixture, so one comparison checks which actions ran, in what order and with which
 * event. Meddler targets change the registrations from inside a send. The remaining tests cover
 * the control's state and flags, the visibility of its ancestors and the passing of a setting to
 * its children.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/Control.h"
#include "controls/Invocation.h"
#include "core/frame/Director.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

using extension::Control;
using Ev = Control::EventType;

/// A target whose actions write "<name> <bit>" into a shared log.
class Recorder : public Ref {
public:
    // The log is held by reference, so it must outlive the recorder; here it is the fixture's
    // member and recorders are locals of the test bodies.
    Recorder(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}

    void first(Ref*, Ev event) { m_log.push_back(m_name + ".first " + std::to_string(static_cast<int>(event))); }
    void second(Ref*, Ev event) { m_log.push_back(m_name + ".second " + std::to_string(static_cast<int>(event))); }
    // Keeps the sender and writes nothing to the log, so a test can check who sent an event
    // without changing the expected entries.
    void check(Ref* sender, Ev) { lastSender = sender; }

    Ref* lastSender{nullptr};

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

/// An action that changes the registrations of the control that sends it.
class Meddler : public Ref {
public:
    Meddler(Control* control, Recorder* other) : m_control(control), m_other(other) {}
    void addOther(Ref*, Ev) { m_control->addTargetWithActionForControlEvents(m_other, extension::controlSelector(&Recorder::first), Ev::TOUCH_DOWN); }
    // Null target and null action match everything, this registration included, but only for the
    // bit being sent; other bits keep their lists.
    void removeAll(Ref*, Ev event) { m_control->removeTargetWithActionForControlEvents(nullptr, nullptr, event); }

private:
    Control* m_control;
    Recorder* m_other;
};

// Each test gets a fresh control without a parent. The fixture holds it by plain pointer and
// neither retains nor releases it.
class ControlDispatchTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        RunningSceneFixture::SetUp();
        control = Control::create();
        ASSERT_NE(control, nullptr);
    }

    std::vector<std::string> log;
    Control* control{nullptr};
};

const auto kFirst = extension::controlSelector(&Recorder::first);
const auto kSecond = extension::controlSelector(&Recorder::second);

TEST_F(ControlDispatchTest, BitsRunInAscendingOrderEachWithItsOwnBit)
{
    Recorder a(log, "a");
    Recorder b(log, "b");
    control->addTargetWithActionForControlEvents(&a, kFirst, Ev::DRAG_INSIDE | Ev::TOUCH_DOWN);
    control->addTargetWithActionForControlEvents(&b, kSecond, Ev::TOUCH_DOWN);
    control->sendActionsForControlEvents(Ev::TOUCH_DOWN | Ev::DRAG_INSIDE);
    // The order of the flags in either mask does not matter: bit 1 is finished for both targets,
    // in the order they were added, before bit 2 starts.
    EXPECT_EQ(log, (std::vector<std::string>{"a.first 1", "b.second 1", "a.first 2"}));

    a.lastSender = nullptr;
    control->addTargetWithActionForControlEvents(&a, extension::controlSelector(&Recorder::check), Ev::VALUE_CHANGED);
    control->sendActionsForControlEvents(Ev::VALUE_CHANGED);
    EXPECT_EQ(a.lastSender, control) << "the control is the sender";
}

TEST_F(ControlDispatchTest, MasksWithoutEventBitsSendNothing)
{
    Recorder a(log, "a");
    // The mask covers bits 0 to 9, one more than the nine event bits, to show that the extra bit
    // is dropped both on registering and on sending.
    control->addTargetWithActionForControlEvents(&a, kFirst, static_cast<Ev>(0x3FF));
    // None of these masks contains a bit from 0 to 8; the last one sets all of bits 9 to 30.
    for (int mask : {0, 1 << 9, 1 << 12, 0x7FFFFE00})
        control->sendActionsForControlEvents(static_cast<Ev>(mask));
    EXPECT_TRUE(log.empty());
    control->sendActionsForControlEvents(static_cast<Ev>(0x3FF));
    EXPECT_EQ(log.size(), 9U) << "one call per event bit, none for bit 9";
}

TEST_F(ControlDispatchTest, RemovalMatchesTargetAndActionWithWildcards)
{
    Recorder a(log, "a");
    Recorder b(log, "b");
    // The cases share one control, so each starts by clearing all nine bits. Bit 1 then holds
    // a.first twice, a.second and b.first, and bit 16 holds a.first and b.first.
    auto setUp = [&] {
        control->removeTargetWithActionForControlEvents(nullptr, nullptr, static_cast<Ev>(0x1FF));
        control->addTargetWithActionForControlEvents(&a, kFirst, Ev::TOUCH_DOWN | Ev::DRAG_EXIT);
        control->addTargetWithActionForControlEvents(&a, kFirst, Ev::TOUCH_DOWN);
        control->addTargetWithActionForControlEvents(&a, kSecond, Ev::TOUCH_DOWN);
        control->addTargetWithActionForControlEvents(&b, kFirst, Ev::TOUCH_DOWN | Ev::DRAG_EXIT);
        log.clear();
    };
    struct Case {
        const char* name;
        Recorder* target;
        Control::Handler action;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"target and action remove the duplicates too", &a, kFirst, {"a.second 1", "b.first 1", "b.first 16"}},
        {"target only", &a, nullptr, {"b.first 1", "b.first 16"}},
        {"action only", nullptr, kFirst, {"a.second 1", "a.first 16", "b.first 16"}},
        {"neither empties the bit", nullptr, nullptr, {"a.first 16", "b.first 16"}},
    };
    for (const Case& c : cases) {
        setUp();
        // The mask to remove is chosen by the case's name, so renaming a case can change what it
        // tests. The "action only" and "neither" cases clear TOUCH_DOWN alone, which is why their
        // entries for bit 16 remain.
        const Ev bits = std::string(c.name) == "action only" ? Ev::TOUCH_DOWN : Ev::TOUCH_DOWN | Ev::DRAG_EXIT;
        const Ev removed = std::string(c.name).rfind("neither", 0) == 0 ? Ev::TOUCH_DOWN : bits;
        control->removeTargetWithActionForControlEvents(c.target, c.action, removed);
        control->sendActionsForControlEvents(Ev::TOUCH_DOWN | Ev::DRAG_EXIT);
        EXPECT_EQ(log, c.left) << c.name;
    }
}

TEST_F(ControlDispatchTest, HandlersMayChangeTheRegistrationsOfTheEventBeingSent)
{
    Recorder a(log, "a");
    Recorder late(log, "late");
    Meddler meddler(control, &late);
    // Emptying the list while it is walked: the remaining invocations of this send still run.
    control->addTargetWithActionForControlEvents(&meddler, extension::controlSelector(&Meddler::removeAll), Ev::TOUCH_DOWN);
    control->addTargetWithActionForControlEvents(&a, kFirst, Ev::TOUCH_DOWN);
    control->sendActionsForControlEvents(Ev::TOUCH_DOWN);
    // The meddler runs first and empties the list, yet the recorder behind it is still called in
    // this send.
    EXPECT_EQ(log, (std::vector<std::string>{"a.first 1"}));
    log.clear();
    control->sendActionsForControlEvents(Ev::TOUCH_DOWN);
    EXPECT_TRUE(log.empty()) << "removed for the next send";

    // Adding during the walk: the new registration runs from the next send on.
    control->addTargetWithActionForControlEvents(&meddler, extension::controlSelector(&Meddler::addOther), Ev::TOUCH_DOWN);
    control->sendActionsForControlEvents(Ev::TOUCH_DOWN);
    EXPECT_TRUE(log.empty());
    // This send also registers the late recorder a second time, but that copy would first run in
    // the next send, so one entry is logged.
    control->sendActionsForControlEvents(Ev::TOUCH_DOWN);
    EXPECT_EQ(log, (std::vector<std::string>{"late.first 1"}));
}

TEST_F(ControlDispatchTest, InvocationsWithoutTargetOrActionDoNothing)
{
    Recorder a(log, "a");
    extension::Invocation::create(nullptr, kFirst, Ev::TOUCH_DOWN)->invoke(control);
    extension::Invocation::create(&a, nullptr, Ev::TOUCH_DOWN)->invoke(control);
    // The complete invocation passes on the event it was created with, DRAG_ENTER, which is logged
    // as bit 8.
    extension::Invocation::create(&a, kFirst, Ev::DRAG_ENTER)->invoke(control);
    EXPECT_EQ(log, (std::vector<std::string>{"a.first 8"}));
}

TEST_F(ControlDispatchTest, StatesAndFlags)
{
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(control->getState(), Control::State::NORMAL);
    control->setEnabled(false);
    EXPECT_EQ(control->getState(), Control::State::DISABLED);
    control->setHighlighted(true);
    control->setSelected(true);
    EXPECT_EQ(control->getState(), Control::State::DISABLED) << "flags do not change the state";
    // Enabling returns the state to NORMAL even though the highlighted and selected flags are
    // still set.
    control->setEnabled(true);
    EXPECT_EQ(control->getState(), Control::State::NORMAL);
    EXPECT_TRUE(control->isHighlighted());
    EXPECT_TRUE(control->isSelected());
}

TEST_F(ControlDispatchTest, VisibleParentsIgnoreTheControlItself)
{
    EXPECT_TRUE(control->hasVisibleParents()) << "no parent";
    Node* outer = Node::create();
    Node* inner = Node::create();
    outer->addChild(inner);
    inner->addChild(control);
    control->setVisible(false);
    EXPECT_TRUE(control->hasVisibleParents());
    // The hidden node is the grandparent, so the check has to climb past the visible direct parent
    // to find it.
    outer->setVisible(false);
    EXPECT_FALSE(control->hasVisibleParents());
}

TEST_F(ControlDispatchTest, OpacityModifyRgbReachesTheChildren)
{
    struct Child : Node {
        bool flag{false};
        void setOpacityModifyRGB(bool v) override { flag = v; }
    };
    auto* child = new Child();
    control->addChild(child);
    // Gives up the reference from new and leaves the control as the child's owner, which keeps the
    // pointer valid for the check below.
    child->release();
    control->setOpacityModifyRGB(true);
    EXPECT_TRUE(control->isOpacityModifyRGB());
    EXPECT_TRUE(child->flag);
}

} // namespace
} // namespace mica
