/*
 * Checks how Data, an owning byte buffer, copies, moves and takes over memory. Comparing buffer
 * addresses tells a real copy from a handover, and a null Data has size 0 and a null pointer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/base/Data.h"

namespace mica {
namespace {

const unsigned char kBytes[] = {1, 2, 3, 4};

TEST(DataTest, CopyRules)
{
    const struct {
        const char* name;
        const unsigned char* bytes;
        std::int64_t size;
        bool isNull;
    } cases[] = {
        {"four bytes", kBytes, 4, false},
        {"size zero", kBytes, 0, true},
        {"negative size", kBytes, -1, true},
        {"null bytes", nullptr, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Data d;
        // Gives the object earlier content, so the invalid cases also prove that a refused copy
        // empties it and does not keep the old bytes.
        d.copy(kBytes, 2);
        d.copy(c.bytes, c.size);
        EXPECT_EQ(d.isNull(), c.isNull);
        if (!c.isNull) {
            ASSERT_EQ(d.getSize(), c.size);
            EXPECT_NE(d.getBytes(), c.bytes);
            EXPECT_EQ(std::memcmp(d.getBytes(), c.bytes, static_cast<std::size_t>(c.size)), 0);
        } else {
            EXPECT_EQ(d.getSize(), 0);
            EXPECT_EQ(d.getBytes(), nullptr);
        }
    }
}

TEST(DataTest, CopyFromOwnBytes)
{
    Data d;
    d.copy(kBytes, 4);
    // The source lies inside the buffer being replaced, so its bytes have to be saved before that
    // buffer is freed. Two bytes from offset 1 give 2 and 3.
    d.copy(d.getBytes() + 1, 2);
    ASSERT_EQ(d.getSize(), 2);
    EXPECT_EQ(d.getBytes()[0], 2);
    EXPECT_EQ(d.getBytes()[1], 3);
}

TEST(DataTest, CopyAndMoveConstruction)
{
    Data empty;
    Data emptyCopy(empty);
    EXPECT_TRUE(emptyCopy.isNull());

    Data source;
    source.copy(kBytes, 4);
    Data copy(source);
    ASSERT_EQ(copy.getSize(), 4);
    EXPECT_NE(copy.getBytes(), source.getBytes());
    EXPECT_EQ(std::memcmp(copy.getBytes(), kBytes, 4), 0);

    // Remembered to show that each move hands over this same buffer without copying it.
    unsigned char* bytes = source.getBytes();
    Data moved(std::move(source));
    EXPECT_EQ(moved.getBytes(), bytes);
    EXPECT_EQ(moved.getSize(), 4);
    // Reading a moved-from object is intended here: it has to be null and usable, not merely
    // destructible.
    EXPECT_TRUE(source.isNull());
    EXPECT_EQ(source.getSize(), 0);

    Data target;
    target.copy(kBytes, 1);
    target = std::move(moved);
    EXPECT_EQ(target.getBytes(), bytes);
    EXPECT_TRUE(moved.isNull());

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wself-move"
    target = std::move(target); // deliberately: self-move must keep the bytes
#pragma GCC diagnostic pop
    EXPECT_EQ(target.getBytes(), bytes);
}

TEST(DataTest, FastSetTakesOwnership)
{
    // The test does not free this buffer, because fastSet makes the Data object its owner.
    auto* buffer = static_cast<unsigned char*>(std::malloc(3));
    std::memcpy(buffer, kBytes, 3);
    Data d;
    d.fastSet(buffer, 3);
    EXPECT_EQ(d.getBytes(), buffer);
    EXPECT_EQ(d.getSize(), 3);
    // A second buffer replaces the first without leaking it.
    d.fastSet(static_cast<unsigned char*>(std::malloc(1)), 1);
    EXPECT_EQ(d.getSize(), 1);
}

TEST(DataTest, NullConstant)
{
    EXPECT_TRUE(Data::Null.isNull());
}

// Containers such as std::vector move elements when they grow only if moving cannot throw;
// otherwise they copy them where they can.
static_assert(std::is_nothrow_move_constructible<Data>::value, "Data moves without throwing");
static_assert(std::is_nothrow_move_assignable<Data>::value, "Data moves without throwing");

} // namespace
} // namespace mica
