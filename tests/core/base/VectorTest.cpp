/*
 * Checks reference counts and element order of a Vector of counted pointers as elements are added,
 * removed, copied and moved. VectorTest owns three items at count 1, so a count read in its tests
 * is normally 1 plus the number of vector slots holding that item. The ownership tests drop their
 * own reference right after the push instead: the vector is then the sole owner, and a log written
 * on destruction shows in which call the object dies. Both fixtures build on RefLeakCheck.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/Vector.h"
#include "support/RefLeakCheck.h"
#include "support/TrackedRef.h"

namespace mica {
namespace {

using Item = test::TrackedRef;

class VectorTest : public test::RefLeakCheck {
protected:
    // Three objects owned by the fixture (count 1 each).
    void SetUp() override
    {
        RefLeakCheck::SetUp();
        for (auto*& item : m_items)
            item = new Item;
    }
    void TearDown() override
    {
        for (auto* item : m_items)
            item->release();
        RefLeakCheck::TearDown();
    }
    Item* a() { return m_items[0]; }
    Item* b() { return m_items[1]; }
    Item* c() { return m_items[2]; }

private:
    Item* m_items[3]{};
};

TEST_F(VectorTest, PushTwiceThenEraseObjectOneOrAll)
{
    Vector<Item*> v;
    v.pushBack(a());
    v.pushBack(b());
    v.pushBack(a());
    EXPECT_EQ(a()->getReferenceCount(), 3u);

    // From a, b, a the false form takes out the first match only. That leaves b, a, and the count
    // of a falls from 3 to 2.
    v.eraseObject(a(), false);
    EXPECT_EQ(a()->getReferenceCount(), 2u);
    ASSERT_EQ(v.size(), 2);
    EXPECT_EQ(v.at(0), b());
    EXPECT_EQ(v.at(1), a());

    v.pushBack(a());
    v.eraseObject(a(), true);
    EXPECT_EQ(a()->getReferenceCount(), 1u);
    EXPECT_EQ(v.size(), 1);

    v.eraseObject(c(), false);
    v.eraseObject(c(), true);
    EXPECT_EQ(c()->getReferenceCount(), 1u);
    EXPECT_EQ(v.size(), 1);
}

TEST_F(VectorTest, InsertReplaceAndLookups)
{
    Vector<Item*> v(4);
    EXPECT_GE(v.capacity(), 4);
    v.pushBack(a());
    v.insert(0, b());
    // Index 2 equals the size at this point (b, a), so an insert at the end must be accepted and
    // gives b, a, c.
    v.insert(2, c());
    ASSERT_EQ(v.size(), 3);
    EXPECT_EQ(v.front(), b());
    EXPECT_EQ(v.back(), c());
    EXPECT_EQ(v.getIndex(a()), 1);
    EXPECT_EQ(v.getIndex(nullptr), -1);
    EXPECT_TRUE(v.contains(c()));

    // The contents become b, c, c: a falls back to the fixture's 1, and c has the fixture's 1 plus
    // two slots.
    v.replace(1, c());
    EXPECT_EQ(a()->getReferenceCount(), 1u);
    EXPECT_EQ(c()->getReferenceCount(), 3u);

    // Replacing an element by itself must not free it on the way.
    auto* only = new Item;
    Vector<Item*> solo;
    solo.pushBack(only);
    // The vector now holds the last reference, so a replace that released the old element before
    // retaining the new one would destroy it.
    only->release();
    solo.replace(0, only);
    EXPECT_EQ(only->getReferenceCount(), 1u);
}

TEST_F(VectorTest, CopiesRetainAndMovesTransfer)
{
    Vector<Item*> v;
    v.pushBack(a());
    v.pushBack(b());
    v.pushBack(c());
    {
        Vector<Item*> copy(v);
        EXPECT_EQ(a()->getReferenceCount(), 3u);
        Vector<Item*> assigned;
        assigned.pushBack(c());
        // The target already holds c, and that reference must go. The 4 expected for c is the
        // fixture, v, copy and assigned; a kept old element would make it 5.
        assigned = v;
        EXPECT_EQ(c()->getReferenceCount(), 4u);
        EXPECT_EQ(b()->getReferenceCount(), 4u);
    }
    EXPECT_EQ(a()->getReferenceCount(), 2u);

    Vector<Item*>& self = v;
    v = self;
    EXPECT_EQ(a()->getReferenceCount(), 2u);
    v = std::move(self);
    EXPECT_EQ(a()->getReferenceCount(), 2u);
    EXPECT_EQ(v.size(), 3);

    Vector<Item*> moved(std::move(v));
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(moved.size(), 3);
    EXPECT_EQ(a()->getReferenceCount(), 2u);

    Vector<Item*> target;
    target.pushBack(a());
    // Before this line a is at 3 (fixture, moved, target). The target's old slot is released and
    // the moved one is taken over without a retain, hence 2.
    target = std::move(moved);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(target.size(), 3);
    EXPECT_EQ(a()->getReferenceCount(), 2u) << "the old element was released, the moved one kept";
}

TEST_F(VectorTest, PushBackOfItselfDoublesTheContents)
{
    Vector<Item*> v;
    v.pushBack(a());
    v.pushBack(b());
    // Source and destination are one object, so growing the storage must not disturb the elements
    // still to be read.
    v.pushBack(v);
    ASSERT_EQ(v.size(), 4);
    EXPECT_EQ(v.at(2), a());
    EXPECT_EQ(v.at(3), b());
    EXPECT_EQ(a()->getReferenceCount(), 3u);
}

TEST_F(VectorTest, ClearKeepsCapacityAndEmptyClearIsHarmless)
{
    Vector<Item*> v;
    v.clear();
    v.pushBack(a());
    v.pushBack(b());
    const long capacity = v.capacity();
    v.clear();
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.capacity(), capacity);
    EXPECT_EQ(a()->getReferenceCount(), 1u);
}

using VectorOwnershipTest = test::RefLeakCheck;

struct SoleOwnerCase {
    const char* name;
    std::function<void(Vector<Item*>&)> drop;
};

// An object whose only owner is the vector dies in the removing call, not before.
TEST_F(VectorOwnershipTest, SoleOwnedObjectDiesDuringRemoval)
{
    const SoleOwnerCase cases[] = {
        {"erase by iterator", [](Vector<Item*>& v) { v.erase(v.begin()); }},
        {"erase by index", [](Vector<Item*>& v) { v.erase(0L); }},
        {"eraseObject", [](Vector<Item*>& v) { v.eraseObject(v.at(0)); }},
        {"popBack", [](Vector<Item*>& v) { v.popBack(); }},
        {"clear", [](Vector<Item*>& v) { v.clear(); }},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        Vector<Item*> v;
        auto* item = new Item(&log, "x");
        v.pushBack(item);
        item->release();
        EXPECT_TRUE(log.empty()) << c.name;
        c.drop(v);
        EXPECT_EQ(log, std::vector<std::string>{"x"}) << c.name;
        EXPECT_TRUE(v.empty()) << c.name;
    }

    std::vector<std::string> log;
    {
        Vector<Item*> v;
        auto* item = new Item(&log, "y");
        v.pushBack(item);
        item->release();
    }
    EXPECT_EQ(log, std::vector<std::string>{"y"});
}

TEST_F(VectorOwnershipTest, ClearReleasesFirstToLastWhileContentsAreStillThere)
{
    std::vector<std::string> log;
    Vector<Item*> v;
    std::vector<long> sizesSeen;
    for (const char* name : {"first", "second", "third"}) {
        auto* item = new Item(&log, name);
        item->onDestroy = [&] { sizesSeen.push_back(v.size()); };
        v.pushBack(item);
        item->release();
    }
    auto it = v.erase(v.begin() + 1);
    EXPECT_EQ((*it)->getReferenceCount(), 1u);
    v.clear();
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first", "third"}));
    // Erasing "second" still shows 3 and both releases in clear show 2, so the size shrinks only
    // after the objects have died.
    EXPECT_EQ(sizesSeen, (std::vector<long>{3, 2, 2}));
}

} // namespace
} // namespace mica
