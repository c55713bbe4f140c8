#pragma once

#include <cstdint>

namespace mica {

/// Size of a PKM header in bytes.
constexpr int ETC_PKM_HEADER_SIZE = 16;

/// Decodes one 8-byte ETC1 block into 4x4 pixels of 3 bytes (R, G, B), rows 12 bytes apart.
void etc1_decode_block(const uint8_t* block, uint8_t* output);

/**
 * @brief Decodes ceil(width / 4) x ceil(height / 4) ETC1 blocks, read row by row, into pixels of
 * `pixelSize` bytes: 3 gives RGB888, 2 gives RGB565 as a little-endian 16-bit word. Rows of the
 * output are `stride` bytes apart; blocks are clipped to the image.
 * @return 0, or -1 (nothing written) when the pixel size is neither 2 nor 3.
 */
int etc1_decode_image(const uint8_t* input, uint8_t* output, uint32_t width, uint32_t height, uint32_t pixelSize,
                      uint32_t stride);

/// "PKM 10", format 0, and padded sizes at least the real ones and less than 4 more.
bool etc1_pkm_is_valid(const uint8_t* header);
uint32_t etc1_pkm_get_width(const uint8_t* header);
uint32_t etc1_pkm_get_height(const uint8_t* header);

} // namespace mica
