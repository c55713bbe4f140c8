#pragma once

#include <GLES2/gl2.h>

#include <map>

namespace mica {

/// Pixel formats of decoded images and of textures.
enum class PixelFormat {
    /// Left to the image or to the default alpha pixel format.
    AUTO = 0,
    BGRA8888 = 1,
    RGBA8888 = 2,
    RGB888 = 3,
    RGB565 = 4,
    /// 8-bit alpha only.
    A8 = 5,
    /// 8-bit intensity (grey).
    I8 = 6,
    /// 8-bit intensity then 8-bit alpha.
    AI88 = 7,
    RGBA4444 = 8,
    RGB5A1 = 9,
    PVRTC4 = 10,
    PVRTC4A = 11,
    PVRTC2 = 12,
    PVRTC2A = 13,
    // Data that image decoding keeps compressed; no upload row on this platform.
    ETC = 14,
    S3TC_DXT1 = 15,
    S3TC_DXT3 = 16,
    S3TC_DXT5 = 17,
    ATC_RGB = 18,
    ATC_EXPLICIT_ALPHA = 19,
    ATC_INTERPOLATED_ALPHA = 20,
    DEFAULT = AUTO,
    NONE = -1,
};

struct PixelFormatInfo {
    PixelFormatInfo(GLenum anInternalFormat, GLenum aFormat, GLenum aType, int aBpp, bool aCompressed,
                    bool anAlpha)
        : internalFormat(anInternalFormat), format(aFormat), type(aType), bpp(aBpp), compressed(aCompressed),
          alpha(anAlpha)
    {
    }
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    int bpp;
    bool compressed;
    bool alpha;
};

using PixelFormatInfoMap = std::map<PixelFormat, const PixelFormatInfo>;

/// The format table: one row per format that can be uploaded. Built once, read from any thread.
const PixelFormatInfoMap& getPixelFormatInfoMap();

/// One level of a mipmap chain: its bytes and their length.
struct _MipmapInfo {
    unsigned char* address{nullptr};
    int len{0};
};

} // namespace mica
