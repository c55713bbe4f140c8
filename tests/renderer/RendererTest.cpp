/*
 * Drives the renderer through small commands whose functions record that they ran, then compares
 * the record with the expected sequence. Most tests queue commands, call render and check the
 * names or values collected; others watch queue counts, log lines, heap use or weak references.
 * Commands are queued by raw pointer, so whatever owns them has to live until the render or clean
 * that drops them. Tests that draw a pass on its own take a group id, push it, queue, pop, draw
 * the group and give the id back, with pass marks around those steps where storage lifetime
 * matters. The visibility tests queue nothing: they begin and end target passes and ask what the
 * current view shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <GLES2/gl2.h>

#include "core/base/Log.h"
#include "core/base/Ref.h"
#include "core/base/WeakRef.h"
#include "core/frame/Director.h"
#include "core/math/Geometry.h"
#include "core/math/Mat4.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "renderer/GroupCommandManager.h"
#include "renderer/Renderer.h"
#include "support/AllocatedBytes.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

// Custom commands that append their name to a shared trace when the renderer executes them.
class Trace {
public:
    // Returns a pointer that stays owned by this Trace, so the caller can hand it straight to
    // addCommand and forget it. The order goes in through init; a NaN is accepted and used by some
    // tests.
    CustomCommand* make(const std::string& name, float order, bool transparent = false)
    {
        auto command = std::make_unique<CustomCommand>();
        command->init(order);
        command->setTransparent(transparent);
        // The name is copied into the function because the parameter is gone by the time the
        // command runs. The captured this means the Trace has to stay at the same address while
        // its commands are queued.
        command->func = [this, name] { drawn.push_back(name); };
        // Holding the commands through unique_ptr keeps their addresses fixed when the vector
        // grows; storing them by value would leave pointers already queued dangling.
        m_commands.push_back(std::move(command));
        return m_commands.back().get();
    }

    // Tests that run several cases or frames clear this list between them. The commands themselves
    // are not cleared with it, so they pile up until the Trace is destroyed.
    std::vector<std::string> drawn;

private:
    std::vector<std::unique_ptr<CustomCommand>> m_commands;
};

class RendererTest : public testing::Test {
protected:
    // The GL view is assigned up front because a renderer without one discards its commands at
    // render, and every trace would then come out empty.
    RendererTest() { renderer.initGLView(); }
    Renderer renderer;
    Trace trace;
};

// One renderer runs all the cases in turn, so each case also relies on the render before it having
// left the queues empty.
TEST_F(RendererTest, DrawsByGlobalOrderWithZerosInSubmissionOrder)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, float>> queued;
        std::vector<std::string> drawn;
    };
    // In the mixed case -5 and -1 come first in ascending order, then the two zeros as queued,
    // then 3, giving e, b, c, d, a. NaN compares false both as below and as above zero; n is
    // queued before z, so the pair is expected as n, z between m and p.
    const Case cases[] = {
        {"mixed signs", {{"a", 3}, {"b", -1}, {"c", 0}, {"d", 0}, {"e", -5}}, {"e", "b", "c", "d", "a"}},
        {"zeros keep visiting order", {{"x", 0}, {"y", 0}, {"z", 0}}, {"x", "y", "z"}},
        {"NaN counts as zero", {{"n", std::nanf("")}, {"p", 1}, {"m", -1}, {"z", 0}}, {"m", "n", "z", "p"}},
        {"empty frame", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trace.drawn.clear();
        for (const auto& [name, order] : c.queued)
            renderer.addCommand(trace.make(name, order));
        renderer.render();
        EXPECT_EQ(trace.drawn, c.drawn);
    }
}

TEST_F(RendererTest, RenderEmptiesTheQueues)
{
    renderer.addCommand(trace.make("once", 0));
    renderer.render();
    // A second render with nothing new queued would append the name again if the first had left
    // the command behind.
    renderer.render();
    EXPECT_EQ(trace.drawn, std::vector<std::string>{"once"});
}

TEST(RendererWithoutViewTest, DiscardsCommandsUntilTheGLViewIsAssigned)
{
    // Built without the fixture, whose constructor would assign the view. The second render, after
    // initGLView, tells a discarded command from one merely held back: a held one would be drawn
    // then.
    Renderer renderer;
    Trace trace;
    renderer.addCommand(trace.make("lost", 0));
    renderer.render();
    renderer.initGLView();
    renderer.render();
    EXPECT_TRUE(trace.drawn.empty());
}

TEST_F(RendererTest, CustomCommandWithoutFunctionDrawsNothing)
{
    // An initialised command whose func is left unset. The named commands on either side show that
    // the render passes over it and carries on with the rest of the queue.
    CustomCommand empty;
    empty.init(0);
    renderer.addCommand(trace.make("before", 0));
    renderer.addCommand(&empty);
    renderer.addCommand(trace.make("after", 0));
    renderer.render();
    EXPECT_EQ(trace.drawn, (std::vector<std::string>{"before", "after"}));
}

// The group sits at order 0 between "first" and "last", and its whole queue is drawn there. Orders
// inside the group sort only against each other: "in group late" has order 2 yet still comes
// before "last" at 0, while "early" at -1 leads although it is queued last.
TEST_F(RendererTest, GroupQueueIsDrawnAtTheGroupCommandsPosition)
{
    GroupCommand group(renderer.getGroupCommandManager());
    group.init(0);
    renderer.addCommand(trace.make("first", 0));
    renderer.addCommand(&group);
    // From here until popGroup, addCommand without an explicit queue id puts commands in the
    // group's queue instead of the default one.
    renderer.pushGroup(group.getRenderQueueID());
    renderer.addCommand(trace.make("in group late", 2));
    renderer.addCommand(trace.make("in group", 0));
    renderer.popGroup();
    renderer.addCommand(trace.make("last", 0));
    renderer.addCommand(trace.make("early", -1));
    renderer.render();
    EXPECT_EQ(trace.drawn,
              (std::vector<std::string>{"early", "first", "in group", "in group late", "last"}));
}

// Transparent commands leave their queue's position and are drawn after the opaque ones of the
// whole frame, by descending order: 5 from inside the group, then 1 from outside. The opaque
// command at 9 still precedes both, so a high order does not move it behind them.
TEST_F(RendererTest, TransparentCommandsDrawLastFarthestFirstEvenInsideGroups)
{
    // A current GL context is needed because the probe and the last check call glIsEnabled
    // directly.
    test::glTestContext();
    GroupCommand group(renderer.getGroupCommandManager());
    group.init(0);
    renderer.addCommand(trace.make("t1", 1, true));
    renderer.addCommand(&group);
    renderer.pushGroup(group.getRenderQueueID());
    renderer.addCommand(trace.make("t5 in group", 5, true));
    renderer.addCommand(trace.make("opaque in group", 0));
    renderer.popGroup();
    renderer.addCommand(trace.make("opaque", 9));
    // Starts at -1, which is neither GL_TRUE nor GL_FALSE, so a probe that never ran cannot pass
    // for a depth test that was off.
    int depthTestDuringTransparent = -1;
    auto* probe = trace.make("t-nan", std::nanf(""), true);
    // Replaces the function that make installed, which is why "t-nan" is missing from the expected
    // trace. The probe checks the GL state among the transparent commands and, through its NaN
    // order, that such a command is still executed.
    probe->func = [&] { depthTestDuringTransparent = glIsEnabled(GL_DEPTH_TEST); };
    renderer.addCommand(probe);
    renderer.render();
    EXPECT_EQ(trace.drawn,
              (std::vector<std::string>{"opaque in group", "opaque", "t5 in group", "t1"}));
    EXPECT_EQ(depthTestDuringTransparent, GL_TRUE);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

// Only the default queue 0 exists here, so 7 lies past the end and -1 before the start; each
// dropped command is expected to log one line.
TEST_F(RendererTest, RefusesAQueueIdWithoutAQueue)
{
    test::LogCapture capture;
    renderer.addCommand(trace.make("lost", 0), 7);
    renderer.addCommand(trace.make("lost too", 0), -1);
    // The lines are read before render, so the comparison covers just what addCommand logged.
    const std::vector<std::string> lines = capture.lines();
    renderer.render();
    EXPECT_TRUE(trace.drawn.empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"Renderer: no render queue 7, command dropped\n",
                                               "Renderer: no render queue -1, command dropped\n"}));
}

// Two pops without a push go below the bottom of the group stack. The current group has to remain
// 0, and the command queued afterwards shows that queue 0 still receives and draws.
TEST_F(RendererTest, PoppingTheDefaultGroupKeepsIt)
{
    renderer.popGroup();
    renderer.popGroup();
    EXPECT_EQ(renderer.currentGroup(), 0);
    renderer.addCommand(trace.make("still drawn", 0));
    renderer.render();
    EXPECT_EQ(trace.drawn, std::vector<std::string>{"still drawn"});
}

// Three live groups plus the default queue make four queues. Ids given back are taken up again
// before a new queue is added, so the count stays at four through the rest of the test.
TEST_F(RendererTest, GroupIdsAreDistinctWhileAliveAndReusedAfterwards)
{
    auto* manager = renderer.getGroupCommandManager();
    auto outer = std::make_unique<GroupCommand>(manager);
    auto middle = std::make_unique<GroupCommand>(manager);
    auto inner = std::make_unique<GroupCommand>(manager);
    const std::set<int> alive{outer->getRenderQueueID(), middle->getRenderQueueID(),
                              inner->getRenderQueueID()};
    EXPECT_EQ(alive.size(), 3u);
    EXPECT_EQ(alive.count(0), 0u) << "the default queue is never handed out";
    EXPECT_EQ(renderer.getRenderQueueCount(), 4u);

    // Copied before the commands are destroyed, as their ids can't be asked for afterwards. The
    // new command may get either one; which of them comes first is left open.
    const std::set<int> freed{middle->getRenderQueueID(), inner->getRenderQueueID()};
    middle.reset();
    inner.reset();
    GroupCommand again(manager);
    EXPECT_EQ(freed.count(again.getRenderQueueID()), 1u);
    EXPECT_EQ(renderer.getRenderQueueCount(), 4u) << "no queue is added while one is free";

    // init gives the id back and takes a free one again, never one that is in use.
    outer->init(0);
    EXPECT_NE(outer->getRenderQueueID(), again.getRenderQueueID());
    EXPECT_EQ(renderer.getRenderQueueCount(), 4u);
}

// Trimming can only remove queues from the end, since an id is also an index. Were the ids handed
// out as 1 to 5, groups[2] would hold 3, and the render would leave queues 0 to 3, with the freed
// 2 still inside that range.
TEST_F(RendererTest, QueuesPastTheLastGroupInUseGoWithTheRender)
{
    auto* manager = renderer.getGroupCommandManager();
    std::vector<std::unique_ptr<GroupCommand>> groups;
    for (int i = 0; i < 5; ++i)
        groups.push_back(std::make_unique<GroupCommand>(manager));
    ASSERT_EQ(renderer.getRenderQueueCount(), 6u);
    const int highestKept = groups[2]->getRenderQueueID();
    // Frees the two groups after the highest one kept and one below it, so the render has both a
    // tail to drop and a hole it has to leave in place.
    groups[4].reset();
    groups[3].reset();
    groups[1].reset();
    EXPECT_EQ(renderer.getRenderQueueCount(), 6u) << "kept until the frame's render";
    renderer.render();
    EXPECT_EQ(renderer.getRenderQueueCount(), static_cast<std::size_t>(highestKept) + 1);

    // Later ids: the free one below, then new queues; never one in use, never past the queues.
    std::set<int> inUse{groups[0]->getRenderQueueID(), highestKept};
    for (int i = 0; i < 3; ++i) {
        groups.push_back(std::make_unique<GroupCommand>(manager));
        const int id = groups.back()->getRenderQueueID();
        // The insert fails if the id already belongs to a live group, which would have two groups
        // sharing one queue.
        EXPECT_TRUE(inUse.insert(id).second) << id;
        EXPECT_LT(static_cast<std::size_t>(id), renderer.getRenderQueueCount());
    }
    groups.clear();
    renderer.render();
    EXPECT_EQ(renderer.getRenderQueueCount(), 1u) << "only the default queue";
}

// A pass taking the last queue every frame (a render texture beside clips and a grid) gets it back
// from the render's trim without touching the heap, whatever number of queues the others hold.
TEST_F(RendererTest, AQueueTakenAgainEachFrameAfterTheTrimAllocatesNothing)
{
    auto* manager = renderer.getGroupCommandManager();
    std::vector<std::unique_ptr<GroupCommand>> held;
    for (int others = 0; others < 24; ++others) {
        SCOPED_TRACE(others);
        // The first frame grows what the pass needs; the later ones must find it.
        for (int frame = 0; frame < 3; ++frame) {
            // The heap is sampled right around getGroupID alone, so what trace.make and addCommand
            // allocate later in the frame stays out of the comparison.
            const std::size_t before = test::allocatedBytes();
            const int pass = manager->getGroupID();
            const std::size_t after = test::allocatedBytes();
            ASSERT_GT(pass, 0);
            EXPECT_EQ(static_cast<std::size_t>(pass) + 1, renderer.getRenderQueueCount()) << "the last queue";
            if (frame > 0) {
                EXPECT_EQ(after, before) << "frame " << frame;
            }
            renderer.addCommand(trace.make("in the pass", 0), pass);
            // The id goes back before the render, so nothing holds the last queue when the trim
            // runs. With two groups held, the pass takes id 3, the count is 4 during the frame and
            // 3 after it.
            manager->releaseGroupID(pass);
            renderer.render();
            EXPECT_EQ(renderer.getRenderQueueCount(), held.size() + 1) << "trimmed by the render";
        }
        // Each round holds one more queue, moving the pass to the next index. That covers 0 to 23
        // other queues, including the sizes at which a growing container would reallocate.
        held.push_back(std::make_unique<GroupCommand>(manager));
    }
}

// A frame with a burst of passes, each queueing commands before, at and after the zero order, then
// steady frames taking a few of those queues back: a queue handed out again holds nothing of the
// burst.
TEST_F(RendererTest, QueuesTakenBackAfterABurstHoldNothingOfIt)
{
    auto* manager = renderer.getGroupCommandManager();
    constexpr int kBurst = 10000;
    std::vector<int> ids;
    // Gives 10000 queues three commands each, one for each side of zero and one at it, so a
    // leftover in any of those parts could show up later.
    for (int i = 0; i < kBurst; ++i) {
        ids.push_back(manager->getGroupID());
        for (float order : {-1.0f, 0.0f, 1.0f})
            renderer.addCommand(trace.make("burst", order), ids.back());
    }
    for (int id : ids)
        manager->releaseGroupID(id);
    renderer.render();
    EXPECT_TRUE(trace.drawn.empty()) << "the burst's queues were never pushed into the frame";
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        trace.drawn.clear();
        const int empty = manager->getGroupID();
        const int used = manager->getGroupID();
        renderer.addCommand(trace.make("steady", 0), used);
        renderer.addCommand(trace.make("frame", 0));
        // Drawing a queue that got no command this frame exposes leftovers: any burst command
        // still in it would put its name in the trace.
        renderer.renderGroup(empty, renderer.getTransparentQueueSize());
        // Draws the group at once, outside the frame's own queue, which is why "steady" precedes
        // "frame" in the expected trace.
        renderer.renderGroup(used, renderer.getTransparentQueueSize());
        manager->releaseGroupID(used);
        manager->releaseGroupID(empty);
        renderer.render();
        EXPECT_EQ(trace.drawn, (std::vector<std::string>{"steady", "frame"}));
    }
    EXPECT_EQ(renderer.getRenderQueueCount(), 1u);
}

// If the second release listed the id as free twice, both commands below would receive it and
// share one queue. The ids 1000 and -1 were not handed out, so giving them back must not make them
// available.
TEST_F(RendererTest, GroupIdGivenBackTwiceOrNeverHandedOutIsNotHandedOutTwice)
{
    auto* manager = renderer.getGroupCommandManager();
    const int id = manager->getGroupID();
    manager->releaseGroupID(id);
    manager->releaseGroupID(id);
    manager->releaseGroupID(1000);
    manager->releaseGroupID(-1);
    GroupCommand first(manager);
    GroupCommand second(manager);
    EXPECT_EQ(first.getRenderQueueID(), id);
    EXPECT_NE(second.getRenderQueueID(), id);
    EXPECT_NE(second.getRenderQueueID(), 1000);
}

TEST(GroupCommandLifetimeTest, CommandOutlivingItsRendererGivesItsIdBackSafely)
{
    auto renderer = std::make_unique<Renderer>();
    GroupCommand group(renderer->getGroupCommandManager());
    EXPECT_GE(group.getRenderQueueID(), 1);
    // The group is still holding an id and its manager at this point. Both init and the command's
    // destructor run after the renderer is gone, and they must not reach into it.
    renderer.reset();
    group.init(1); // the detached manager still answers the id it knows
    EXPECT_GE(group.getRenderQueueID(), 1);
}

TEST(GroupCommandLifetimeTest, DefaultCommandsUseTheDirectorsRendererAndSurviveItsPurge)
{
    Director* director = Director::getInstance();
    const std::size_t queues = director->getRenderer()->getRenderQueueCount();
    // Built without a manager, the command takes its queue from the Director's renderer, which the
    // count rising by one shows.
    auto group = std::make_unique<GroupCommand>();
    EXPECT_EQ(director->getRenderer()->getRenderQueueCount(), queues + 1);
    director->end();
    director->mainLoop(); // purged: the renderer is gone, the command is not
    // Drawn again under the next Director, it takes a queue of that Director's renderer.
    Director* next = Director::getInstance();
    ASSERT_NE(next->getRenderer(), nullptr);
    const std::size_t nextQueues = next->getRenderer()->getRenderQueueCount();
    group->init(0);
    EXPECT_GE(group->getRenderQueueID(), 1);
    EXPECT_LT(static_cast<std::size_t>(group->getRenderQueueID()), next->getRenderer()->getRenderQueueCount());
    // An upper bound, because init may reuse a free queue of the new renderer instead of adding
    // one.
    EXPECT_LE(next->getRenderer()->getRenderQueueCount(), nextQueues + 1);
    group.reset();
}

// An object that queues a command drawing its own name, as a node queues what points into it.
class Owner : public Ref {
public:
    Owner(std::vector<std::string>* drawn, std::string name)
        : m_drawn(drawn)
        , m_name(std::move(name))
    {
    }
    // Both the queued pointer and the captured this point into the object, so it has to outlive
    // the queue entry. markQueued is what makes a last release in the meantime wait for the render
    // or clean.
    void queue(Renderer& renderer)
    {
        markQueued();
        m_command.init(0);
        m_command.func = [this] { m_drawn->push_back(m_name); };
        renderer.addCommand(&m_command);
    }

private:
    // Borrowed from the test, which has to keep the vector alive until the command is drawn or
    // dropped.
    std::vector<std::string>* m_drawn;
    std::string m_name;
    CustomCommand m_command;
};

TEST_F(RendererTest, AnObjectReleasedWhileQueuedLivesUntilTheQueueIsDrawnOrCleaned)
{
    enum class Step { Queue, Release, Retain, Render, Clean };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool aliveAtEnd;
        std::vector<std::string> drawn;
    };
    using S = Step;
    // In the retained case the release leaves the renderer holding the object, retain adds the
    // test's own reference, and render drops only the renderer's, so one remains. Queueing twice
    // puts the same command in the queue twice and draws it twice, yet a single release is enough
    // to end the object after the render.
    const Case cases[] = {
        {"never queued: goes at once", {S::Release}, false, {}},
        {"released while queued: kept", {S::Queue, S::Release}, true, {}},
        {"released while queued, then drawn", {S::Queue, S::Release, S::Render}, false, {"owner"}},
        {"released while queued, then cleaned", {S::Queue, S::Release, S::Clean}, false, {}},
        {"queued for an earlier render: goes at once", {S::Queue, S::Render, S::Release}, false, {"owner"}},
        {"retained again while kept", {S::Queue, S::Release, S::Retain, S::Render}, true, {"owner"}},
        {"queued twice, released once", {S::Queue, S::Queue, S::Release, S::Render}, false, {"owner", "owner"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trace.drawn.clear();
        auto* owner = new Owner(&trace.drawn, "owner");
        // Holds no reference of its own, so get returning null is the sign that the object has
        // been destroyed, without reading freed memory.
        WeakRef<Owner> weak(owner);
        for (Step step : c.steps) {
            switch (step) {
            case S::Queue: owner->queue(renderer); break;
            case S::Release: owner->release(); break;
            case S::Retain: owner->retain(); break;
            case S::Render: renderer.render(); break;
            case S::Clean: renderer.clean(); break;
            }
        }
        EXPECT_EQ(weak.get() != nullptr, c.aliveAtEnd);
        EXPECT_EQ(trace.drawn, c.drawn);
        // Whoever holds the last reference (the renderer or the script that took it back) lets go.
        renderer.clean();
        if (weak.get()) {
            EXPECT_EQ(weak.get()->getReferenceCount(), 1u);
            weak.get()->release();
        }
        EXPECT_EQ(weak.get(), nullptr);
    }
}

// An object whose queued command reads a block it owns through the pointer taken at queue time,
// as a quad command reads its node's quads.
class BlockOwner : public Ref {
public:
    // calloc makes the block start at 0, the value a reader sees when neither write nor replace
    // was called.
    BlockOwner() { m_block = static_cast<int*>(std::calloc(1, sizeof(int))); }
    // The block goes through freeAfterRender in the destructor too, because a queued command may
    // still hold its address.
    ~BlockOwner() override { detail::freeAfterRender(this, m_block); }
    void queue(Renderer& renderer, std::vector<int>* read)
    {
        markQueued();
        m_command.init(0);
        const int* block = m_block;
        // Captures the block's address instead of this, so a later replace does not redirect a
        // command already queued: it goes on reading the old block.
        m_command.func = [block, read] { read->push_back(*block); };
        renderer.addCommand(&m_command);
    }
    /// Gives the block up for a new one holding `value`, as a node grows its quads.
    void replace(int value)
    {
        int* next = static_cast<int*>(std::malloc(sizeof(int)));
        *next = value;
        // The old block is handed over while its address is still in m_block; whether it is freed
        // now or kept depends on this owner having been queued.
        detail::freeAfterRender(this, m_block);
        m_block = next;
    }
    // Changes the block in place, so a command queued earlier sees the new value when it runs,
    // unlike after replace.
    void write(int value) { *m_block = value; }

private:
    int* m_block{nullptr};
    CustomCommand m_command;
};

// A block replaced while its reader is queued is read by the render (ASan reports a read of a freed
// block), then freed; one replaced while nothing is queued goes at once, leaking nothing.
TEST_F(RendererTest, StorageReplacedWhileQueuedStaysReadableUntilTheRenderEnds)
{
    enum class Step { Queue, Replace, Render, Clean };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> read;
    };
    using S = Step;
    // Every block starts at 7 and every replacement holds 1. Replacing twice while queued still
    // reads 7, as the command keeps the first block's address. In the cleaned case the first
    // command is dropped unread, and the one queued afterwards takes the new block and reads 1.
    const Case cases[] = {
        {"not queued", {S::Replace, S::Render}, {}},
        {"replaced while queued", {S::Queue, S::Replace, S::Render}, {7}},
        {"replaced twice while queued", {S::Queue, S::Replace, S::Replace, S::Render}, {7}},
        {"replaced while queued, then cleaned", {S::Queue, S::Replace, S::Clean, S::Queue, S::Render}, {1}},
        {"queued for an earlier render", {S::Queue, S::Render, S::Replace, S::Queue, S::Render}, {7, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* owner = new BlockOwner();
        owner->write(7);
        std::vector<int> read;
        for (Step step : c.steps) {
            switch (step) {
            case S::Queue: owner->queue(renderer, &read); break;
            case S::Replace: owner->replace(1); break;
            case S::Render: renderer.render(); break;
            case S::Clean: renderer.clean(); break;
            }
        }
        EXPECT_EQ(read, c.read);
        owner->release();
        // Drops whatever still refers to this case's owner before the read vector goes out of
        // scope.
        renderer.clean();
    }
}

// A pass drawn on its own (a render-texture pass) frees what only it read once it is drawn; what
// the frame or an enclosing pass still has to draw stays. ASan reports any read of a freed block.
TEST_F(RendererTest, StorageReplacedAfterThePassThatReadItWasDrawnGoesAtOnce)
{
    enum class Step { Open, Queue, Close, Replace, Render };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> read;
        // Whether the block held after the last replacement may still be read (and so is kept).
        bool kept;
    };
    using S = Step;
    // A block counts as kept if any queue not yet drawn may read it at the last Replace. With an
    // outer and an inner pass both queueing it, the inner reads 7 at its Close, the block is
    // replaced, and the outer still reads 7 at its own Close. In the many-passes case each block
    // has been read before its replacement, so the reads are 7 then 1 and neither is kept.
    const Case cases[] = {
        {"queued in a pass, replaced after it", {S::Open, S::Queue, S::Close, S::Replace}, {7}, false},
        {"queued in a pass, replaced within it", {S::Open, S::Queue, S::Replace, S::Close}, {7}, true},
        {"queued in the frame, then in a pass", {S::Queue, S::Open, S::Queue, S::Close, S::Replace, S::Render}, {7, 7}, true},
        {"queued in a pass, then in the frame", {S::Open, S::Queue, S::Close, S::Queue, S::Replace, S::Render}, {7, 7}, true},
        {"queued in an outer pass, replaced after the inner",
         {S::Open, S::Queue, S::Open, S::Queue, S::Close, S::Replace, S::Close},
         {7, 7},
         true},
        {"queued in an inner pass only", {S::Open, S::Open, S::Queue, S::Close, S::Replace, S::Close}, {7}, false},
        {"many passes, replaced after each", {S::Open, S::Queue, S::Close, S::Replace, S::Open, S::Queue, S::Close, S::Replace},
         {7, 1},
         false},
        {"a pass left open at the render", {S::Open, S::Queue, S::Render, S::Replace}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* owner = new BlockOwner();
        owner->write(7);
        std::vector<int> read;
        // One open pass: the queue its commands go to, and the value from openPassMarks that has
        // to be given back to closePassMarks and endPassRender.
        struct Open {
            int queue;
            uint32_t marks;
        };
        // Used as a stack with the innermost pass at the back, so Close ends the pass opened most
        // recently.
        std::vector<Open> open;
        GroupCommandManager* groups = renderer.getGroupCommandManager();
        bool kept = false;
        for (Step step : c.steps) {
            switch (step) {
            case S::Open:
                open.push_back(Open{groups->getGroupID(), 0});
                // The queue is pushed before the marks are opened, so commands queued from then on
                // land in the pass and are counted as the pass's.
                renderer.pushGroup(open.back().queue);
                open.back().marks = detail::openPassMarks();
                break;
            case S::Queue: owner->queue(renderer, &read); break;
            case S::Close: {
                const Open pass = open.back();
                open.pop_back();
                // Popping and closing the marks come first, so later commands belong to the
                // enclosing pass or frame. The group is then drawn, and only after that does
                // endPassRender let go of blocks read by this pass alone; ending it before the
                // draw would free blocks the commands still read. The id is returned last, once
                // the queue is no longer needed.
                renderer.popGroup();
                detail::closePassMarks(pass.marks);
                renderer.renderGroup(pass.queue, renderer.getTransparentQueueSize());
                detail::endPassRender(pass.marks);
                groups->releaseGroupID(pass.queue);
                break;
            }
            case S::Replace:
                // Asked before replace, because the answer concerns the block the owner holds now;
                // afterwards it would be about the new one, which nothing has queued.
                kept = detail::mayBeReadByQueued(owner);
                owner->replace(1);
                break;
            case S::Render: renderer.render(); break;
            }
        }
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(kept, c.kept) << "whether the last replaced block was kept";
        // Only the case that never closes its pass gets here with entries left. Undoing the push
        // and returning the id keeps the shared renderer fit for the next case.
        for (const Open& pass : open) {
            renderer.popGroup();
            groups->releaseGroupID(pass.queue);
        }
        owner->release();
        renderer.clean();
    }
}

// An object released for the last time while only a pass had queued it goes once the pass is drawn.
TEST_F(RendererTest, AnObjectReleasedWhileQueuedInAPassGoesWhenThePassIsDrawn)
{
    GroupCommandManager* groups = renderer.getGroupCommandManager();
    const int queue = groups->getGroupID();
    renderer.pushGroup(queue);
    // Opened before the object queues itself, so its queueing is recorded against this pass and
    // not against the frame.
    const uint32_t marks = detail::openPassMarks();
    auto* owner = new BlockOwner();
    std::vector<int> read;
    owner->queue(renderer, &read);
    WeakRef<BlockOwner> weak(owner);
    // This is the last reference, but the pass's command still reads the block, so destruction
    // waits for endPassRender. No render of the frame is needed.
    owner->release();
    EXPECT_NE(weak.get(), nullptr) << "its pass is not drawn yet";
    renderer.popGroup();
    detail::closePassMarks(marks);
    renderer.renderGroup(queue, renderer.getTransparentQueueSize());
    detail::endPassRender(marks);
    groups->releaseGroupID(queue);
    EXPECT_EQ(read, std::vector<int>{0});
    EXPECT_EQ(weak.get(), nullptr) << "drawn: nothing reads it any more";
}

// Growing a queued node many times in one frame keeps only the block its command reads, not
// every block in between.
TEST_F(RendererTest, GrowingAQueuedOwnerKeepsOnlyTheBlocksItsCommandsRead)
{
    // Large enough that kept blocks stand out from other allocations: a thousand of them would
    // take about 62 MiB, against the 256 KiB allowed below.
    constexpr std::size_t kBlock = 64 * 1024;
    struct Grower : Ref {
        char* block = static_cast<char*>(std::calloc(1, kBlock));
        ~Grower() override { detail::freeAfterRender(this, block); }
        void queue(Renderer& renderer, std::vector<char>* read)
        {
            // Each call gets a command of its own, so queueing again does not overwrite the
            // function of one still waiting. A deque keeps references to existing elements valid
            // when adding at the end, which the queued pointers depend on.
            CustomCommand& command = commands.emplace_back();
            command.init(0);
            const char* b = block;
            command.func = [b, read] { read->push_back(b[kBlock - 1]); };
            renderer.addCommand(&command);
            markQueued();
        }
        void replace(char value)
        {
            auto* next = static_cast<char*>(std::malloc(kBlock));
            next[kBlock - 1] = value;
            detail::freeAfterRender(this, block);
            block = next;
        }
        std::deque<CustomCommand> commands;
    };
    auto* owner = new Grower();
    owner->block[kBlock - 1] = 'a';
    std::vector<char> read;
    owner->queue(renderer, &read);
    EXPECT_TRUE(detail::mayBeReadByQueued(owner));
    const std::size_t before = test::allocatedBytes();
    // The first replacement has to keep the 'a' block for the queued command. The blocks from the
    // other 999 were never queued, so each can be freed as soon as it is replaced.
    for (int i = 0; i < 1000; ++i)
        owner->replace('b');
    EXPECT_FALSE(detail::mayBeReadByQueued(owner)) << "the block now held was queued by nothing";
    // Subtracted as signed values, since a drop in allocated bytes would wrap to a huge number in
    // size_t.
    const auto grown = static_cast<long long>(test::allocatedBytes()) - static_cast<long long>(before);
    EXPECT_LT(grown, static_cast<long long>(4 * kBlock)) << "1000 replacements kept as many blocks";
    owner->queue(renderer, &read);
    EXPECT_TRUE(detail::mayBeReadByQueued(owner)) << "queued again: its block is read";
    // The 'b' block has just been queued, so it is kept beside 'a'. The 'c' block comes after both
    // commands and is read by neither, hence a, b in the result.
    owner->replace('c');
    renderer.render();
    EXPECT_EQ(read, (std::vector<char>{'a', 'b'}));
    EXPECT_FALSE(detail::mayBeReadByQueued(owner));
    owner->release();
}

TEST(RendererKeptObjectsTest, DestroyingTheRendererReleasesWhatWasKeptForIt)
{
    std::vector<std::string> drawn;
    auto renderer = std::make_unique<Renderer>();
    renderer->initGLView();
    auto* owner = new Owner(&drawn, "never drawn");
    WeakRef<Owner> weak(owner);
    owner->queue(*renderer);
    owner->release();
    EXPECT_NE(weak.get(), nullptr);
    // Destroying the renderer has to drop the object it kept, but without running the queued
    // command, so the drawn list stays empty.
    renderer.reset();
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(RendererTest, DrawCountersAddUpAndReset)
{
    // Each call adds one draw call and its vertex count: 6 + 36 gives 42 vertices over 2 calls.
    renderer.countDrawCall(6);
    renderer.countDrawCall(36);
    EXPECT_EQ(renderer.getDrawCallCount(), 2);
    EXPECT_EQ(renderer.getDrawnVertexCount(), 42);
    renderer.render();
    EXPECT_EQ(renderer.getDrawCallCount(), 2) << "render does not reset the statistics";
    renderer.resetDrawCounters();
    EXPECT_EQ(renderer.getDrawCallCount(), 0);
    EXPECT_EQ(renderer.getDrawnVertexCount(), 0);
}

// What a target's pass shows of a flat node's plane, in the node's space, through the target's
// view: the whole target through an orthographic one, the eye's cone through a perspective one,
// nothing to cull by once the horizon is in view.
TEST(RendererTargetPassTest, ShowsThePartOfTheNodesPlaneItsViewShows)
{
    Mat4 ortho, perspective, lookDown, lookAlong, moved, scaled;
    Mat4::createOrthographicOffCenter(0, 256, 0, 192, -1024, 1024, &ortho);
    Mat4::createPerspective(60, 4.0f / 3, 1, 1000, &perspective);
    Mat4::createLookAt(Vec3(100, 80, 200), Vec3(100, 80, 0), Vec3(0, 1, 0), &lookDown);
    // The eye is 5 above the z = 0 plane and looks parallel to it along y, so the horizon is in
    // view and no finite rectangle bounds what is seen. Up is z here because y would coincide with
    // the viewing direction.
    Mat4::createLookAt(Vec3(0, -10, 5), Vec3(0, 100, 5), Vec3(0, 0, 1), &lookAlong);
    Mat4::createTranslation(100, 50, 0, &moved);
    Mat4::createScale(2, 2, 1, &scaled);
    // Half the height seen by a 60 degree view from 200 above the plane: 200 * tan(30 degrees),
    // about 115.5. With the 4:3 aspect the half width is about 154, centred on (100, 80).
    const float coneHalfHeight = 200 * std::tan(30 * 3.14159265f / 180);
    struct Case {
        const char* name;
        Mat4 view;
        Mat4 node;
        bool culls;
        Rect shown;
    };
    // The moved and scaled node maps x to 2x + 100, so the target's 0 to 256 becomes -50 to 78 in
    // the node, a width of 128. Likewise y maps to 2y + 50, and 0 to 192 becomes -25 to 71, a
    // height of 96.
    const Case cases[] = {
        {"orthographic", ortho, Mat4::IDENTITY, true, Rect(0, 0, 256, 192)},
        {"orthographic, the node moved and scaled", ortho, moved * scaled, true, Rect(-50, -25, 128, 96)},
        {"perspective looking down at the plane", perspective * lookDown, Mat4::IDENTITY, true,
         Rect(100 - coneHalfHeight * 4 / 3, 80 - coneHalfHeight, coneHalfHeight * 8 / 3, 2 * coneHalfHeight)},
        {"perspective looking along the plane", perspective * lookAlong, Mat4::IDENTITY, false, Rect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer;
        const uint32_t outside = renderer.getVisibilityContext();
        const Renderer::VisibilityPass outer = renderer.beginTargetVisibilityPass(c.view);
        // Filled with values that match no expected rectangle, so a call that returned true
        // without writing the result would fail the comparisons.
        Rect shown(1, 2, 3, 4);
        ASSERT_EQ(renderer.getVisibleRectInNode(c.node, &shown), c.culls);
        if (c.culls) {
            EXPECT_NEAR(shown.origin.x, c.shown.origin.x, 0.05f);
            EXPECT_NEAR(shown.origin.y, c.shown.origin.y, 0.05f);
            EXPECT_NEAR(shown.size.width, c.shown.size.width, 0.05f);
            EXPECT_NEAR(shown.size.height, c.shown.size.height, 0.05f);
            // A node just past the shown part's right edge is culled, one reaching into it is not.
            Mat4 past, reaching;
            // In the plain orthographic case the first node spans 257 to 265 and misses the right
            // edge at 256, while the second spans 252 to 260 and crosses it. Both offsets are in
            // the node's own space, so they are multiplied after c.node.
            Mat4::createTranslation(c.shown.getMaxX() + 1, c.shown.getMidY(), 0, &past);
            Mat4::createTranslation(c.shown.getMaxX() - 4, c.shown.getMidY(), 0, &reaching);
            EXPECT_FALSE(renderer.checkVisibility(c.node * past, Size(8, 8)));
            EXPECT_TRUE(renderer.checkVisibility(c.node * reaching, Size(8, 8)));
        }
        // Takes the state returned by the matching begin call, which is how the surrounding pass
        // comes back.
        renderer.endTargetVisibilityPass(outer);
        EXPECT_NE(renderer.getVisibilityContext(), outside) << "outside a pass, a name of its own after the target's";
    }
}

// Passes inside passes: each target's visits are named by its view, and the pass around it gets its
// name back; a target seen again with the same view keeps its name (its answers hold).
TEST(RendererTargetPassTest, NestedPassesGiveBackTheNameOfThePassAroundThem)
{
    Renderer renderer;
    Mat4 canvas, minimap;
    Mat4::createOrthographicOffCenter(0, 256, 0, 192, -1024, 1024, &canvas);
    Mat4::createOrthographicOffCenter(0, 64, 0, 48, -1024, 1024, &minimap);
    // Each begin returns the state of what surrounds it, so the two passes have to be ended in
    // reverse order, each with its own value.
    const Renderer::VisibilityPass aroundCanvas = renderer.beginTargetVisibilityPass(canvas);
    const uint32_t canvasName = renderer.getVisibilityContext();
    const Renderer::VisibilityPass aroundMinimap = renderer.beginTargetVisibilityPass(minimap);
    const uint32_t minimapName = renderer.getVisibilityContext();
    EXPECT_NE(minimapName, canvasName);
    Mat4 inCanvasOnly;
    // The point (100, 100) lies inside the canvas's 256 x 192 but outside the minimap's 64 x 48,
    // so the same question gets opposite answers depending on which view is current.
    Mat4::createTranslation(100, 100, 0, &inCanvasOnly);
    EXPECT_FALSE(renderer.checkVisibility(inCanvasOnly, Size(8, 8))) << "culled by the minimap's view";
    renderer.endTargetVisibilityPass(aroundMinimap);
    EXPECT_EQ(renderer.getVisibilityContext(), canvasName);
    EXPECT_TRUE(renderer.checkVisibility(inCanvasOnly, Size(8, 8))) << "the canvas's view again";
    renderer.endTargetVisibilityPass(aroundCanvas);
    // Begun anew after every pass has ended, the same view still has to give the earlier name, so
    // the name follows from the view and not from a count of passes.
    const Renderer::VisibilityPass again = renderer.beginTargetVisibilityPass(canvas);
    EXPECT_EQ(renderer.getVisibilityContext(), canvasName);
    renderer.endTargetVisibilityPass(again);
}

TEST(RenderQueueTest, IndexesNegativeThenZeroThenPositiveAndNullPastTheEnd)
{
    RenderQueue queue;
    CustomCommand negative, zero, positive;
    negative.init(-2);
    zero.init(0);
    positive.init(4);
    // Pushed in the reverse of the expected order, so an index that merely followed insertion
    // would fail. No sort is requested before indexing; one command of each sign is enough to show
    // how the three parts follow one another.
    queue.push_back(&positive);
    queue.push_back(&zero);
    queue.push_back(&negative);
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0], &negative);
    EXPECT_EQ(queue[1], &zero);
    EXPECT_EQ(queue[2], &positive);
    // An index equal to the size is the first one past the end, and it answers null instead of
    // reading out of range. After clear, the same holds for index 0.
    EXPECT_EQ(queue[3], nullptr);
    queue.clear();
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue[0], nullptr);
}

} // namespace
} // namespace mica
