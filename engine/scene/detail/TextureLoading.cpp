/*
 * Fetches textures through the Director's texture cache, giving null while there is no cache. The
 * white texture is built from bytes in memory when the cache lacks its key, and found under that
 * key afterwards.
 */
#include "scene/detail/TextureLoading.h"

#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace mica::detail {

namespace {

const char* const kWhiteTextureKey = "/mc_2x2_white_image";

} // namespace

Texture2D* addImage(const std::string& path)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    return cache ? cache->addImage(path) : nullptr;
}

Texture2D* whiteTexture()
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (!cache)
        return nullptr;
    if (Texture2D* texture = cache->getTextureForKey(kWhiteTextureKey))
        return texture;
    // 2 x 2 pixels of 4 bytes each (8 bits a channel) make the 16 bytes.
    static const unsigned char kWhite[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                             0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    auto* image = new Image();
    Texture2D* texture = nullptr;
    if (image->initWithRawData(kWhite, sizeof kWhite, 2, 2, 8, false))
        texture = cache->addImage(image, kWhiteTextureKey);
    // Gives up the reference held since `new`; after a failed init the texture returned is null.
    image->release();
    return texture;
}

} // namespace mica::detail
