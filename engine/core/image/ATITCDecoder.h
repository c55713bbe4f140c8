#pragma once

#include <cstdint>

namespace mica {

/// Which ATC variant a block stream holds.
enum class ATITCDecodeFlag { ATC_RGB = 1, ATC_EXPLICIT_ALPHA = 3, ATC_INTERPOLATED_ALPHA = 5 };

/**
 * @brief Decodes one 4x4 ATC block into 32-bit pixels (memory order: the colour block's three
 * channels from its lowest field up, then alpha). `alpha` is the 8-byte alpha block of the alpha
 * variants; the cursor advances past the 8-byte colour block.
 */
void atitc_decode_block(const uint8_t** blockData, uint32_t* decodeBlockData, unsigned int stride,
                        bool hasSeparateAlpha, uint64_t alpha, ATITCDecodeFlag decodeFlag);

/// As s3tc_decode, for ATC streams (8-byte blocks for ATC_RGB, 16 otherwise).
void atitc_decode(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                  ATITCDecodeFlag decodeFlag);

} // namespace mica
