#pragma once

#include <GLES2/gl2.h>
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>

#include "core/base/Ref.h"
#include "core/base/Types.h"
#include "renderer/GLHandle.h"
#include "core/image/PixelFormat.h"
#include "core/math/Geometry.h"
#include "core/math/Vec2.h"

namespace mica {

class GLProgram;
class Image;

/**
 * @brief One GL texture object with its pixel format, its size in pixels and its filtering.
 *
 * Made from raw pixel data (one level or a mipmap chain, plain or compressed) or from a decoded
 * Image, whose 8-bit pixels can be converted into the 16-bit and single-channel formats on the
 * way. Every init replaces the GL object; a failed init returns false. Main thread only (GL);
 * the converters are pure functions and may run anywhere.
 */
class Texture2D : public Ref {
public:
    // The formats live with the image decoders, which must not reach into the renderer.
    using PixelFormat = mica::PixelFormat;
    using PixelFormatInfo = mica::PixelFormatInfo;
    using PixelFormatInfoMap = mica::PixelFormatInfoMap;

    struct _TexParams {
        GLuint minFilter;
        GLuint magFilter;
        GLuint wrapS;
        GLuint wrapT;
    };

    /// The format table: one row per format that can be uploaded. Built once, read from any thread.
    static const PixelFormatInfoMap& getPixelFormatInfoMap() { return mica::getPixelFormatInfoMap(); }

    /// Process-wide format that `initWithImage(image)` converts to; AUTO keeps the image's.
    static void setDefaultAlphaPixelFormat(PixelFormat format);
    static PixelFormat getDefaultAlphaPixelFormat();

    /// 0 for NONE, AUTO and formats without a table row.
    static unsigned int getBitsPerPixelForFormat(PixelFormat format);

    /**
     * @brief Converts 8-bit-per-channel pixels (RGBA8888, RGB888, I8 or AI88) into `toFormat`.
     *
     * When nothing is converted (AUTO or equal target, another source, or a target the source
     * cannot reach) `*outData` is `data` itself and the source format is returned. Otherwise
     * `*outData` is a new malloc buffer the caller frees, and the produced format is returned.
     * Only complete source pixels are converted.
     */
    static PixelFormat convertDataToFormat(const unsigned char* data, size_t dataLen, PixelFormat originFormat,
                                           PixelFormat format, unsigned char** outData, size_t* outDataLen);

    static PixelFormat convertI8ToFormat(const unsigned char* data, size_t dataLen, PixelFormat format,
                                         unsigned char** outData, size_t* outDataLen);
    static PixelFormat convertAI88ToFormat(const unsigned char* data, size_t dataLen, PixelFormat format,
                                           unsigned char** outData, size_t* outDataLen);
    static PixelFormat convertRGB888ToFormat(const unsigned char* data, size_t dataLen, PixelFormat format,
                                             unsigned char** outData, size_t* outDataLen);
    static PixelFormat convertRGBA8888ToFormat(const unsigned char* data, size_t dataLen, PixelFormat format,
                                               unsigned char** outData, size_t* outDataLen);

