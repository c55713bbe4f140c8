/*
 * Fetches a font's glyph image through the director's texture cache; an empty path gives null
 * silently, while a null cache or failed load is also logged.
 */
#include "text/detail/FontTexture.h"

#include "core/base/Log.h"
#include "core/frame/Director.h"
#include "renderer/TextureCache.h"

namespace mica::detail {

Texture2D* addFontImage(const std::string& path)
{
    if (path.empty())
        return nullptr;
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(path) : nullptr;
    if (!texture)
        log("Font: cannot load the image %s", path.c_str());
    return texture;
}

} // namespace mica::detail
