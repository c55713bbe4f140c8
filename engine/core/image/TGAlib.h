#pragma once

#include <cstdint>
#include <string>

namespace mica {

enum {
    TGA_OK = 0,
    TGA_ERROR_FILE_OPEN = 1,
    /// The pixel data (raw or run-length) ends before the image is complete.
    TGA_ERROR_READING_FILE = 2,
    /// Colour-mapped images (type 1) are not read.
    TGA_ERROR_INDEXED_COLOR = 3,
    /// Header incomplete, image too large, or memory exhausted.
    TGA_ERROR_MEMORY = 4,
    /// Any other unsupported image type, or a depth other than 8, 16, 24 or 32 bits.
    TGA_ERROR_COMPRESSED_FILE = 5,
};

/**
 * @brief A TGA file read by tgaLoadBuffer: pixels of pixelDepth / 8 bytes, red first for 24 and 32
 * bits, rows bottom first. Allocated with malloc; free it with tgaDestroy, or free it yourself
 * after taking imageData.
 */
struct sImageTGA {
    int status;
    unsigned char type;
    unsigned char pixelDepth;
    uint16_t width;
    uint16_t height;
    unsigned char* imageData;
    /// Set while the rows are stored top first.
    int flipped;
    /// Where the pixel data starts: after the 18-byte header, the image-ID field and any colour map.
    uint32_t dataOffset;
    /// Attribute (alpha) bits per pixel from the image descriptor.
    unsigned char alphaBits;
};

/// Reads the header fields; false with status TGA_ERROR_MEMORY when the buffer is too short.
bool tgaLoadHeader(const unsigned char* buffer, unsigned long bufSize, sImageTGA* info);
/// Copies uncompressed pixels (types 2 and 3); false with TGA_ERROR_READING_FILE when they are cut.
bool tgaLoadImageData(const unsigned char* buffer, unsigned long bufSize, sImageTGA* info);
/// Decodes run-length packets (type 10); false with TGA_ERROR_READING_FILE when the data ends
/// before every pixel is set.
bool tgaLoadRLEImageData(const unsigned char* buffer, unsigned long bufSize, sImageTGA* info);
/// Reverses the row order and clears `flipped`; TGA_ERROR_MEMORY when it cannot.
void tgaFlipImage(sImageTGA* info);
/// Null only for a null buffer; otherwise the result carries its status.
sImageTGA* tgaLoadBuffer(const unsigned char* buffer, long size);
/// Reads the file through FileUtils; null when the read is empty.
sImageTGA* tgaLoad(const char* fileName);
void tgaDestroy(sImageTGA* info);

} // namespace mica
