#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TMXTestMaps.h"
#include "core/frame/GLView.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "support/SizedView.h"
#include "support/TempDir.h"

namespace mica::test {

/// The sprite fixture plus a tileset image of four 16x16 tiles (GIDs 1 red, 2 green, 3 blue,
/// 4 white), each with a yellow 4x4 corner at its top left so that flips show.
class TileMapGLFixture : public SpriteGLFixture {
protected:
    static constexpr int kTile = 16;

    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        ASSERT_TRUE(dir.valid());
        resources = dir.path().string();
        ASSERT_TRUE(writePng(resources + "/tiles.png", 2 * kTile, 2 * kTile, [](int x, int y) {
            if (x % kTile < 4 && y % kTile < 4)
                return Color4B(255, 255, 0, 255);
            static const Color4B colours[4] = {Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255), Color4B(0, 0, 255, 255),
                                               Color4B(255, 255, 255, 255)};
            return colours[(y / kTile) * 2 + x / kTile];
        }));
        setWindowSize(kFrame, kFrame);
    }

    void setWindowSize(float width, float height)
    {
        auto* view = new SizedView(width, height);
        director->setOpenGLView(view);
        view->release();
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, kFrame, 0, kFrame, -1024, 1024, &projection);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        glCheck(glViewport(0, 0, kFrame, kFrame));
    }

    /// A map of one layer of the given GIDs over the test tileset.
    std::string map(const std::string& orientation, int width, int height, int tileWidth, int tileHeight,
                    const std::vector<uint32_t>& gids, const std::string& layerAttributes = "",
                    const std::string& layerProperties = "")
    {
        return mapElement(orientation, width, height, tileWidth, tileHeight,
                          tilesetElement(1, kTile, kTile, "tiles.png")
                              + layerElement("layer", width, height,
                                             layerProperties + dataElement(gids, DataEncoding::Base64), layerAttributes));
    }

    TempDir dir;
    std::string resources;
};

} // namespace mica::test
