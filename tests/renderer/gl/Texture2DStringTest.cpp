/*
 * Checks how Texture2D turns text into a GL texture: its size, pixel format and premultiplied
 * alpha, and the input it refuses. The tests compare the result with the bitmap the Device gives
 * for the same text, or with sizes worked out from the content scale factor. That factor, the
 * default alpha pixel format and the Configuration are shared by the whole process, so the fixture
 * renews or resets them around each test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "platform/linux/Device.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

using PF = Texture2D::PixelFormat;

class Texture2DStringTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The GL context comes first, since gatherGPUInfo() asks the driver about itself. A
        // Configuration left by another test is dropped, so its answers are gathered anew.
        test::glTestContext();
        GL::invalidateStateCache();
        Configuration::destroyInstance();
        Configuration::getInstance()->gatherGPUInfo();
    }
    void TearDown() override
    {
        // Tests change the format and the scale without putting them back, so a later one would
        // otherwise get RGBA4444 textures or doubled sizes.
        Texture2D::setDefaultAlphaPixelFormat(PF::AUTO);
        Director::getInstance()->setContentScaleFactor(1.0f);
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
        Configuration::destroyInstance();
    }
};

TEST_F(Texture2DStringTest, TextureHasTheDeviceBitmapSize)
{
    FontDefinition definition;
    definition.fontName = "DejaVu Sans";
    definition.fontSize = 24;
    definition.alignment = TextHAlignment::LEFT;
    int width = 0, height = 0;
    bool premultiplied = false;
    // Measured through the device rather than written as numbers, since the size of the text
    // depends on the font found on the machine.
    const Data expected =
        Device::getTextureDataForText("mica", definition, Device::TextAlign::TOP_LEFT, width, height, premultiplied);
    ASSERT_FALSE(expected.isNull());

    Texture2D texture;
    ASSERT_TRUE(texture.initWithString("mica", definition));
    EXPECT_EQ(texture.getPixelsWide(), width);
    EXPECT_EQ(texture.getPixelsHigh(), height);
    EXPECT_EQ(texture.getPixelFormat(), PF::RGBA8888);
    EXPECT_TRUE(texture.hasPremultipliedAlpha());
    EXPECT_NE(texture.getName(), 0u);
}

TEST_F(Texture2DStringTest, BoxAndSizesScaleWithTheContentScaleFactor)
{
    Texture2D plain;
    ASSERT_TRUE(plain.initWithString("Hi", "DejaVu Sans", 20.0f, Size(100, 40)));
    EXPECT_EQ(plain.getPixelsWide(), 100);
    EXPECT_EQ(plain.getPixelsHigh(), 40);

    Director::getInstance()->setContentScaleFactor(2.0f);
    Texture2D doubled;
    ASSERT_TRUE(doubled.initWithString("Hi", "DejaVu Sans", 20.0f, Size(100, 40)));
    EXPECT_EQ(doubled.getPixelsWide(), 200);
    EXPECT_EQ(doubled.getPixelsHigh(), 80);
}

TEST_F(Texture2DStringTest, ConvertsToTheDefaultAlphaPixelFormat)
{
    Texture2D::setDefaultAlphaPixelFormat(PF::RGBA4444);
    Texture2D texture;
    ASSERT_TRUE(texture.initWithString("Hi", "DejaVu Sans", 16.0f));
    EXPECT_EQ(texture.getPixelFormat(), PF::RGBA4444);
}

TEST_F(Texture2DStringTest, NothingToDrawFails)
{
    // One texture takes all three attempts in turn, so its name is 0 at the end only if none of
    // them left a GL texture behind.
    Texture2D texture;
    EXPECT_FALSE(texture.initWithString(nullptr, "DejaVu Sans", 16.0f));
    EXPECT_FALSE(texture.initWithString("", "DejaVu Sans", 16.0f));
    EXPECT_FALSE(texture.initWithString("Hi", "DejaVu Sans", 0.0f));
    EXPECT_EQ(texture.getName(), 0u);
}

// Sizes near or past the int range, scaled by the content scale factor, are refused by the device
// with its line: no conversion on the way may leave the range.
TEST_F(Texture2DStringTest, FontSizesPastWhatCanBeDrawnAreRefusedWithALine)
{
    struct Case {
        const char* name;
        int definitionSize;
        // Read only when definitionSize is 0, which picks the overload taking a float size.
        float size;
        float scale;
    };
    // INT_MAX has no exact float: the nearest is 2147483648, one past the range. Likewise 1 << 30
    // scaled by 2 gives 2147483648.
    const Case cases[] = {
        {"the largest int", INT_MAX, 0, 1},
        {"an int that comes back from float past the range", 2147483584 + 63, 0, 1},
        {"a size doubled past the range", 1 << 30, 0, 2},
        {"a float size past the range", 0, 3e9f, 1},
        {"an infinite float size", 0, INFINITY, 1},
        {"a NaN float size", 0, NAN, 1},
        {"a negative float size past the range", 0, -3e9f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Director::getInstance()->setContentScaleFactor(c.scale);
        // Made anew for each case, so that a line logged for an earlier size can't pass for this
        // one's.
        test::LogCapture log;
        Texture2D texture;
        if (c.definitionSize) {
            FontDefinition definition;
            definition.fontName = "DejaVu Sans";
            definition.fontSize = c.definitionSize;
            EXPECT_FALSE(texture.initWithString("Hi", definition));
        } else {
            EXPECT_FALSE(texture.initWithString("Hi", "DejaVu Sans", c.size));
        }
        EXPECT_TRUE(log.contains("Device: no font of size")) << "the device names the size it refused";
        EXPECT_EQ(texture.getName(), 0u);
    }
}

} // namespace
} // namespace mica
