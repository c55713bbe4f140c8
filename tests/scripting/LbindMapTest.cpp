// The runtime's open-addressing map against a reference map: inserts, lookups and removals in a
// mixed order, with keys that crowd the same slots, across several growths.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "scripting/lua-bindings/manual/lbindmap.h"

namespace {

// Applies the same random operations to both maps and compares them after every step. The seed is
// fixed, so a failure repeats, and the step number in the message tells where it happened.
template <class Key>
void checkAgainstReference(const std::vector<Key>& keys, unsigned seed)
{
    lbind_FlatMap<Key, int> map;
    std::unordered_map<Key, int> reference;
    std::mt19937 random(seed);
    for (int step = 0; step < 20000; ++step) {
        const Key key = keys[random() % keys.size()];
        switch (random() % 3) {
        case 0:
            // Inserting a key that is already present must overwrite its value and leave the size
            // alone, as the reference does.
            map.insert(key) = step;
            reference[key] = step;
            break;
        case 1: {
            // Steps start at 0, so -1 cannot be a stored value, and an erase that forgot to fill
            // in the result would show.
            int removed = -1;
            const bool erased = map.erase(key, &removed);
            const auto it = reference.find(key);
            ASSERT_EQ(erased, it != reference.end()) << step;
            if (erased) {
                EXPECT_EQ(removed, it->second) << step;
                reference.erase(it);
            }
            break;
        }
        default: {
            const int* found = map.find(key);
            const auto it = reference.find(key);
            ASSERT_EQ(found != nullptr, it != reference.end()) << step;
            if (found)
                EXPECT_EQ(*found, it->second) << step;
        }
        }
        ASSERT_EQ(map.size(), reference.size()) << step;
    }
    // A final sweep finds entries that the random lookups happened to miss.
    for (const auto& [key, value] : reference) {
        const int* found = map.find(key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, value);
    }
}

TEST(LbindMapTest, MatchesAReferenceMap)
{
    std::vector<int> ids;
    for (int i = 1; i <= 3000; ++i)
        ids.push_back(i);
    checkAgainstReference(ids, 1);

    // Addresses a page apart and addresses in a dense run: both patterns of real objects.
    std::vector<const void*> addresses;
    // Starting at 1 keeps the null address out. The paged addresses end at 1500 * 4096 = 6144000,
    // below 0x10000000, so the two groups share no key. None is dereferenced.
    for (std::uintptr_t i = 1; i <= 1500; ++i) {
        addresses.push_back(reinterpret_cast<const void*>(i * 4096));
        addresses.push_back(reinterpret_cast<const void*>(0x10000000 + i * 16));
    }
    checkAgainstReference(addresses, 2);
}

TEST(LbindMapTest, ZeroKeyAndReleasedMap)
{
    lbind_FlatMap<int, int> map;
    EXPECT_EQ(map.find(0), nullptr);
    EXPECT_FALSE(map.erase(0, nullptr));
    map.insert(7) = 1;
    // Zero must stay absent in a map that holds something else, too: unused slots must not pass
    // for a key of 0.
    EXPECT_EQ(map.find(0), nullptr);
    map.release();
    EXPECT_EQ(map.find(7), nullptr);
    EXPECT_EQ(map.size(), 0u);
    // A released map must accept entries again.
    map.insert(7) = 2;
    ASSERT_NE(map.find(7), nullptr);
    EXPECT_EQ(*map.find(7), 2);
}

} // namespace
