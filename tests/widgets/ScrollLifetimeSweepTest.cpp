// Handlers of every event a scroll, list or page view sends change the view in every way a game
// may (free it, free its parent, drop rows, resize its container, jump) while a drag, a flick, a
// bounce or a script call is stepping it: the step goes on with a live view or stops, and the
// sanitizers see no freed memory read. The views' only owners are their parents.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "core/base/PoolManager.h"
#include "core/frame/Scheduler.h"
#include "widgets/ListView.h"
#include "widgets/PageView.h"

namespace mica {
namespace scroll_lifetime {

using ui::Layout;
using ui::ListView;
using ui::PageView;
using ui::ScrollView;
using ui::Widget;
using Direction = ScrollView::Direction;

enum class Mutation { RemoveView, RemoveParent, RemoveRow, ResizeInner, Jump, ClearItems, Count };
const char* const kMutationNames[] = {"remove the view", "remove its parent", "remove a row",
                                      "resize the container", "jump", "clear the items"};

enum class Road { DragByRow, DragOnView, Flick, SetInnerSize, ScrollTo, JumpAndScroll, Count };
const char* const kRoadNames[] = {"drag by a row", "drag on the view", "flick", "setInnerContainerSize",
                                  "scrollTo", "jumpTo then scrollTo"};

// The scroll view's events, then the list's two item events.
constexpr int kScrollKinds = 9;
constexpr int kKinds = kScrollKinds + 2;

// Real frame times with a slow frame and a short one among them.
constexpr float kFrames[] = {1.0f / 60, 1.0f / 60, 1.0f / 30, 0.01f, 1.0f / 60, 0.1f};

class ScrollLifetimeSweepTest : public test::StencilWidgetFixture {
protected:
    void frames(float seconds)
    {
        int i = 0;
        for (float t = 0; t < seconds; t += kFrames[i % 6], ++i)
            director->getScheduler()->update(kFrames[i % 6]);
    }

    /// Along the list's axis from (x, y): the touch goes by `d` points in `steps` moves.
    void drag(Direction direction, float x, float y, float d, int steps, bool release)
    {
        for (int i = 1; i <= steps; ++i) {
            const float s = d * static_cast<float>(i) / static_cast<float>(steps);
            if (direction == Direction::VERTICAL)
                moved(x, y + s);
            else
                moved(x + s, y);
        }
        if (release)
            ended(direction == Direction::VERTICAL ? x : x + d, direction == Direction::VERTICAL ? y + d : y);
    }

