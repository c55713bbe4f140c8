/*
 * Checks that Map holds one reference to each stored value through insertion, replacement,
 * copying, moving and destruction. The fixture owns one reference to each of two values, so a
 * count above 1 gives the number of map slots holding that value.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/base/Map.h"
#include "support/RefLeakCheck.h"
#include "support/TrackedRef.h"

namespace mica {
namespace {

using Value = test::TrackedRef;

class MapTest : public test::RefLeakCheck {
protected:
    void SetUp() override
    {
        RefLeakCheck::SetUp();
        m_a = new Value;
        m_b = new Value;
    }
    void TearDown() override
    {
        m_a->release();
        m_b->release();
        RefLeakCheck::TearDown();
    }
    Value* m_a{};
    Value* m_b{};
};

TEST_F(MapTest, InsertRetainsAndReplacingReleasesTheOldValueOnce)
{
    Map<std::string, Value*> map;
    map.insert("k", m_a);
    EXPECT_EQ(m_a->getReferenceCount(), 2u);
    map.insert("k", m_a);
    EXPECT_EQ(m_a->getReferenceCount(), 2u) << "same object under its own key";
    map.insert("k", m_b);
    EXPECT_EQ(m_a->getReferenceCount(), 1u);
    EXPECT_EQ(m_b->getReferenceCount(), 2u);
    EXPECT_EQ(map.at("k"), m_b);
    EXPECT_EQ(map.size(), 1);
}

TEST_F(MapTest, SoleOwnedValueSurvivesBeingStoredAgain)
{
    std::vector<std::string> log;
    Map<int, Value*> map;
    auto* v = new Value(&log, "v");
    map.insert(1, v);
    v->release();
    // The map now has the only reference. Releasing the old value before retaining the new one
    // would destroy the object in the middle of the insertion.
    map.insert(1, v);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(v->getReferenceCount(), 1u);
}

TEST_F(MapTest, EraseLookupsAndClear)
{
    Map<int, Value*> map;
    map.insert(1, m_a);
    map.insert(2, m_b);
    // Looking up a missing key gives null instead of throwing as std::map does.
    EXPECT_EQ(map.at(3), nullptr);
    EXPECT_TRUE(map.find(3) == map.end());
    EXPECT_EQ(map.find(2)->second, m_b);

    EXPECT_EQ(map.erase(3), 0u);
    EXPECT_EQ(map.erase(1), 1u);
    EXPECT_EQ(m_a->getReferenceCount(), 1u);
    EXPECT_EQ(map.keys(), std::vector<int>{2});

    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(m_b->getReferenceCount(), 1u);
    map.clear();
}

TEST_F(MapTest, CopiesRetainMovesTransferDestructionReleases)
{
    {
        Map<Ref*, Value*> map;
        // The object is both key and value, yet its count rises by one only: keys are not
        // retained.
        map.insert(m_a, m_a);
        map.insert(m_b, m_b);
        {
            Map<Ref*, Value*> copy(map);
            // One reference each for the fixture, map and copy.
            EXPECT_EQ(m_a->getReferenceCount(), 3u);
            Map<Ref*, Value*> assigned;
            // This entry has to be released by the assignment below. The count of 4 for m_b is
            // then the fixture, map, copy and assigned; a forgotten release would make it 5.
            assigned.insert(m_a, m_b);
            assigned = map;
            EXPECT_EQ(m_b->getReferenceCount(), 4u);
            EXPECT_EQ(assigned.at(m_a), m_a);
        }
        EXPECT_EQ(m_a->getReferenceCount(), 2u);

        Map<Ref*, Value*>& self = map;
        map = self;
        EXPECT_EQ(m_a->getReferenceCount(), 2u);

        // A move passes the references along, so the count stays at 2 and the source is left
        // empty, ready to be assigned again.
        Map<Ref*, Value*> moved(std::move(map));
        EXPECT_TRUE(map.empty());
        EXPECT_EQ(m_a->getReferenceCount(), 2u);
        map = std::move(moved);
        EXPECT_EQ(map.size(), 2);
        EXPECT_EQ(m_a->getReferenceCount(), 2u);
    }
    EXPECT_EQ(m_a->getReferenceCount(), 1u);
    EXPECT_EQ(m_b->getReferenceCount(), 1u);
}

} // namespace
} // namespace mica
