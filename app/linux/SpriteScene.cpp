/*
 * Builds a demo scene without image files: texel functions paint a sprite sheet and a backdrop in
 * memory, the texture cache keeps both under fixed keys, and a property list held in a string cuts
 * the sheet into named frames. The sprites look those frames up by name, so the frames must be
 * registered before the first of them is created. One sheet serves both the turning ring and the
 * three arrows in the middle.
 */
#include "linux/SpriteScene.h"

#include <cmath>
#include <string>
#include <vector>

#include "actions/ActionInterval.h"
#include "actions/Repeat.h"
#include "actions/RotateBy.h"
#include "actions/ScaleTo.h"
#include "actions/Sequence.h"
#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/SpriteBatchNode.h"
#include "scene/SpriteFrameCache.h"

namespace mica {
namespace {

struct Rgba {
    unsigned char r, g, b, a;
};

// A 64 x 64 sheet: a red disc (0, 0, 32, 32), a green diamond (32, 0, 32, 32), and a blue arrow
// pointing up, 16 wide and 32 high, stored turned at (0, 32) as 32 x 16 texels.
Rgba sheetTexel(int x, int y)
{
    const Rgba clear{0, 0, 0, 0};
    if (y < 32 && x < 32) {
        const float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 15.5f;
        return dx * dx + dy * dy < 14.0f * 14.0f ? Rgba{230, 60, 50, 255} : clear;
    }
    if (y < 32) {
        // Distance is counted along the axes from (48, 16), which gives the diamond: its widest
        // row, y = 16, runs from x = 34 to 62.
        const int dx = std::abs(x - 48), dy = std::abs(y - 16);
        return dx + dy < 15 ? Rgba{70, 200, 90, 255} : clear;
    }
    if (y < 48 && x < 32) {
        // Texel column = the arrow's height from its tip, texel row = its width from the left.
        const int along = x, across = y - 32;
        // The head widens from its tip, then the shaft keeps one width: along 0 gives half 0 (one
        // texel), along 6 gives 4 (nine texels), and from 12 on half is 3 (seven texels).
        const int half = along < 12 ? along * 8 / 12 : 3;
        return std::abs(across - 8) <= half ? Rgba{60, 110, 240, 255} : clear;
    }
    return clear;
}

// The arrow's frame gives its upright size, 16 x 32, though its texels fill 32 x 16 of the sheet;
// the rotated key marks that swap. These rectangles must agree with sheetTexel.
const char* const kSheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
 <key>frames</key><dict>
  <key>disc</key><dict><key>frame</key><string>{{0,0},{32,32}}</string><key>offset</key><string>{0,0}</string>
   <key>sourceSize</key><string>{32,32}</string><key>rotated</key><false/></dict>
  <key>diamond</key><dict><key>frame</key><string>{{32,0},{32,32}}</string><key>offset</key><string>{0,0}</string>
   <key>sourceSize</key><string>{32,32}</string><key>rotated</key><false/></dict>
  <key>arrow</key><dict><key>frame</key><string>{{0,32},{16,32}}</string><key>offset</key><string>{0,0}</string>
   <key>sourceSize</key><string>{16,32}</string><key>rotated</key><true/></dict>
 </dict>
 <key>metadata</key><dict><key>format</key><integer>2</integer></dict>
</dict></plist>)";

// The key alone decides a cache hit: another size or texel function under a known key still gets
// the earlier texture. Returns null when the image cannot be initialised.
Texture2D* textureFromTexels(const std::string& key, int width, int height, Rgba (*texel)(int, int))
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (Texture2D* cached = cache->getTextureForKey(key))
        return cached;
    std::vector<unsigned char> pixels;
    pixels.reserve(static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba c = texel(x, y);
            pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
        }
    }
    auto* image = new Image();
    Texture2D* texture = nullptr;
    if (image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8, false))
        texture = cache->addImage(image, key);
    // Drops the reference that new gave this function, on success and failure alike.
    image->release();
    return texture;
}

