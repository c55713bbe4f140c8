#pragma once

#include <string>

namespace mica {

class Texture2D;

namespace detail {

/// The texture of an image file for a font's glyph image, as the texture cache hands it out (the
/// caller retains what it keeps); null when the image does not load.
Texture2D* addFontImage(const std::string& path);

} // namespace detail
} // namespace mica
