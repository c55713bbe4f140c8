/*
 * Reads TGA images from memory or a file into a heap-allocated struct. `tgaLoadBuffer` works in a
 * fixed order: header, type and depth, size limit, a check that the data can fill the image,
 * allocation, pixel decoding and the row flip. The steps pass `sImageTGA` along and record a
 * failure in its status, so callers must check that as well as null. A failed result still has to
 * be freed.
 */
#include "core/image/TGAlib.h"

#include <cstdlib>
#include <cstring>

#include "core/files/FileUtils.h"
#include "core/image/ImageLimits.h"

namespace mica {

namespace {

constexpr unsigned long kHeaderSize = 18;

size_t pixelBytes(const sImageTGA* info) { return info->pixelDepth / 8; }

size_t imageBytes(const sImageTGA* info)
{
    return pixelBytes(info) * static_cast<size_t>(info->width) * static_cast<size_t>(info->height);
}

// TGA stores colour pixels blue first, so 24-bit and 32-bit ones need this; alpha stays in place.
void swapRedBlue(unsigned char* pixel)
{
    const unsigned char t = pixel[0];
    pixel[0] = pixel[2];
    pixel[2] = t;
}

} // namespace

bool tgaLoadHeader(const unsigned char* buffer, unsigned long bufSize, sImageTGA* info)
{
    if (bufSize < kHeaderSize) {
        info->status = TGA_ERROR_MEMORY;
        return false;
    }
    const unsigned long idLength = buffer[0];
    const unsigned char colourMapType = buffer[1];
    info->type = buffer[2];
    info->width = static_cast<uint16_t>(buffer[12] | (buffer[13] << 8));
    info->height = static_cast<uint16_t>(buffer[14] | (buffer[15] << 8));
    info->pixelDepth = buffer[16];
    info->flipped = (buffer[17] & 0x20) ? 1 : 0;
    info->alphaBits = buffer[17] & 0x0F;
    // The image-ID field and a colour map (ignored for true-colour images) sit between the header
    // and the pixels.
    unsigned long colourMapBytes = 0;
    if (colourMapType == 1) {
        const unsigned long entries = buffer[5] | (buffer[6] << 8);
        // Entry sizes round up to whole bytes: 256 entries of 24 bits take 768, so without an
        // image ID the pixels start at 786. The offset is not compared with the buffer here; the
        // loaders do that.
        colourMapBytes = entries * ((buffer[7] + 7u) / 8u);
    }
    info->dataOffset = static_cast<uint32_t>(kHeaderSize + idLength + colourMapBytes);
    return true;
}

bool tgaLoadImageData(const unsigned char* buffer, unsigned long bufSize, sImageTGA* info)
{
    const size_t total = imageBytes(info);
    // The offset is tested first, because the unsigned subtraction would otherwise wrap to a huge
    // value and the copy would read past the buffer.
    if (bufSize < info->dataOffset || bufSize - info->dataOffset < total) {
        info->status = TGA_ERROR_READING_FILE;
        return false;
    }
    std::memcpy(info->imageData, buffer + info->dataOffset, total);
    const size_t step = pixelBytes(info);
    if (step >= 3)
        for (size_t i = 0; i < total; i += step)
            swapRedBlue(info->imageData + i);
    return true;
}

bool tgaLoadRLEImageData(const unsigned char* buffer, unsigned long bufSize, sImageTGA* info)
{
    const size_t step = pixelBytes(info);
    const size_t total = static_cast<size_t>(info->width) * static_cast<size_t>(info->height);
    size_t at = info->dataOffset;
    size_t done = 0;
    unsigned char* out = info->imageData;
    while (done < total && at < bufSize) {
        const unsigned char packet = buffer[at++];
        // The low seven bits hold the count minus one and the top bit marks a repeat: 0x83 repeats
        // one pixel four times, 0x03 precedes four separate pixels. The count is then cut to what
        // the image still needs, so a packet cannot write past its end.
        size_t count = (packet & 0x7F) + 1u;
        if (count > total - done)
            count = total - done;
        if (packet & 0x80) {
            if (bufSize - at < step)
                break;
            unsigned char pixel[4] = {};
            std::memcpy(pixel, buffer + at, step > 4 ? 4 : step);
            at += step;
            if (step >= 3)
                swapRedBlue(pixel);
            for (size_t i = 0; i < count; ++i, out += step)
                std::memcpy(out, pixel, step > 4 ? 4 : step);
        } else {
            const size_t available = (bufSize - at) / (step ? step : 1);
            // A raw packet that is cut short still yields its whole pixels; the loop then ends and
            // the shortfall is reported below.
            if (step && count > available)
                count = available;
            if (count == 0)
                break;
            std::memcpy(out, buffer + at, count * step);
            if (step >= 3)
                for (size_t i = 0; i < count; ++i)
                    swapRedBlue(out + i * step);
            at += count * step;
            out += count * step;
        }
        done += count;
    }
    if (done < total) {
        info->status = TGA_ERROR_READING_FILE;
        return false;
    }
    return true;
}

void tgaFlipImage(sImageTGA* info)
{
    const size_t rowBytes = pixelBytes(info) * info->width;
    // malloc(0) may return null, which would look like a failure, so at least one byte is
    // requested.
    auto* row = static_cast<unsigned char*>(std::malloc(rowBytes ? rowBytes : 1));
    if (!row) {
        info->status = TGA_ERROR_MEMORY;
        return;
    }
    for (size_t y = 0; y < info->height / 2u; ++y) {
        unsigned char* top = info->imageData + y * rowBytes;
        unsigned char* bottom = info->imageData + (info->height - 1u - y) * rowBytes;
        std::memcpy(row, top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, row, rowBytes);
    }
    std::free(row);
    info->flipped = 0;
}

sImageTGA* tgaLoadBuffer(const unsigned char* buffer, long size)
{
    if (!buffer)
        return nullptr;
    // Zeroed memory leaves imageData null, so early returns can go to `tgaDestroy`. It also reads
    // as TGA_OK, so every failing path has to set status.
    auto* info = static_cast<sImageTGA*>(std::calloc(1, sizeof(sImageTGA)));
    if (!info)
        return nullptr;
    const unsigned long length = size > 0 ? static_cast<unsigned long>(size) : 0;
    if (!tgaLoadHeader(buffer, length, info))
        return info;
    if (info->type != 2 && info->type != 3 && info->type != 10) {
        info->status = info->type == 1 ? TGA_ERROR_INDEXED_COLOR : TGA_ERROR_COMPRESSED_FILE;
        return info;
    }
    // The pixel limits assume at most 4 bytes a pixel; other depths are no TGA anyone writes.
    if (info->pixelDepth != 8 && info->pixelDepth != 16 && info->pixelDepth != 24 && info->pixelDepth != 32) {
        info->status = TGA_ERROR_COMPRESSED_FILE;
        return info;
    }
    if (!isImageSizeAllowed(info->width, info->height, "TGA")) {
        info->status = TGA_ERROR_MEMORY;
        return info;
    }
    // Data too short for the image is refused before its pixels are allocated: raw data must hold
    // every pixel, and a run-length packet of 1 + depth / 8 bytes yields at most 128 pixels.
    const size_t total = imageBytes(info);
    const size_t available = length > info->dataOffset ? length - info->dataOffset : 0;
    // Packets are rounded up to count a cut last one: 12 bytes of 32-bit data give (12 + 4) / 5 =
    // 3 packets, at most 384 pixels, where raw data gives 3.
    const size_t reachable = info->type == 10 ? (available + pixelBytes(info)) / (1 + pixelBytes(info)) * 128
                                              : available / pixelBytes(info);
    if (static_cast<size_t>(info->width) * info->height > reachable) {
        info->status = TGA_ERROR_READING_FILE;
        return info;
    }
    // An image with a zero side can get this far, and asking for one byte keeps its pointer from
    // being null.
    info->imageData = static_cast<unsigned char*>(std::calloc(total ? total : 1, 1));
    if (!info->imageData) {
        info->status = TGA_ERROR_MEMORY;
        return info;
    }
    if (info->type == 10 ? !tgaLoadRLEImageData(buffer, length, info) : !tgaLoadImageData(buffer, length, info))
        return info;
    // Set before the flip so that a failure there can replace it; `flipped` still being set is the
    // sign of one.
    info->status = TGA_OK;
    if (info->flipped) {
        tgaFlipImage(info);
        if (info->flipped)
            info->status = TGA_ERROR_MEMORY;
    }
    return info;
}

sImageTGA* tgaLoad(const char* fileName)
{
    const Data data = FileUtils::getInstance()->getDataFromFile(fileName ? fileName : "");
    if (data.isNull())
        return nullptr;
    return tgaLoadBuffer(data.getBytes(), static_cast<long>(data.getSize()));
}

void tgaDestroy(sImageTGA* info)
{
    if (!info)
        return;
    // imageData is null after an early failure, which free accepts. A caller that keeps the pixels
    // must not come through here with the pointer still set.
    std::free(info->imageData);
    std::free(info);
}

} // namespace mica