    void road(Road r, Direction direction, ListView* list)
    {
        // Rows are 100 x 100 in a 200 x 300 list (300 x 200 across): a touch at 50 lands on a row,
        // one at 150 on the view itself (vertical) or on a row (across: the rows fill its height).
        const float x = r == Road::DragOnView ? 150.0f : 50.0f;
        const float y = direction == Direction::VERTICAL ? 150.0f : 50.0f;
        switch (r) {
        case Road::DragByRow:
        case Road::DragOnView:
            // Towards the start (past it), then far towards the end, released out there: a bounce.
            began(x, y);
            frames(0.1f);
            drag(direction, x, y, direction == Direction::VERTICAL ? -200.0f : 200.0f, 4, false);
            drag(direction, x, y, direction == Direction::VERTICAL ? 4000.0f : -4000.0f, 20, true);
            frames(1.0f);
            break;
        case Road::Flick:
            began(x, y);
            frames(0.05f);
            drag(direction, x, y, direction == Direction::VERTICAL ? 140.0f : -140.0f, 2, true);
            frames(4.0f);
            began(x, y);
            frames(0.05f);
            drag(direction, x, y, direction == Direction::VERTICAL ? -140.0f : 140.0f, 2, true);
            frames(4.0f);
            break;
        case Road::SetInnerSize:
            list->setInnerContainerSize(Size(150, 150));
            frames(0.5f);
            break;
        case Road::ScrollTo:
            list->scrollToBottom(0.3f, true);
            frames(0.5f);
            break;
        case Road::JumpAndScroll:
            list->jumpToBottom();
            list->scrollToPercentVertical(30, 0.2f, false);
            list->scrollToPercentHorizontal(70, 0.2f, false);
            frames(0.5f);
            break;
        case Road::Count: break;
        }
    }
};

TEST_F(ScrollLifetimeSweepTest, EveryHandlerMayChangeTheListOnEveryRoad)
{
    std::array<std::array<int, static_cast<int>(Mutation::Count)>, kKinds> fired{};
    for (Direction direction : {Direction::VERTICAL, Direction::HORIZONTAL}) {
        for (int kind = 0; kind < kKinds; ++kind) {
            for (int m = 0; m < static_cast<int>(Mutation::Count); ++m) {
                for (int r = 0; r < static_cast<int>(Road::Count); ++r) {
                    const std::string name = std::string(direction == Direction::VERTICAL ? "vertical, " : "across, ") +
                                             "event " + std::to_string(kind) + ", " + kMutationNames[m] + ", " +
                                             kRoadNames[r];
                    const ssize_t sceneChildren = scene->getChildrenCount();
                    auto* holder = Layout::create();
                    scene->addChild(holder);
                    auto* list = ListView::create();
                    list->setDirection(direction);
                    list->setContentSize(direction == Direction::VERTICAL ? Size(200, 300) : Size(300, 200));
                    list->setBounceEnabled(true);
                    for (int i = 0; i < 30; ++i)
                        list->pushBackCustomItem(placed(0, 0, 100, 100));
                    holder->addChild(list);
                    list->doLayout();
                    PoolManager::getInstance()->getCurrentPool()->clear();

                    bool done = false;
                    bool gone = false;
                    const auto mutate = [&, m, list, holder] {
                        if (done)
                            return;
                        done = true;
                        ++fired[kind][m];
                        switch (static_cast<Mutation>(m)) {
                        case Mutation::RemoveView: list->removeFromParent(); gone = true; break;
                        case Mutation::RemoveParent: holder->removeFromParent(); gone = true; break;
                        case Mutation::RemoveRow: list->removeItem(0); break;
                        case Mutation::ResizeInner: list->setInnerContainerSize(Size(10, 10)); break;
                        case Mutation::Jump: list->jumpToBottom(); break;
                        case Mutation::ClearItems: list->removeAllItems(); break;
                        case Mutation::Count: break;
                        }
                    };
                    // The C++ callbacks on even roads, the editor's on odd ones (where the
                    // item events share their numbers with the first scroll events).
                    if (r % 2 == 0) {
                        list->ScrollView::addEventListener([&, kind](Ref*, ScrollView::EventType e) {
                            if (static_cast<int>(e) == kind)
                                mutate();
                        });
                        list->addEventListener([&, kind](Ref*, ListView::EventType e) {
                            if (kScrollKinds + static_cast<int>(e) == kind)
                                mutate();
                        });
                    } else {
                        list->addMCSEventListener([&, kind](Ref*, int e) {
                            if (e == kind || kScrollKinds + e == kind)
                                mutate();
                        });
                    }
                    road(static_cast<Road>(r), direction, list);
                    if (gone && static_cast<Mutation>(m) == Mutation::RemoveParent) {
                        EXPECT_EQ(scene->getChildrenCount(), sceneChildren) << name;
                    } else {
                        EXPECT_EQ(holder->getChildrenCount(), gone ? 0 : 1) << name;
                        holder->removeFromParent();
                    }
                    PoolManager::getInstance()->getCurrentPool()->clear();
                    if (::testing::Test::HasFailure())
                        return;
                }
            }
        }
    }
    // Every kind reached its handler on some road, for every mutation.
    for (int kind = 0; kind < kKinds; ++kind)
        for (int m = 0; m < static_cast<int>(Mutation::Count); ++m)
            EXPECT_GT(fired[kind][m], 0) << "event " << kind << ", " << kMutationNames[m];
}

// A page view's TURNING handler taking the view, or its parent, away as a drag settles or a
// script's scrollToPage ends in a frame.
TEST_F(ScrollLifetimeSweepTest, APageTurningHandlerMayRemoveItsView)
{
    for (bool parentToo : {false, true}) {
        for (int road = 0; road < 3; ++road) {
            const ssize_t sceneChildren = scene->getChildrenCount();
            auto* holder = Layout::create();
            scene->addChild(holder);
            auto* pages = PageView::create();
            pages->setContentSize(Size(320, 200));
            for (int i = 0; i < 3; ++i) {
                auto* page = Layout::create();
                // A touch-enabled child on each page: the drag reaches the view through it.
                page->addChild(placed(0, 0, 320, 200));
                pages->addPage(page);
            }
            holder->addChild(pages);
            pages->doLayout();
            PoolManager::getInstance()->getCurrentPool()->clear();
            int turns = 0;
            pages->addEventListener([&, parentToo, holder](Ref* sender, PageView::EventType) {
                if (turns++ > 0)
                    return;
                if (parentToo)
                    holder->removeFromParent();
                else
                    static_cast<Node*>(sender)->removeFromParent();
            });
            if (road == 2) {
                pages->scrollToPage(1);
            } else {
                // By the page's child (road 0) or by the view (road 1, the child not taking touches).
                if (road == 1)
                    static_cast<Widget*>(pages->getPage(0)->getChildren().at(0))->setTouchEnabled(false);
                began(300, 100);
                moved(200, 100);
                moved(100, 100);
                ended(100, 100);
            }
            frames(0.5f);
            EXPECT_EQ(turns, 1) << parentToo << " " << road;
            if (parentToo) {
                EXPECT_EQ(scene->getChildrenCount(), sceneChildren);
            } else {
                EXPECT_EQ(holder->getChildrenCount(), 0);
                holder->removeFromParent();
            }
            PoolManager::getInstance()->getCurrentPool()->clear();
        }
    }
}

}  // namespace scroll_lifetime
}  // namespace mica
