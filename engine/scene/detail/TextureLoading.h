#pragma once

#include <string>

namespace mica {
class Texture2D;
}

namespace mica::detail {

/// The Director's texture cache entry for a file (loaded on first use), or null when it does not load.
Texture2D* addImage(const std::string& path);

/// The cached 2 x 2 opaque white texture that untextured sprites draw with.
Texture2D* whiteTexture();

} // namespace mica::detail
