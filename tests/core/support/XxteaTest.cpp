#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/support/Xxtea.h"

namespace mica {
namespace {

// Known answers computed with a separate implementation written from the published XXTEA
// definition (corrected block TEA, delta 0x9E3779B9, 6 + 52 / n cycles).
TEST(XxteaCipherTest, KnownAnswersAndTheirInverse)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> plain;
        std::uint32_t key[4];
        std::vector<std::uint32_t> cipher;
    } cases[] = {
        {"two zero words, zero key", {0, 0}, {0, 0, 0, 0}, {0x053704AB, 0x575D8C80}},
        {"three words",
         {0x01234567, 0x89ABCDEF, 0xFEDCBA98},
         {0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF},
         {0x6D601D05, 0x17B6001E, 0x9547B398}},
        {"seven words",
         {0x00000000, 0x01010101, 0x02020202, 0x03030303, 0x04040404, 0x05050505, 0x06060606},
         {0xFFFFFFFF, 0, 0x12345678, 0x9ABCDEF0},
         {0x3FB3C570, 0x1A06A96F, 0x9907DA95, 0xA4AA33CF, 0xD14DC332, 0xABAF6CD3, 0x1C894177}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> v = c.plain;
        xxteaEncipher(v.data(), v.size(), c.key);
        EXPECT_EQ(v, c.cipher);
        xxteaDecipher(v.data(), v.size(), c.key);
        EXPECT_EQ(v, c.plain);
    }
}

TEST(XxteaCipherTest, ASingleWordIsLeftAsItIs)
{
    const std::uint32_t key[4] = {1, 2, 3, 4};
    std::uint32_t word = 0xCAFEF00D;
    xxteaEncipher(&word, 1, key);
    EXPECT_EQ(word, 0xCAFEF00Du);
    xxteaDecipher(&word, 1, key);
    EXPECT_EQ(word, 0xCAFEF00Du);
}

} // namespace
} // namespace mica
