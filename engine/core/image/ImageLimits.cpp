/*
 * Reads the image settings afresh on each call and turns them into two limits, one for decoded
 * size and one for encoded length.
 */
#include "core/image/ImageLimits.h"

#include "core/base/Log.h"
#include "core/base/Settings.h"

namespace mica {

bool isImageSizeAllowed(uint64_t width, uint64_t height, const char* what)
{
    // A zero or negative setting counts as 0, which refuses every image that has pixels. A side of
    // 0 passes as long as the other one is within the limit.
    const int maxSide = Settings::getInstance()->getInt("image.max_side", kDefaultImageMaxSide);
    const int maxPixels = Settings::getInstance()->getInt("image.max_pixels", kDefaultImageMaxPixels);
    // The sides are checked first, so the product cannot wrap.
    if (width > static_cast<uint64_t>(maxSide > 0 ? maxSide : 0) ||
        height > static_cast<uint64_t>(maxSide > 0 ? maxSide : 0) ||
        width * height > static_cast<uint64_t>(maxPixels > 0 ? maxPixels : 0)) {
        log("Image: %s of %llu x %llu pixels is larger than allowed (%d per side, %d pixels)", what,
            static_cast<unsigned long long>(width), static_cast<unsigned long long>(height), maxSide, maxPixels);
        return false;
    }
    return true;
}

long maxEncodedImageLength()
{
    const int maxPixels = Settings::getInstance()->getInt("image.max_pixels", kDefaultImageMaxPixels);
    const long pixels = maxPixels > 0 ? maxPixels : 0;
    // With the default pixel count this gives 603979776 + 1048576 = 605028352 bytes.
    return pixels * 9 + 1024 * 1024;
}

} // namespace mica
