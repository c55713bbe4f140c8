#pragma once

#include <string>

#include "widgets/Scale9Sprite.h"
#include "widgets/Widget.h"

namespace mica::ui::detail {

/// Loads a file, or a sprite frame of the cache, into an image widget's renderer; a type out of
/// range loads nothing.
inline void loadRendererImage(Scale9Sprite* renderer, const std::string& name, Widget::TextureResType texType)
{
    switch (texType) {
    case Widget::TextureResType::LOCAL:
        renderer->initWithFile(name);
        break;
    case Widget::TextureResType::PLIST:
        renderer->initWithSpriteFrameName(name);
        break;
    }
}

} // namespace mica::ui::detail
