#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/image/Image.h"

namespace mica::test {

/**
 * Reads a screenshot's file (RGB, rows top first) into `rgba`, each pixel opaque. Fails where the
 * file does not read as a picture or is not `width` x `height`; `hasAlpha`, when given, is set to
 * whether the file read as a picture with alpha.
 */
inline ::testing::AssertionResult readScreenshot(const std::string& path, int width, int height,
                                                 std::vector<uint8_t>& rgba, bool* hasAlpha = nullptr)
{
    auto* image = new Image();
    if (!image->initWithImageFile(path)) {
        image->release();
        return ::testing::AssertionFailure() << "no picture in " << path;
    }
    if (hasAlpha)
        *hasAlpha = image->hasAlpha();
    if (image->getWidth() != width || image->getHeight() != height) {
        const int readWidth = image->getWidth();
        const int readHeight = image->getHeight();
        image->release();
        return ::testing::AssertionFailure() << path << " is " << readWidth << " x " << readHeight << ", not "
                                             << width << " x " << height;
    }
    rgba.clear();
    const uint8_t* rgb = image->getData();
    for (int i = 0; i < width * height; ++i)
        rgba.insert(rgba.end(), {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 255});
    image->release();
    return ::testing::AssertionSuccess();
}

} // namespace mica::test
