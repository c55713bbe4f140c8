/*
 * Exercises two growable pointer arrays: mcArray, which retains its elements and releases them on
 * removal, and mcCArray, which stores bare pointers. The fixture holds one reference to each of
 * eight objects, so a count of 2 means that one array slot holds the object too. Objects append
 * their name to the log when destroyed, which makes the order of release visible.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/CArray.h"
#include "support/RefLeakCheck.h"
#include "support/TrackedRef.h"

namespace mica {
namespace {

using Element = test::TrackedRef;

class CArrayTest : public test::RefLeakCheck {
protected:
    void SetUp() override
    {
        RefLeakCheck::SetUp();
        for (int i = 0; i < 8; ++i)
            m_objects.push_back(new Element(&m_log, std::to_string(i)));
    }
    // The fixture's own references go first, so that they are no longer held when the base class
    // finishes its tear-down.
    void TearDown() override
    {
        for (auto* o : m_objects)
            o->release();
        RefLeakCheck::TearDown();
    }
    std::vector<Element*> m_objects;
    std::vector<std::string> m_log;
};

TEST_F(CArrayTest, GrowsByDoublingAndShrinksToCount)
{
    mcArray* array = mcArrayNew(0);
    ASSERT_NE(array, nullptr);
    // A requested capacity of 0 becomes 7.
    EXPECT_EQ(array->capacity, 7);
    EXPECT_EQ(array->count, 0);
    for (auto* o : m_objects)
        mcArrayAppendObjectWithResize(array, o);
    // The eighth append no longer fits in 7 slots, so the capacity doubles to 14.
    EXPECT_EQ(array->capacity, 14);
    EXPECT_EQ(array->count, 8);
    EXPECT_EQ(m_objects[0]->getReferenceCount(), 2u);

    mcArrayShrink(array);
    EXPECT_EQ(array->capacity, 8);

    // 8 elements plus 20 more need 28 slots; doubling goes from 8 to 16 to 32.
    mcArrayEnsureExtraCapacity(array, 20);
    EXPECT_EQ(array->capacity, 32);

    mcArrayRemoveAllObjects(array);
    mcArrayShrink(array);
    // An empty array shrinks to 1 and not to 0, since doubling zero would never make room.
    EXPECT_EQ(array->capacity, 1);
    mcArrayShrink(array);
    EXPECT_EQ(array->capacity, 1);
    mcArrayFree(array);
    // Freeing sets the caller's pointer to null, which is what makes the second call harmless.
    EXPECT_EQ(array, nullptr);
    mcArrayFree(array);
}

TEST_F(CArrayTest, RemovalsReleaseOncePerSlot)
{
    mcArray* array = mcArrayNew(4);
    for (int i = 0; i < 4; ++i)
        mcArrayAppendObject(array, m_objects[i]);

    // With false the array gives up the slot but not its reference, so the test has to release
    // that reference itself.
    mcArrayRemoveObjectAtIndex(array, 0, false);
    EXPECT_EQ(m_objects[0]->getReferenceCount(), 2u) << "not released when asked not to";
    m_objects[0]->release();
    ASSERT_EQ(array->count, 3);
    EXPECT_EQ(array->items[0], m_objects[1]);
    EXPECT_EQ(array->items[2], m_objects[3]);

    // Fast removal does not keep the order: objects 1, 2, 3 become 3, 2.
    mcArrayFastRemoveObjectAtIndex(array, 0);
    EXPECT_EQ(m_objects[1]->getReferenceCount(), 1u);
    ASSERT_EQ(array->count, 2);
    EXPECT_EQ(array->items[0], m_objects[3]) << "last element moved into the hole";
    EXPECT_EQ(array->items[1], m_objects[2]);

    // Object 7 was never added, so both kinds of removal must leave the array alone.
    mcArrayFastRemoveObject(array, m_objects[7]);
    mcArrayRemoveObject(array, m_objects[7]);
    EXPECT_EQ(array->count, 2);

    mcArrayRemoveObject(array, m_objects[2]);
    EXPECT_EQ(m_objects[2]->getReferenceCount(), 1u);
    EXPECT_EQ(mcArrayGetIndexOfObject(array, m_objects[3]), 0);
    EXPECT_EQ(mcArrayGetIndexOfObject(array, m_objects[2]), -1);
    EXPECT_FALSE(mcArrayContainsObject(array, m_objects[2]));
    mcArrayFree(array);
    EXPECT_EQ(m_objects[3]->getReferenceCount(), 1u);
}

TEST_F(CArrayTest, InsertSwapAndArrayOperations)
{
    mcArray* array = mcArrayNew(2);
    mcArrayAppendObject(array, m_objects[0]);
    mcArrayAppendObject(array, m_objects[2]);
    mcArrayInsertObjectAtIndex(array, m_objects[1], 1);
    mcArrayInsertObjectAtIndex(array, m_objects[3], 3);
    ASSERT_EQ(array->count, 4);
    EXPECT_EQ(array->capacity, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(array->items[i], m_objects[i]) << i;

    mcArraySwapObjectsAtIndexes(array, 0, 3);
    EXPECT_EQ(array->items[0], m_objects[3]);
    EXPECT_EQ(array->items[3], m_objects[0]);
    // Swapping moves pointers only and leaves the reference counts as they were.
    EXPECT_EQ(m_objects[0]->getReferenceCount(), 2u);

    // Appending an array to itself copies its old contents once.
    mcArrayAppendArrayWithResize(array, array);
    // The array 3, 1, 2, 0 now appears twice in a row, so index 4 holds object 3 again. Its count
    // of 3 is the fixture's reference plus two slots.
    ASSERT_EQ(array->count, 8);
    EXPECT_EQ(array->items[4], m_objects[3]);
    EXPECT_EQ(m_objects[3]->getReferenceCount(), 3u);

    mcArray* minus = mcArrayNew(0);
    mcArrayAppendObject(minus, m_objects[3]);
    mcArrayAppendObject(minus, m_objects[5]);
    // Removes the first object 3 and ignores object 5, which is not in the array, so 8 elements
    // become 7. The rest close up and object 1 comes first.
    mcArrayRemoveArray(array, minus);
    EXPECT_EQ(array->count, 7);
    EXPECT_EQ(m_objects[3]->getReferenceCount(), 3u) << "one occurrence removed, minus holds one";
    EXPECT_EQ(array->items[0], m_objects[1]);
    mcArrayFree(minus);
    mcArrayFree(array);
}

TEST_F(CArrayTest, RemoveAllReleasesLastToFirst)
{
    mcArray* array = mcArrayNew(0);
    for (int i = 0; i < 3; ++i) {
        mcArrayAppendObject(array, m_objects[i]);
        // Leaves the array as the only owner, so that freeing it destroys the objects.
        m_objects[i]->release();
    }
    // These three are dropped from the fixture's list, or TearDown would release objects that are
    // already destroyed.
    m_objects.erase(m_objects.begin(), m_objects.begin() + 3);
    mcArrayFree(array);
    EXPECT_EQ(m_log, (std::vector<std::string>{"2", "1", "0"}));
}

TEST(CCArrayTest, KeepsOneFreeSlotAndOrder)
{
    mcCArray* array = mcCArrayNew(0);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->capacity, 7);
    // Only the addresses are stored and compared, so the values need no initial content.
    int values[8];
    for (int i = 0; i < 6; ++i)
        mcCArrayInsertValueAtIndex(array, &values[i], i);
    EXPECT_EQ(array->capacity, 7);
    // Six of 7 slots are used. A seventh value would leave none free, so the array grows before it
    // shifts the others up.
    mcCArrayInsertValueAtIndex(array, &values[6], 0);
    EXPECT_EQ(array->capacity, 14) << "doubles when the insertion would fill the last slot";
    ASSERT_EQ(array->count, 7);
    EXPECT_EQ(array->items[0], &values[6]);
    EXPECT_EQ(array->items[1], &values[0]);
    EXPECT_EQ(array->items[6], &values[5]);

    mcCArrayRemoveValueAtIndex(array, 0);
    EXPECT_EQ(array->count, 6);
    EXPECT_EQ(array->items[0], &values[0]);
    mcCArrayRemoveValueAtIndex(array, 5);
    EXPECT_EQ(array->count, 5);
    EXPECT_EQ(array->items[4], &values[4]);
    mcCArrayFree(array);
    mcCArrayFree(nullptr);
}

} // namespace
} // namespace mica