    // Pixel converters: (source, source length in bytes, destination), one output pixel per
    // complete source pixel. 16-bit outputs are native 16-bit words.
    static void convertAI88ToRGB565(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertAI88ToRGBA4444(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertAI88ToRGB5A1(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertRGB888ToRGBA8888(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertRGB888ToRGB565(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertRGB888ToI8(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertRGB888ToAI88(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertRGB888ToRGBA4444(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertRGB888ToRGB5A1(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToRGB565(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToI8(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToAI88(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToRGBA4444(const unsigned char* data, size_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToRGB5A1(const unsigned char* data, size_t dataLen, unsigned char* outData);

    Texture2D();
    ~Texture2D() override;

    /// One level; the content size argument is not used (the content size is the pixel size).
    bool initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide, int pixelsHigh,
                      const Size& contentSize);
    /// A chain of `mipmapsNum` levels, halving down to 1 x 1 (non-square levels allowed).
    bool initWithMipmaps(_MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                         int pixelsHigh);
    /// With the default alpha pixel format.
    bool initWithImage(Image* image);
    /// Converts to `format` unless it is NONE or AUTO; compressed images and chains go up as they are.
    bool initWithImage(Image* image, PixelFormat format);

    /// Text in a system font, white; see the next form.
    bool initWithString(const char* text, const std::string& fontName, float fontSize,
                        const Size& dimensions = Size(0.0f, 0.0f), TextHAlignment hAlignment = TextHAlignment::CENTER,
                        TextVAlignment vAlignment = TextVAlignment::TOP);
    /**
     * @brief Text drawn by the device with the definition's font, colours, box and stroke (sizes in
     * points, scaled to pixels here; no shadow), converted to the default alpha pixel format.
     * False for null or empty text and when the device draws nothing.
     */
    bool initWithString(const char* text, const FontDefinition& textDefinition);

    /// Replaces a rectangle of level 0 with data of the texture's own GL format and type.
    bool updateWithData(const void* data, int offsetX, int offsetY, int width, int height);

    void setTexParameters(const _TexParams& texParams);
    /// Linear filtering; nothing when it is already what the texture last set and nothing (these
    /// parameters, a script's GL) changed its filters since.
    void setAntiAliasTexParameters();
    /// Nearest filtering, under the same rule.
    void setAliasTexParameters();
    void generateMipmap();
    void releaseGLTexture();

    /// Draws the whole texture at once with its program, outside the render queue: the strip
    /// from `point` to `point` + the pixel size times (max S, max T), or over `rect`.
    void drawAtPoint(const Vec2& point);
    void drawInRect(const Rect& rect);

    /// Every upload sets the built-in position-and-texture program; retained.
    GLProgram* getGLProgram() const { return m_shaderProgram; }
    void setGLProgram(GLProgram* shaderProgram);

    PixelFormat getPixelFormat() const { return m_pixelFormat; }
    int getPixelsWide() const { return m_pixelsWide; }
    int getPixelsHigh() const { return m_pixelsHigh; }
    GLuint getName() const { return m_name.id(); }
    GLfloat getMaxS() const { return m_maxS; }
    void setMaxS(GLfloat maxS) { m_maxS = maxS; }
    GLfloat getMaxT() const { return m_maxT; }
    void setMaxT(GLfloat maxT) { m_maxT = maxT; }
    bool hasPremultipliedAlpha() const { return m_hasPremultipliedAlpha; }
    /**
     * @brief Marks the texture as the picture of an off-screen target (a render texture's):
     * premultiplied colours whose alpha is the coverage the screen would see through them, where
     * additive light adds colour and no alpha. Holds for the texture's current GL object; an
     * init that replaces the object clears it.
     */
    void setOffscreenPicture();
    bool isOffscreenPicture() const { return m_offscreenPicture; }
    /**
     * @brief The factors a draw of the texture of GL name `name` blends with, for the pair its node
     * holds: an off-screen picture's colours carry their alpha already, so its SRC_ALPHA source
     * factor becomes ONE (the named additive pair adds the light the target holds, and the
     * straight-alpha pair shows it as the premultiplied one does). Any other texture keeps the pair.
     */
    static BlendFunc drawnBlend(GLuint name, const BlendFunc& blend);
    /**
     * @brief Whether a draw of the texture of GL name `name` with the pair `blend` weighs its vertex
     * colours by their alpha itself: the SRC_ALPHA that `drawnBlend` takes away would have weighed
     * them, so a node's colour and opacity weigh an off-screen picture as they weigh a file's.
     */
    static bool weighsVertexColours(GLuint name, const BlendFunc& blend)
    {
        return blend.src == GL_SRC_ALPHA && drawnBlend(name, blend).src != blend.src;
    }
    bool hasMipmaps() const { return m_hasMipmaps; }
    const Size& getContentSizeInPixels() const { return m_contentSize; }
    /// In points: the pixel size divided by the Director's content scale factor.
    Size getContentSize() const;
    unsigned int getBitsPerPixelForFormat() const { return getBitsPerPixelForFormat(m_pixelFormat); }
    /// The format's name, or null for BGRA8888, PVRTC4A, PVRTC2A, AUTO, NONE and the rest.
    const char* getStringForFormat() const;
    std::string getDescription() const;

private:
    // Whether GL already has the filters of that switch, set by the texture itself.
    bool filtersAre(bool antialias) const;

    void drawQuad(const GLfloat vertices[8]);
    /// Drops the off-screen mark with the GL object it was given for.
    void forgetOffscreenPicture();

    PixelFormat m_pixelFormat{PixelFormat::AUTO};
    int m_pixelsWide{0};
    int m_pixelsHigh{0};
    GLTexture m_name;
    GLfloat m_maxS{0.0f};
    GLfloat m_maxT{0.0f};
    Size m_contentSize;
    bool m_hasPremultipliedAlpha{false};
    bool m_offscreenPicture{false};
    bool m_hasMipmaps{false};
    GLProgram* m_shaderProgram{nullptr};
    bool m_antialiasEnabled{true};
    // The filters GL has are the flag's: set by the upload or a switch, with nothing since (the
    // parameters set as given, or a script's GL counted by the state cache's generation).
    bool m_filtersAreFlags{false};
    uint32_t m_filterGeneration{0};
};

namespace detail {
/// The colour with its red, green and blue multiplied by its alpha.
inline Color4B weighedByAlpha(const Color4B& c)
{
    const unsigned a = c.a;
    return Color4B(static_cast<GLubyte>((c.r * a + 127) / 255), static_cast<GLubyte>((c.g * a + 127) / 255),
                   static_cast<GLubyte>((c.b * a + 127) / 255), c.a);
}
/// Multiplies the red, green and blue of `count` vertices by their alpha.
void weighColoursByAlpha(V3F_C4B_T2F* vertices, std::size_t count);
} // namespace detail

} // namespace mica
