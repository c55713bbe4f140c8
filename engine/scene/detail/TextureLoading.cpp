#include "scene/detail/TextureLoading.h"
// TEMPORARY until the texture cache lands.
#include <map>
#include "core/FileUtils.h"
#include "core/image/Image.h"
#include "renderer/Texture2D.h"
namespace mica::detail {
namespace { std::map<std::string, Texture2D*>& cache() { static std::map<std::string, Texture2D*> c; return c; } }
Texture2D* addImage(const std::string& path)
{
    const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
    if (full.empty()) return nullptr;
    if (auto it = cache().find(full); it != cache().end()) return it->second;
    Image image; if (!image.initWithImageFile(full)) return nullptr;
    auto* t = new Texture2D(); if (!t->initWithImage(&image)) { t->release(); return nullptr; }
    cache()[full] = t; return t;
}
Texture2D* whiteTexture()
{
    auto it = cache().find("/mc_2x2_white_image"); if (it != cache().end()) return it->second;
    unsigned char px[16]; for (auto& b : px) b = 0xff;
    Image image; image.initWithRawData(px, 16, 2, 2, 8, false);
    auto* t = new Texture2D(); t->initWithImage(&image); cache()["/mc_2x2_white_image"] = t; return t;
}
}
