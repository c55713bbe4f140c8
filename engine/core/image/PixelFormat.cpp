/*
 * Holds the table that gives, for each uploadable pixel format, its OpenGL ES values, bit depth
 * and flags. AUTO, ETC and the S3TC and ATC formats have no row, so a lookup has to handle a
 * missing entry.
 */
#include "core/image/PixelFormat.h"

#include <GLES2/gl2ext.h>

namespace mica {

namespace {

// Serves as both internal format and format in its row, since OpenGL ES 2 wants the two to match
// in glTexImage2D.
constexpr GLenum kBGRA = 0x80E1;
// Fills format and type in the compressed rows, as glCompressedTexImage2D takes neither.
constexpr GLenum kNoGLEnum = 0xFFFFFFFF;

} // namespace

const PixelFormatInfoMap& getPixelFormatInfoMap()
{
    // The first caller builds this local static while others wait, and the returned reference
    // stays valid until the program exits.
    static const PixelFormatInfoMap table = {
        {PixelFormat::BGRA8888, PixelFormatInfo(kBGRA, kBGRA, GL_UNSIGNED_BYTE, 32, false, true)},
        {PixelFormat::RGBA8888, PixelFormatInfo(GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true)},
        {PixelFormat::RGBA4444, PixelFormatInfo(GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, true)},
        {PixelFormat::RGB5A1, PixelFormatInfo(GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, true)},
        {PixelFormat::RGB565, PixelFormatInfo(GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, false)},
        {PixelFormat::RGB888, PixelFormatInfo(GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false)},
        {PixelFormat::A8, PixelFormatInfo(GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, false)},
        {PixelFormat::I8, PixelFormatInfo(GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false)},
        {PixelFormat::AI88, PixelFormatInfo(GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, true)},
        {PixelFormat::PVRTC2, PixelFormatInfo(GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, kNoGLEnum, kNoGLEnum, 2, true, false)},
        {PixelFormat::PVRTC2A, PixelFormatInfo(GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, kNoGLEnum, kNoGLEnum, 2, true, true)},
        {PixelFormat::PVRTC4, PixelFormatInfo(GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, kNoGLEnum, kNoGLEnum, 4, true, false)},
        {PixelFormat::PVRTC4A, PixelFormatInfo(GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, kNoGLEnum, kNoGLEnum, 4, true, true)},
    };
    return table;
}

} // namespace mica
