#pragma once

namespace mica {

/// The statistics glyph image: a PNG of 999 x 54 RGBA pixels, 12 x 32 cells from "." upward.
extern const unsigned char mc_fps_images_png[];
unsigned int mc_fps_images_len();

} // namespace mica
