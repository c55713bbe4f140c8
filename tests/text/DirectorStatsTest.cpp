/*
 * Checks by rendered pixels that the Director's statistics labels appear once switched on and
 * survive a change of content scale. The test steps the main loop itself on a manual clock and
 * looks for bright pixels in one corner.
 */
#include <gtest/gtest.h>

#include "core/base/Clock.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "renderer/gl/ViewFixture.h"

namespace mica {
namespace {

class DirectorStatsTest : public test::ViewFixture {
protected:
    // Whether a pixel of the statistics' corner is lit.
    static bool cornerLit()
    {
        // A single pixel whose first channel exceeds 128 is enough, so faint traces do not count.
        for (int y = 0; y < 56; ++y)
            for (int x = 0; x < 48; ++x)
                if (pixel(x, y)[0] > 128)
                    return true;
        return false;
    }

    // Relies on the clock being in manual mode, so that each pass advances time by the same
    // sixtieth of a second.
    void frame()
    {
        Clock::advanceSeconds(1.0 / 60);
        director->mainLoop();
    }
};

TEST_F(DirectorStatsTest, StatisticsLabelsDrawInTheCorner)
{
    Clock::setManual(true);
    frame();
    EXPECT_FALSE(cornerLit()) << "an empty scene without statistics";

    director->setDisplayStats(true);
    frame();
    frame();
    EXPECT_TRUE(cornerLit());
    EXPECT_NE(director->getTextureCache()->getTextureForKey("/mc_fps_images"), nullptr);

    // A new content scale remakes the labels from a fresh texture.
    const Texture2D::PixelFormat format = Texture2D::getDefaultAlphaPixelFormat();
    director->setContentScaleFactor(2.0f);
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), format) << "the glyph image's own format is not left behind";
    frame();
    EXPECT_TRUE(cornerLit());
    director->setContentScaleFactor(1.0f);
    director->setDisplayStats(false);
    Clock::setManual(false);
}

} // namespace
} // namespace mica
