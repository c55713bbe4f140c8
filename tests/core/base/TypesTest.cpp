/*
 * Pins the values and memory layout of the basic colour, blend, vector and vertex types. Colours
 * exist in three forms, and the tests compare both the named constants and the conversions between
 * the forms. The last test looks at raw bytes, because field offsets and zeroed storage cannot be
 * seen through the ordinary interface.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "core/base/DeprecatedTypes.h"
#include "core/base/Types.h"

namespace mica {
namespace {

// Holds a separate float expectation, since the float constants are not all conversions of the
// byte ones: orange has green 127 as a byte, about 0.498 when divided by 255, but 0.5 as a float.
struct ColorCase {
    const char* name;
    Color3B c3;
    Color4B c4;
    Color4F cf;
    Color3B expected3;
    Color4F expectedF;
};

TEST(TypesTest, ColourConstantsAgreeAcrossTheThreeForms)
{
    const ColorCase cases[] = {
        {"WHITE", Color3B::WHITE, Color4B::WHITE, Color4F::WHITE, {255, 255, 255}, {1, 1, 1, 1}},
        {"YELLOW", Color3B::YELLOW, Color4B::YELLOW, Color4F::YELLOW, {255, 255, 0}, {1, 1, 0, 1}},
        {"GREEN", Color3B::GREEN, Color4B::GREEN, Color4F::GREEN, {0, 255, 0}, {0, 1, 0, 1}},
        {"BLUE", Color3B::BLUE, Color4B::BLUE, Color4F::BLUE, {0, 0, 255}, {0, 0, 1, 1}},
        {"RED", Color3B::RED, Color4B::RED, Color4F::RED, {255, 0, 0}, {1, 0, 0, 1}},
        {"MAGENTA", Color3B::MAGENTA, Color4B::MAGENTA, Color4F::MAGENTA, {255, 0, 255}, {1, 0, 1, 1}},
        {"BLACK", Color3B::BLACK, Color4B::BLACK, Color4F::BLACK, {0, 0, 0}, {0, 0, 0, 1}},
        {"ORANGE", Color3B::ORANGE, Color4B::ORANGE, Color4F::ORANGE, {255, 127, 0}, {1, 0.5f, 0, 1}},
        {"GRAY", Color3B::GRAY, Color4B::GRAY, Color4F::GRAY, {166, 166, 166}, {0.65f, 0.65f, 0.65f, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.c3, c.expected3) << c.name;
        EXPECT_EQ(c.c4, Color4B(c.expected3)) << c.name;
        // Checked apart from the comparison above, whose expected value gets its alpha from the
        // Color4B conversion itself.
        EXPECT_EQ(c.c4.a, 255) << c.name;
        EXPECT_EQ(c.cf, c.expectedF) << c.name;
    }
    EXPECT_EQ(mcORANGE, Color3B::ORANGE);
    EXPECT_EQ(mcGRAY, Color3B::GRAY);
    EXPECT_EQ(mcWHITE, Color3B::WHITE);
    EXPECT_EQ(kMCBlendFuncDisable, BlendFunc::DISABLE);
    EXPECT_EQ(MCRectZero, Rect::ZERO);
    EXPECT_EQ(KM_VEC3_NEG_Z, Vec3(0, 0, -1));
    EXPECT_EQ(KM_VEC2_POS_Y, Vec2(0, 1));
}

TEST(TypesTest, ColourConversions)
{
    // Channels are multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and so 127, and 0.999
    // gives 254.745 and so 254.
    EXPECT_EQ(Color4B(Color4F(1, 0.5f, 0, 1)), Color4B(255, 127, 0, 255));
    EXPECT_EQ(Color4B(Color4F(0.999f, 0, 0, 0)).r, 254) << "truncates toward zero";
    EXPECT_FLOAT_EQ(Color4F(Color3B::ORANGE).g, 127.0f / 255.0f);
    EXPECT_EQ(Color4F(Color3B::ORANGE).a, 1.0f);
    EXPECT_EQ(Color3B(Color4B(1, 2, 3, 4)), Color3B(1, 2, 3));
    EXPECT_EQ(Color4B(Color3B(1, 2, 3)), Color4B(1, 2, 3, 255));
}

TEST(TypesTest, OutOfRangeChannelsAreNotClampedButStayDefined)
{
    // A script may pass any number; the conversion must not be undefined behaviour.
    const Color4B c(Color4F(1.5f, -0.2f, NAN, 1e30f));
    // 1.5 times 255 is cut to 382, whose low byte is 126. The next channel gives -51, which wraps
    // to 205. Not-a-number and a value far beyond the integer range both become 0.
    EXPECT_EQ(c.r, static_cast<uint8_t>(382));
    EXPECT_EQ(c.g, static_cast<uint8_t>(-51));
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 0);
}

TEST(TypesTest, BlendConstants)
{
    // The factors are compared with literal numbers, so a change to a constant fails here.
    EXPECT_EQ(BlendFunc::DISABLE, (BlendFunc{1, 0}));
    EXPECT_EQ(BlendFunc::ALPHA_PREMULTIPLIED, (BlendFunc{1, 0x303}));
    EXPECT_EQ(BlendFunc::ALPHA_NON_PREMULTIPLIED, (BlendFunc{0x302, 0x303}));
    EXPECT_EQ(BlendFunc::ADDITIVE, (BlendFunc{0x302, 1}));
}

TEST(TypesTest, VertexLayoutMatchesTheGPUBuffers)
{
    // Positions take bytes 0 to 11, the colour 12 to 15, and texture coordinates start at 16. The
    // next corner starts at 24, in the order tl, bl, tr, br; reordering fields would shift what is
    // read from a buffer.
    EXPECT_EQ(offsetof(V3F_C4B_T2F, vertices), 0u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F, colors), 12u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F, texCoords), 16u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, tl), 0u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, bl), 24u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, tr), 48u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, br), 72u);

    alignas(V3F_C4B_T2F_Quad) unsigned char storage[sizeof(V3F_C4B_T2F_Quad)];
    std::memset(storage, 0xAB, sizeof(storage));
    // Built over bytes of AB and without parentheses, so the zeros must come from the type's own
    // initialisation and not from fresh memory or value-initialisation.
    auto* quad = new (storage) V3F_C4B_T2F_Quad;
    for (unsigned char byte : storage)
        ASSERT_EQ(byte, 0) << "a new quad is all zeros";
    // Placement new has no matching delete, so the destructor is called by hand.
    quad->~V3F_C4B_T2F_Quad();
    EXPECT_TRUE(STD_STRING_EMPTY.empty());
}

} // namespace
} // namespace mica
