#include "text/detail/FontTexture.h"

#include "core/FileUtils.h"
#include "core/base/Log.h"
#include "core/image/Image.h"
#include "renderer/Texture2D.h"

namespace mica::detail {

Texture2D* addFontImage(const std::string& path)
{
    if (path.empty())
        return nullptr;
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    auto* image = new Image();
    Texture2D* texture = nullptr;
    if (!fullPath.empty() && image->initWithImageFile(fullPath)) {
        texture = new Texture2D();
        if (texture->initWithImage(image)) {
            texture->autorelease();
        } else {
            texture->release();
            texture = nullptr;
        }
    }
    image->release();
    if (!texture)
        log("Font: cannot load the image %s", path.c_str());
    return texture;
}

} // namespace mica::detail
