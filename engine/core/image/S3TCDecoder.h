#pragma once

#include <cstdint>

namespace mica {

/// Which S3TC variant a block stream holds.
enum class S3TCDecodeFlag { DXT1 = 1, DXT3 = 3, DXT5 = 5 };

/**
 * @brief Decodes one 4x4 S3TC block into 32-bit pixels whose memory order is red, green, blue,
 * alpha. `alpha` is the block's 8-byte alpha block (little-endian; unused for DXT1); the cursor
 * advances past the 8-byte colour block. Rows of the output are `stride` pixels apart.
 */
void s3tc_decode_block(const uint8_t** blockData, uint32_t* decodeBlockData, unsigned int stride,
                       bool hasSeparateAlpha, uint64_t alpha, S3TCDecodeFlag decodeFlag);

/**
 * @brief Decodes a level of `pixelsWidth` x `pixelsHeight` into RGBA8888 pixels.
 *
 * The stream holds ceil(width / 4) x ceil(height / 4) blocks row by row (8 bytes each for DXT1, 16
 * otherwise); the caller makes sure they are all there. Only whole blocks are written: pixels of
 * partial blocks at the right and bottom edges keep what the output held.
 */
void s3tc_decode(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                 S3TCDecodeFlag decodeFlag);

} // namespace mica
