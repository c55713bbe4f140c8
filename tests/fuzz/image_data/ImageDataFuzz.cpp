// Decodes arbitrary bytes as an image file of any supported format.
#include <cstdint>
#include <cstdlib>

#include "core/image/Image.h"

// Decodes the bytes and, on success, checks the buffer against the size and depth the image
// reports, then reads the last byte of the pixels and of each non-empty mipmap level.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mica::Image* image = new mica::Image;
    if (image->initWithImageData(data, static_cast<ssize_t>(size))) {
        // Whatever decodes must hold the pixels it claims.
        const int bpp = image->getBitPerPixel();
        if (!image->isCompressed() && image->getNumberOfMipmaps() <= 1 && bpp > 0) {
            // Widened to 64 bits before multiplying, so large dimensions do not overflow int: 3 by
            // 2 pixels at 24 bits need 18 bytes.
            const int64_t needed = static_cast<int64_t>(image->getWidth()) * image->getHeight() * bpp / 8;
            if (image->getData() == nullptr || image->getDataLen() < needed)
                std::abort();
            volatile unsigned char sink = image->getData()[needed - 1];
            (void)sink;
        }
        for (int i = 0; i < image->getNumberOfMipmaps(); ++i) {
            const mica::_MipmapInfo& level = image->getMipmaps()[i];
            if (level.len > 0) {
                // The volatile read cannot be optimised away, so a wrong address or length shows
                // as a bad access.
                volatile unsigned char sink = level.address[level.len - 1];
                (void)sink;
            }
        }
    }
    image->release();
    return 0;
}