Rgba backdropTexel(int x, int y)
{
    // At 128 x 128 the channels peak at 147, 87 and 187. Blue would wrap past 255 from row 196 on,
    // so a taller backdrop needs another formula.
    return Rgba{static_cast<unsigned char>(20 + x), static_cast<unsigned char>(24 + y / 2),
                static_cast<unsigned char>(60 + y), 255};
}

} // namespace

// Call it once the Director has its view: the layout takes the window size once and does not
// follow later changes.
Scene* createSpriteScene()
{
    Scene* scene = Scene::create();
    Texture2D* sheet = textureFromTexels("/demo_sheet", 64, 64, sheetTexel);
    Texture2D* backdrop = textureFromTexels("/demo_backdrop", 128, 128, backdropTexel);
    // A missing texture gives back the scene still empty; only a failed scene gives null, which is
    // what SpriteSceneApp checks for.
    if (!scene || !sheet || !backdrop)
        return scene;
    sheet->setAliasTexParameters();
    SpriteFrameCache::getInstance()->addSpriteFramesWithFileContent(kSheet, sheet);

    const Size size = Director::getInstance()->getWinSize();
    const Vec2 centre(size.width / 2, size.height / 2);

    if (Sprite* sky = Sprite::createWithTexture(backdrop)) {
        sky->setPosition(centre);
        // Stretches the 128 texels over the window: 960 x 640 gives factors 7.5 and 5.
        sky->setScale(size.width / 128, size.height / 128);
        scene->addChild(sky, -1);
    }

    // A ring of sheet frames in one batch node, turning as a whole while each one spins.
    if (SpriteBatchNode* ring = SpriteBatchNode::createWithTexture(sheet, 24)) {
        ring->setPosition(centre);
        const char* const names[] = {"disc", "diamond", "arrow"};
        const float radius = std::min(size.width, size.height) * 0.35f;
        for (int i = 0; i < 18; ++i) {
            Sprite* sprite = Sprite::createWithSpriteFrameName(names[i % 3]);
            if (!sprite)
                continue;
            const float angle = static_cast<float>(i) * 3.14159265f * 2 / 18;
            // Relative to the ring node, so turning the ring carries the sprites round its centre.
            sprite->setPosition(radius * std::cos(angle), radius * std::sin(angle));
            // Node rotation is clockwise in degrees while angle runs anticlockwise, hence the
            // minus. With the 90 added, an upright frame points outwards: i = 2 lies at 40 degrees
            // and is turned by 50.
            sprite->setRotation(-angle * 180 / 3.14159265f + 90);
            sprite->setScale(1.5f);
            sprite->runAction(RepeatForever::create(RotateBy::create(2.0f, i % 2 ? 360.0f : -360.0f)));
            ring->addChild(sprite);
        }
        ring->runAction(RepeatForever::create(RotateBy::create(12.0f, 360.0f)));
        scene->addChild(ring);
    }

    // Three arrows in the middle: as stored, flipped across, flipped upside down.
    for (int i = 0; i < 3; ++i) {
        Sprite* arrow = Sprite::createWithSpriteFrameName("arrow");
        if (!arrow)
            continue;
        arrow->setPosition(centre.x + static_cast<float>(i - 1) * 60, centre.y);
        arrow->setScale(2.5f);
        arrow->setFlippedY(i == 2);
        arrow->setRotation(i == 1 ? 90.0f : 0.0f);
        arrow->setFlippedX(i == 1);
        // Each pass ends at 2.5, the scale it began with, so the repeat does not jump. The nullptr
        // ends the variable argument list and must stay last.
        arrow->runAction(RepeatForever::create(
            Sequence::create(ScaleTo::create(0.5f, 3.0f), ScaleTo::create(0.5f, 2.5f), nullptr)));
        scene->addChild(arrow, 1);
    }
    return scene;
}

} // namespace mica
