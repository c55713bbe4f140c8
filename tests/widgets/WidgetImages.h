#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/image/Image.h"
#include "renderer/Texture2D.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"

namespace mica::test {

/**
 * A 64 x 64 sheet of flat-coloured frames for the image widgets, added to the sprite-frame cache
 * (the caller removes them): "bar" 40 x 10 green with a 2-point blue rim, "progress" 40 x 10 red
 * with a yellow left half, "ball" 10 x 10 white, "ball_pressed" grey, "ball_disabled" dark grey,
 * "image" 20 x 20 magenta and "other" 20 x 20 cyan. Needs a current GL context.
 */
inline void addWidgetFrames()
{
    struct Area {
        const char* name;
        int x, y, w, h;
    };
    static const Area areas[] = {
        {"bar", 0, 0, 40, 10},      {"progress", 0, 10, 40, 10},      {"ball", 40, 0, 10, 10},
        {"ball_pressed", 50, 0, 10, 10}, {"ball_disabled", 40, 10, 10, 10}, {"image", 0, 20, 20, 20},
        {"other", 20, 20, 20, 20},
    };
    auto texel = [](int x, int y) -> Color4B {
        if (y < 10 && x < 40) {
            const bool rim = x < 2 || x >= 38 || y < 2 || y >= 8;
            return rim ? Color4B(0, 0, 255, 255) : Color4B(0, 255, 0, 255);
        }
        if (y < 20 && x < 40)
            return x < 20 ? Color4B(255, 255, 0, 255) : Color4B(255, 0, 0, 255);
        if (y < 10 && x < 50)
            return Color4B(255, 255, 255, 255);
        if (y < 10 && x < 60)
            return Color4B(128, 128, 128, 255);
        if (y < 20 && x < 50)
            return Color4B(64, 64, 64, 255);
        if (y >= 20 && y < 40 && x < 20)
            return Color4B(255, 0, 255, 255);
        if (y >= 20 && y < 40 && x < 40)
            return Color4B(0, 255, 255, 255);
        return Color4B(0, 0, 0, 0);
    };
    std::vector<unsigned char> pixels;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const Color4B c = texel(x, y);
            pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
        }
    }
    auto* image = new Image();
    EXPECT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 64, 64, 8, false));
    auto* texture = new Texture2D();
    EXPECT_TRUE(texture->initWithImage(image, Texture2D::PixelFormat::RGBA8888));
    image->release();
    texture->setAliasTexParameters();
    for (const Area& a : areas) {
        SpriteFrameCache::getInstance()->addSpriteFrame(
            SpriteFrame::createWithTexture(texture, Rect(a.x, a.y, a.w, a.h)), a.name);
    }
    texture->release();
}

} // namespace mica::test
