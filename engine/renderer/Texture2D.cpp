/*
 * Turns pixel data, images and rendered text into OpenGL ES textures and draws them as plain
 * quads. Images and text pass through a pixel-format conversion when another format is wanted,
 * then join raw data and mipmap chains in one upload routine, which replaces the GL name and
 * resets the size, alpha and shader state. Converters either hand back the caller's own buffer or
 * a new one, so callers compare pointers to know what to free. A set shared by all textures
 * records which GL names hold off-screen pictures. A texture must leave that set before its name
 * is dropped, since the set is keyed by name. Filter changes are skipped when the recorded flags
 * and a generation counter show that they are already in force.
 */
#include "renderer/Texture2D.h"

#include <GLES2/gl2ext.h>

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "core/base/Log.h"
#include "core/base/StringFormat.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "core/math/SafeFloat.h"
#include "platform/linux/Device.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"

namespace mica {

using PixelFormat = Texture2D::PixelFormat;

namespace {

// Used by the image loader without a format argument and by the text loader. Changing it affects
// later loads, while textures already uploaded keep their format.
PixelFormat g_defaultAlphaPixelFormat = PixelFormat::DEFAULT;

// GL names of the textures that hold an off-screen target's picture, looked up per draw: a game
// may keep thousands of targets.
std::unordered_set<GLuint>& offscreenPictures()
{
    // Allocated once and never deleted, so textures destroyed during static destruction can still
    // take their names out of it.
    static auto* names = new std::unordered_set<GLuint>();
    return *names;
}

// Weighted grey of a colour. The weights add up to 1000, so white gives exactly 255 and the result
// always fits a byte for 8-bit inputs.
unsigned char intensity(unsigned r, unsigned g, unsigned b)
{
    // Adding 500 rounds to nearest instead of down. Pure red 255 gives (76245 + 500) / 1000 = 76.
    return static_cast<unsigned char>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Stores a 16-bit pixel in the machine's own byte order, which is how GL reads its packed short
// types. The index counts pixels, not bytes.
void putWord(unsigned char* out, size_t index, unsigned word)
{
    const auto value = static_cast<uint16_t>(word);
    // Copied byte by byte because the output is a byte buffer: a direct 16-bit store through a
    // cast pointer would depend on alignment and break aliasing rules.
    std::memcpy(out + index * 2, &value, 2);
}

// Keeps the top 5, 6 and 5 bits, with red highest. Grey 0x80 becomes 0x8000 | 0x0400 | 0x0010 =
// 0x8410. The low bits are cut off, not rounded or dithered.
unsigned rgb565(unsigned r, unsigned g, unsigned b) { return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3); }
unsigned rgba4444(unsigned r, unsigned g, unsigned b, unsigned a)
{
    // Each channel keeps its upper four bits: (0x12, 0x34, 0x56, 0x78) packs to 0x1357.
    return ((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4);
}
unsigned rgb5a1(unsigned r, unsigned g, unsigned b, unsigned a)
{
    // Alpha has a single bit, so 127 turns fully transparent and 128 fully opaque. Opaque grey
    // 0x80 packs to 0x8421.
    return ((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a >> 7);
}

// Allocates the output of `pixels` pixels in `format`; null when that fails.
unsigned char* allocateFor(size_t pixels, PixelFormat format, size_t* outDataLen)
{
    // The bit count is multiplied before dividing by 8, which stays exact for formats of less than
    // a byte per pixel whenever the total fills whole bytes.
    const size_t length = pixels * Texture2D::getBitsPerPixelForFormat(format) / 8;
    // malloc(0) may return null, which callers would take for a failure, so an empty picture still
    // asks for one byte while its reported length stays 0. The buffer must be released with free.
    auto* out = static_cast<unsigned char*>(std::malloc(length ? length : 1));
    *outDataLen = out ? length : 0;
    return out;
}

// Rows of `width` pixels are packed one after another: the unpack alignment must divide a row,
// else GL reads past each row's end and past the buffer (the last texture made leaves its own).
void setUnpackAlignmentForRows(int width, unsigned bitsPerPixel)
{
    // Widened before multiplying so that a large width cannot overflow int. A negative width
    // counts as an empty row.
    const unsigned long long rowBytes = static_cast<unsigned long long>(width > 0 ? width : 0) * bitsPerPixel / 8;
    GLint alignment = 1;
    // Picks the largest alignment that divides the row. At 24 bits per pixel, a width of 8 gives
    // 24 bytes and alignment 8, a width of 4 gives 12 and 4, a width of 2 gives 6 and 2, and a
    // width of 3 gives 9 and 1.
    if (rowBytes % 8 == 0)
        alignment = 8;
    else if (rowBytes % 4 == 0)
        alignment = 4;
    else if (rowBytes % 2 == 0)
        alignment = 2;
    glCheck(glPixelStorei(GL_UNPACK_ALIGNMENT, alignment));
}

} // namespace

void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format) { g_defaultAlphaPixelFormat = format; }

PixelFormat Texture2D::getDefaultAlphaPixelFormat() { return g_defaultAlphaPixelFormat; }

// Returns 0 for NONE, AUTO and formats absent from the table, so a caller that divides by the
// result must check it first.
unsigned int Texture2D::getBitsPerPixelForFormat(PixelFormat format)
{
    if (format == PixelFormat::NONE || format == PixelFormat::AUTO)
        return 0;
    const auto& table = getPixelFormatInfoMap();
    auto it = table.find(format);
    return it == table.end() ? 0 : static_cast<unsigned int>(it->second.bpp);
}

Texture2D::Texture2D() = default;

Texture2D::~Texture2D()
{
    // GL may hand a deleted name out again. A name left in the set would make an unrelated later
    // texture blend as an off-screen picture.
    forgetOffscreenPicture();
    if (m_shaderProgram)
        m_shaderProgram->release();
}

// The texture holds one reference to its program. Null is accepted and leaves the texture without
// a program, in which case drawQuad draws nothing.
void Texture2D::setGLProgram(GLProgram* shaderProgram)
{
    // The new program is retained before the old one is released: if both are the same object, the
    // reverse order could destroy it in between.
    if (shaderProgram)
        shaderProgram->retain();
    if (m_shaderProgram)
        m_shaderProgram->release();
    m_shaderProgram = shaderProgram;
}

// ---- Conversion ------------------------------------------------------------------------------

PixelFormat Texture2D::convertDataToFormat(const unsigned char* data, size_t dataLen, PixelFormat originFormat,
                                           PixelFormat format, unsigned char** outData, size_t* outDataLen)
{
    // AUTO means that the data stays as it is. The returned format, not the requested one,
    // describes the output, because an unsupported pair or a failed allocation also falls back to
    // the input.
    if (format != PixelFormat::AUTO && format != originFormat) {
        switch (originFormat) {
        case PixelFormat::I8: return convertI8ToFormat(data, dataLen, format, outData, outDataLen);
        case PixelFormat::AI88: return convertAI88ToFormat(data, dataLen, format, outData, outDataLen);
        case PixelFormat::RGB888: return convertRGB888ToFormat(data, dataLen, format, outData, outDataLen);
        case PixelFormat::RGBA8888: return convertRGBA8888ToFormat(data, dataLen, format, outData, outDataLen);
        // Other source formats, such as the packed 16-bit and compressed ones, have no converter
        // and are passed through.
        default: break;
        }
    }
    *outData = const_cast<unsigned char*>(data);
    *outDataLen = dataLen;
    // The output pointer aliases the input here. The cast only fits the signature, and the caller
    // must not free this pointer as a converted buffer.
    return originFormat;
}

// One byte per pixel, so dataLen is also the pixel count. Grey goes to each colour channel and
// alpha, where the target has it, becomes opaque.
PixelFormat Texture2D::convertI8ToFormat(const unsigned char* data, size_t dataLen, PixelFormat format,
                                         unsigned char** outData, size_t* outDataLen)
{
    switch (format) {
    case PixelFormat::RGBA8888:
    case PixelFormat::RGB888:
    case PixelFormat::RGB565:
    case PixelFormat::AI88:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1: break;
    // A8 lands here too: grey carries no alpha to extract, so the data remains I8 and the return
    // value says so.
    default:
        *outData = const_cast<unsigned char*>(data);
        *outDataLen = dataLen;
        return PixelFormat::I8;
    }
    unsigned char* out = allocateFor(dataLen, format, outDataLen);
    if (!out) {
        *outData = const_cast<unsigned char*>(data);
        *outDataLen = dataLen;
        // Out of memory is not an error for the caller: the unconverted picture is still valid and
        // can be uploaded in its own format.
        return PixelFormat::I8;
    }
    for (size_t i = 0; i < dataLen; ++i) {
        const unsigned v = data[i];
        switch (format) {
        case PixelFormat::RGBA8888:
            out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = data[i];
            out[i * 4 + 3] = 0xFF;
            break;
        case PixelFormat::RGB888: out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = data[i]; break;
        case PixelFormat::RGB565: putWord(out, i, rgb565(v, v, v)); break;
        case PixelFormat::AI88:
            out[i * 2] = data[i];
            out[i * 2 + 1] = 0xFF;
            break;
        case PixelFormat::RGBA4444: putWord(out, i, rgba4444(v, v, v, 0xFF)); break;
        // The first switch let six formats through, so what remains here is RGB5A1. A format added
        // to that list needs its own case, or it would be packed as RGB5A1.
        default: putWord(out, i, rgb5a1(v, v, v, 0xFF)); break;
        }
    }
    *outData = out;
    return format;
}

// Each source pixel is a grey byte followed by an alpha byte.
PixelFormat Texture2D::convertAI88ToFormat(const unsigned char* data, size_t dataLen, PixelFormat format,
                                           unsigned char** outData, size_t* outDataLen)
{
    switch (format) {
    case PixelFormat::RGBA8888:
    case PixelFormat::RGB888:
    case PixelFormat::RGB565:
    case PixelFormat::A8:
    case PixelFormat::I8:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1: break;
    default:
        *outData = const_cast<unsigned char*>(data);
        *outDataLen = dataLen;
        return PixelFormat::AI88;
    }
    // An odd trailing byte is ignored: 7 bytes make 3 pixels. The packing helpers use the same
    // division, so they write exactly what is allocated.
    const size_t pixels = dataLen / 2;
    unsigned char* out = allocateFor(pixels, format, outDataLen);
    if (!out) {
        *outData = const_cast<unsigned char*>(data);
        *outDataLen = dataLen;
        return PixelFormat::AI88;
    }
    switch (format) {
    case PixelFormat::RGB565: convertAI88ToRGB565(data, dataLen, out); break;
    case PixelFormat::RGBA4444: convertAI88ToRGBA4444(data, dataLen, out); break;
    case PixelFormat::RGB5A1: convertAI88ToRGB5A1(data, dataLen, out); break;
    // Handles the byte-wise targets RGBA8888, RGB888, A8 and I8. The packed ones went to the
    // helpers above.
    default:
        for (size_t i = 0; i < pixels; ++i) {
            const unsigned char v = data[i * 2];
            const unsigned char a = data[i * 2 + 1];
            if (format == PixelFormat::RGBA8888) {
                out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = v;
                out[i * 4 + 3] = a;
            } else if (format == PixelFormat::RGB888) {
                out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = v;
            } else {
                // The same source yields either mask or picture: A8 keeps the alpha byte and drops
                // grey, I8 does the opposite.
                out[i] = format == PixelFormat::A8 ? a : v;
            }
        }
        break;
    }
    *outData = out;
    return format;
}

PixelFormat Texture2D::convertRGB888ToFormat(const unsigned char* data, size_t dataLen, PixelFormat format,
                                             unsigned char** outData, size_t* outDataLen)
{
    // The chosen helper doubles as the support test: a format that leaves this null is not
    // converted. The helpers are static members, which is why a plain function pointer can hold
    // them.
    void (*convert)(const unsigned char*, size_t, unsigned char*) = nullptr;
    switch (format) {
    case PixelFormat::RGBA8888: convert = convertRGB888ToRGBA8888; break;
    case PixelFormat::RGB565: convert = convertRGB888ToRGB565; break;
    case PixelFormat::I8: convert = convertRGB888ToI8; break;
    case PixelFormat::AI88: convert = convertRGB888ToAI88; break;
    case PixelFormat::RGBA4444: convert = convertRGB888ToRGBA4444; break;
    case PixelFormat::RGB5A1: convert = convertRGB888ToRGB5A1; break;
    default: break;
    }
    // An unsupported format and a failed allocation both end as a null buffer and share the
    // fallback. The pixel count rounds down, as in the helpers, so leftover bytes of a partial
    // pixel are neither read nor given room.
    unsigned char* out = convert ? allocateFor(dataLen / 3, format, outDataLen) : nullptr;
    if (!out) {
        *outData = const_cast<unsigned char*>(data);
        *outDataLen = dataLen;
        return PixelFormat::RGB888;
    }
    convert(data, dataLen, out);
    *outData = out;
    return format;
}

// The source with the widest choice of targets, since it carries both colour and alpha. Targets
// without alpha simply drop it; colours are not multiplied by it on the way.
PixelFormat Texture2D::convertRGBA8888ToFormat(const unsigned char* data, size_t dataLen, PixelFormat format,
                                               unsigned char** outData, size_t* outDataLen)
{
    const size_t pixels = dataLen / 4;
    switch (format) {
    case PixelFormat::RGB888:
    case PixelFormat::A8:
    case PixelFormat::RGB565:
    case PixelFormat::I8:
    case PixelFormat::AI88:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1: break;
    // NONE ends here as well, which lets the text loader pass it on without a check of its own.
    default:
        *outData = const_cast<unsigned char*>(data);
        *outDataLen = dataLen;
        return PixelFormat::RGBA8888;
    }
    unsigned char* out = allocateFor(pixels, format, outDataLen);
    if (!out) {
        *outData = const_cast<unsigned char*>(data);
        *outDataLen = dataLen;
        return PixelFormat::RGBA8888;
    }
    switch (format) {
    case PixelFormat::RGB888:
        // The source advances by four bytes and the output by three, so the alpha byte is stepped
        // over.
        for (size_t i = 0; i < pixels; ++i)
            std::memcpy(out + i * 3, data + i * 4, 3);
        break;
    case PixelFormat::A8:
        for (size_t i = 0; i < pixels; ++i)
            out[i] = data[i * 4 + 3];
        break;
    case PixelFormat::RGB565: convertRGBA8888ToRGB565(data, dataLen, out); break;
    case PixelFormat::I8: convertRGBA8888ToI8(data, dataLen, out); break;
    case PixelFormat::AI88: convertRGBA8888ToAI88(data, dataLen, out); break;
    case PixelFormat::RGBA4444: convertRGBA8888ToRGBA4444(data, dataLen, out); break;
    // RGB5A1 is the one format left from the list accepted above.
    default: convertRGBA8888ToRGB5A1(data, dataLen, out); break;
    }
    *outData = out;
    return format;
}

// The convertXToY helpers from here on trust the caller for room in outData: the dispatchers above
// size it from the same pixel count. This one drops alpha, as 565 has no bits for it.
void Texture2D::convertAI88ToRGB565(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 2; ++i) {
        const unsigned v = data[i * 2];
        putWord(outData, i, rgb565(v, v, v));
    }
}

void Texture2D::convertAI88ToRGBA4444(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 2; ++i) {
        const unsigned v = data[i * 2];
        putWord(outData, i, rgba4444(v, v, v, data[i * 2 + 1]));
    }
}

void Texture2D::convertAI88ToRGB5A1(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 2; ++i) {
        const unsigned v = data[i * 2];
        putWord(outData, i, rgb5a1(v, v, v, data[i * 2 + 1]));
    }
}

void Texture2D::convertRGB888ToRGBA8888(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 3; ++i) {
        std::memcpy(outData + i * 4, data + i * 3, 3);
        // The source has no alpha, so each pixel becomes fully opaque.
        outData[i * 4 + 3] = 0xFF;
    }
}

void Texture2D::convertRGB888ToRGB565(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 3; ++i) {
        const unsigned char* p = data + i * 3;
        putWord(outData, i, rgb565(p[0], p[1], p[2]));
    }
}

void Texture2D::convertRGB888ToI8(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 3; ++i) {
        const unsigned char* p = data + i * 3;
        outData[i] = intensity(p[0], p[1], p[2]);
    }
}

void Texture2D::convertRGB888ToAI88(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 3; ++i) {
        const unsigned char* p = data + i * 3;
        outData[i * 2] = intensity(p[0], p[1], p[2]);
        outData[i * 2 + 1] = 0xFF;
    }
}

void Texture2D::convertRGB888ToRGBA4444(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 3; ++i) {
        const unsigned char* p = data + i * 3;
        putWord(outData, i, rgba4444(p[0], p[1], p[2], 0xFF));
    }
}

void Texture2D::convertRGB888ToRGB5A1(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 3; ++i) {
        const unsigned char* p = data + i * 3;
        putWord(outData, i, rgb5a1(p[0], p[1], p[2], 0xFF));
    }
}

void Texture2D::convertRGBA8888ToRGB565(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 4; ++i) {
        const unsigned char* p = data + i * 4;
        putWord(outData, i, rgb565(p[0], p[1], p[2]));
    }
}

void Texture2D::convertRGBA8888ToI8(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 4; ++i) {
        const unsigned char* p = data + i * 4;
        outData[i] = intensity(p[0], p[1], p[2]);
    }
}

// Colour is reduced to grey and alpha is kept unchanged as the second byte, the order that
// convertAI88ToFormat reads.
void Texture2D::convertRGBA8888ToAI88(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 4; ++i) {
        const unsigned char* p = data + i * 4;
        outData[i * 2] = intensity(p[0], p[1], p[2]);
        outData[i * 2 + 1] = p[3];
    }
}

void Texture2D::convertRGBA8888ToRGBA4444(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 4; ++i) {
        const unsigned char* p = data + i * 4;
        putWord(outData, i, rgba4444(p[0], p[1], p[2], p[3]));
    }
}

// Soft edges become hard here, because alpha is reduced to one bit.
void Texture2D::convertRGBA8888ToRGB5A1(const unsigned char* data, size_t dataLen, unsigned char* outData)
{
    for (size_t i = 0; i < dataLen / 4; ++i) {
        const unsigned char* p = data + i * 4;
        putWord(outData, i, rgb5a1(p[0], p[1], p[2], p[3]));
    }
}

// ---- Upload ----------------------------------------------------------------------------------

bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
                             int pixelsHigh, const Size& /*contentSize*/)
{
    _MipmapInfo mipmap;
    // The cast only satisfies the field's type: the upload reads the data and does not write it.
    // Null is allowed for uncompressed formats and gives storage with undefined contents.
    mipmap.address = static_cast<unsigned char*>(const_cast<void*>(data));
    mipmap.len = static_cast<int>(dataLen);
    return initWithMipmaps(&mipmap, 1, pixelFormat, pixelsWide, pixelsHigh);
}

// The upload that the other init methods end in. The tests before the old name is dropped leave
// the texture as it was; after that point the previous picture is gone even if the upload fails.
// Needs a current GL context.
bool Texture2D::initWithMipmaps(_MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                                int pixelsHigh)
{
    if (mipmapsNum <= 0 || !mipmaps)
        return false;
    const auto& table = getPixelFormatInfoMap();
    auto row = table.find(pixelFormat);
    if (row == table.end()) {
        log("Texture2D: pixel format %d cannot be uploaded", static_cast<int>(pixelFormat));
        return false;
    }
    const PixelFormatInfo& info = row->second;
    if (info.compressed) {
        Configuration* configuration = Configuration::getInstance();
        // One supported family is enough to pass. If the GPU lacks this particular format,
        // glCompressedTexImage2D raises a GL error, which the check after each level reports.
        if (!configuration->supportsPVRTC() && !configuration->supportsETC() && !configuration->supportsS3TC() &&
            !configuration->supportsATITC()) {
            log("Texture2D: this GPU takes no compressed textures");
            return false;
        }
    }

    // Must come before the reset, as it erases by the name still held. The new picture is ordinary
    // data until setOffscreenPicture is called again.
    forgetOffscreenPicture();
    m_name.reset();
    GLuint name = 0;
    glGenTextures(1, &name);
    m_name = GLTexture(name);
    GL::bindTexture2D(m_name.id());

    // A mipmap filter on a texture with a single level would leave it incomplete, and it would
    // sample as black, so those filters are chosen for chains alone.
    const bool chain = mipmapsNum > 1;
    GLint minFilter;
    if (m_antialiasEnabled)
        minFilter = chain ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
    else
        minFilter = chain ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    // OpenGL ES 2 requires clamping for sizes that are not powers of two unless an extension lifts
    // that; with repeat such a texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Records that the filters now match m_antialiasEnabled, and at which generation, so that
    // filtersAre can skip a redundant switch.
    m_filtersAreFlags = true;
    m_filterGeneration = GL::textureParameterGeneration();

    // Errors left by earlier calls would be blamed on this upload.
    while (glGetError() != GL_NO_ERROR) {
    }
    int width = pixelsWide;
    int height = pixelsHigh;
    for (int i = 0; i < mipmapsNum; ++i) {
        const unsigned char* data = mipmaps[i].address;
        if (info.compressed) {
            glCompressedTexImage2D(GL_TEXTURE_2D, i, info.internalFormat, width, height, 0, mipmaps[i].len, data);
        } else {
            // GL reads whole rows: a level shorter than its size would be read past its end.
            const long long needed = static_cast<long long>(width) * height * info.bpp / 8;
            // The product is taken in 64 bits. A 4 x 4 level at 16 bits per pixel needs 32 bytes.
            // Null data is exempt, since GL then reads nothing.
            if (data && mipmaps[i].len < needed) {
                log("Texture2D: level %d of %d x %d needs %lld bytes, %d given", i, width, height, needed,
                    mipmaps[i].len);
                return false;
            }
            // Each level's rows are as wide as the level.
            setUnpackAlignmentForRows(width, static_cast<unsigned>(info.bpp));
            glTexImage2D(GL_TEXTURE_2D, i, static_cast<GLint>(info.internalFormat), width, height, 0, info.format,
                         info.type, data);
        }
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR) {
            log("Texture2D: level %d of %d x %d failed with GL error 0x%04X", i, width, height, error);
            return false;
        }
        // Each level halves the one before, rounding down but never below 1: 5 x 3 is followed by
        // 2 x 1 and then 1 x 1. GL expects exactly these sizes for a complete chain.
        width = width >> 1 > 0 ? width >> 1 : 1;
        height = height >> 1 > 0 ? height >> 1 : 1;
    }

    // Stored in pixels; getContentSize applies the content scale when asked.
    m_contentSize = Size(static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));
    m_pixelsWide = pixelsWide;
    m_pixelsHigh = pixelsHigh;
    m_pixelFormat = pixelFormat;
    m_maxS = 1;
    m_maxT = 1;
    // Raw data says nothing about its alpha. Callers that know better set the flag after this
    // returns, as setting it earlier would be undone here.
    m_hasPremultipliedAlpha = false;
    m_hasMipmaps = chain;
    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE));
    return true;
}

bool Texture2D::initWithImage(Image* image) { return initWithImage(image, g_defaultAlphaPixelFormat); }

// The requested format applies to plain single-level images. Mipmapped and compressed ones are
// uploaded in their own format.
bool Texture2D::initWithImage(Image* image, PixelFormat format)
{
    if (!image)
        return false;
    // Checked before anything is touched, so an oversized image leaves the current texture intact.
    const int maxTextureSize = Configuration::getInstance()->getMaxTextureSize();
    if (image->getWidth() > maxTextureSize || image->getHeight() > maxTextureSize) {
        log("Texture2D: image of %d x %d is larger than the GPU's %d x %d", image->getWidth(), image->getHeight(),
            maxTextureSize, maxTextureSize);
        return false;
    }
    const PixelFormat imageFormat = image->getRenderFormat();
    // With no definite request the image's own format is wanted, which makes convertDataToFormat
    // return the image's buffer without copying.
    const PixelFormat wanted = (format == PixelFormat::NONE || format == PixelFormat::AUTO) ? imageFormat : format;

    if (image->getNumberOfMipmaps() > 1)
        return initWithMipmaps(image->getMipmaps(), image->getNumberOfMipmaps(), imageFormat, image->getWidth(),
                               image->getHeight());
    if (image->isCompressed())
        return initWithData(image->getData(), image->getDataLen(), imageFormat, image->getWidth(), image->getHeight(),
                            Size(static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight())));

    unsigned char* converted = nullptr;
    size_t convertedLen = 0;
    const PixelFormat produced = convertDataToFormat(image->getData(), static_cast<size_t>(image->getDataLen()),
                                                     imageFormat, wanted, &converted, &convertedLen);
    const bool ok = initWithData(converted, static_cast<ssize_t>(convertedLen), produced, image->getWidth(),
                                 image->getHeight(),
                                 Size(static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight())));
    // glTexImage2D has copied the pixels by now, so the buffer can go. If no conversion took place
    // it belongs to the image and must be left alone.
    if (converted != image->getData())
        std::free(converted);
    if (ok)
        m_hasPremultipliedAlpha = image->hasPremultipliedAlpha();
    return ok;
}

// Packs the loose arguments into a FontDefinition with a white fill. Sizes are still unscaled
// here; the overload applies the content scale, so it must not be applied twice.
bool Texture2D::initWithString(const char* text, const std::string& fontName, float fontSize, const Size& dimensions,
                               TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    FontDefinition definition;
    definition.fontName = fontName;
    definition.fontSize = saturatedInt(fontSize);
    definition.dimensions = dimensions;
    definition.alignment = hAlignment;
    definition.vertAlignment = vAlignment;
    definition.fontFillColor = Color3B(255, 255, 255);
    return initWithString(text, definition);
}

bool Texture2D::initWithString(const char* text, const FontDefinition& textDefinition)
{
    if (!text || !*text)
        return false;
    // The vertical choice fills the upper hex digit and the horizontal one the lower: CENTER with
    // RIGHT gives 0x30 + 2 = 0x32. An unknown vertical value fails, while an unlisted horizontal
    // value counts as 3.
    int align = 0;
    switch (textDefinition.vertAlignment) {
    case TextVAlignment::TOP: align = 0x10; break;
    case TextVAlignment::CENTER: align = 0x30; break;
    case TextVAlignment::BOTTOM: align = 0x20; break;
    default: return false;
    }
    switch (textDefinition.alignment) {
    case TextHAlignment::LEFT: align += 1; break;
    case TextHAlignment::RIGHT: align += 2; break;
    default: align += 3; break;
    }

    // Works on a copy, so the caller's definition keeps its unscaled values.
    FontDefinition definition = textDefinition;
    // Text is rendered in real pixels: a font size of 20 at scale 2 is drawn at 40, and
    // getContentSize later divides the result by the same factor.
    const float scale = Director::getInstance()->getContentScaleFactor();
    // Saturated: a size near the int range comes back from float past it (the device refuses it).
    definition.fontSize = saturatedInt(static_cast<double>(definition.fontSize) * scale);
    definition.dimensions.width *= scale;
    definition.dimensions.height *= scale;
    definition.stroke.strokeSize *= scale;
    definition.shadow.shadowEnabled = false;

    int width = 0;
    int height = 0;
    bool premultiplied = false;
    // Width, height and the premultiplied flag are filled in by this call. The Data object must
    // outlive the upload, since without a conversion its bytes are what GL reads.
    const Data pixels = Device::getTextureDataForText(text, definition, static_cast<Device::TextAlign>(align), width,
                                                      height, premultiplied);
    if (pixels.isNull())
        return false;

    unsigned char* data = pixels.getBytes();
    size_t dataLen = static_cast<size_t>(pixels.getSize());
    PixelFormat format = PixelFormat::RGBA8888;
    const PixelFormat wanted = getDefaultAlphaPixelFormat();
    if (wanted != PixelFormat::AUTO && wanted != PixelFormat::RGBA8888)
        format = convertDataToFormat(pixels.getBytes(), dataLen, PixelFormat::RGBA8888, wanted, &data, &dataLen);
    const bool ok = initWithData(data, static_cast<ssize_t>(dataLen), format, width, height,
                                 Size(static_cast<float>(width), static_cast<float>(height)));
    // A different pointer means that a converter allocated the buffer; otherwise the bytes belong
    // to the Data object.
    if (data != pixels.getBytes())
        std::free(data);
    if (ok)
        m_hasPremultipliedAlpha = premultiplied;
    return ok;
}

// Replaces a rectangle of level 0 in place. The data must already be in the texture's format, with
// rows packed tightly and width x height pixels present, as no length is passed to check. Smaller
// mipmap levels keep their old contents.
bool Texture2D::updateWithData(const void* data, int offsetX, int offsetY, int width, int height)
{
    if (!m_name)
        return false;
    const auto& table = getPixelFormatInfoMap();
    auto row = table.find(m_pixelFormat);
    if (row == table.end() || row->second.compressed)
        return false;
    GL::bindTexture2D(m_name.id());
    // The rows are as wide as the updated rectangle, not the texture, so the alignment has to be
    // worked out again for each update.
    setUnpackAlignmentForRows(width, static_cast<unsigned>(row->second.bpp));
    glTexSubImage2D(GL_TEXTURE_2D, 0, offsetX, offsetY, width, height, row->second.format, row->second.type, data);
    return true;
}

void Texture2D::setTexParameters(const _TexParams& texParams)
{
    GL::bindTexture2D(m_name.id());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(texParams.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(texParams.magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(texParams.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(texParams.wrapT));
    // Custom filters no longer correspond to the antialias flag, so the next alias or antialias
    // call must reach GL even if the flag already has that value.
    m_filtersAreFlags = false;
}

bool Texture2D::filtersAre(bool antialias) const
{
    // A switch asked for after other filters were given is the last one given: it is applied.
    return m_antialiasEnabled == antialias && m_filtersAreFlags
           && m_filterGeneration == GL::textureParameterGeneration();
}

void Texture2D::setAliasTexParameters()
{
    if (filtersAre(false))
        return;
    // Kept even without a GL texture: a later upload reads the flag when it chooses its filters.
    m_antialiasEnabled = false;
    if (!m_name)
        return;
    GL::bindTexture2D(m_name.id());
    // With mipmaps the nearest level is used too; a plain filter would ignore the chain and sample
    // level 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_filtersAreFlags = true;
    m_filterGeneration = GL::textureParameterGeneration();
}

void Texture2D::setAntiAliasTexParameters()
{
    if (filtersAre(true))
        return;
    m_antialiasEnabled = true;
    if (!m_name)
        return;
    GL::bindTexture2D(m_name.id());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_filtersAreFlags = true;
    m_filterGeneration = GL::textureParameterGeneration();
}

void Texture2D::generateMipmap()
{
    if (!m_name)
        return;
    GL::bindTexture2D(m_name.id());
    glGenerateMipmap(GL_TEXTURE_2D);
    // From now on, filter switches that are applied choose the mipmap variants for minification.
    m_hasMipmaps = true;
}

void Texture2D::releaseGLTexture()
{
    forgetOffscreenPicture();
    m_name.reset();
}

// To be called once the texture has a GL name. The premultiplied flag is set in any case, but
// without a name there is nothing to register for blending.
void Texture2D::setOffscreenPicture()
{
    m_hasPremultipliedAlpha = true;
    if (m_offscreenPicture || !m_name)
        return;
    m_offscreenPicture = true;
    offscreenPictures().insert(m_name.id());
}

// Must run while m_name still holds the registered name. Calling it on an unregistered texture
// does nothing.
void Texture2D::forgetOffscreenPicture()
{
    if (!m_offscreenPicture)
        return;
    m_offscreenPicture = false;
    offscreenPictures().erase(m_name.id());
}

// Corrects the blend for off-screen pictures, whose colours are already multiplied by alpha.
// Half-transparent red is stored as (0.5, 0, 0, 0.5): GL_SRC_ALPHA would add 0.25 of red, while
// GL_ONE adds the intended 0.5. Other source factors, the destination factor and ordinary textures
// pass through unchanged.
BlendFunc Texture2D::drawnBlend(GLuint name, const BlendFunc& blend)
{
    if (blend.src != GL_SRC_ALPHA || offscreenPictures().count(name) == 0)
        return blend;
    return {GL_ONE, blend.dst};
}

namespace detail {

// Changes the vertices in place, so a second pass over the same array would weigh the colours
// again.
void weighColoursByAlpha(V3F_C4B_T2F* vertices, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        vertices[i].colors = weighedByAlpha(vertices[i].colors);
}

} // namespace detail

// Draws at one unit per pixel with the point as the lower-left corner. The content scale is not
// applied, unlike in getContentSize.
void Texture2D::drawAtPoint(const Vec2& point)
{
    const GLfloat width = static_cast<GLfloat>(m_pixelsWide) * m_maxS;
    const GLfloat height = static_cast<GLfloat>(m_pixelsHigh) * m_maxT;
    const GLfloat vertices[] = {point.x, point.y,         point.x + width, point.y,
                                point.x, point.y + height, point.x + width, point.y + height};
    drawQuad(vertices);
}

void Texture2D::drawInRect(const Rect& rect)
{
    const GLfloat left = rect.origin.x;
    const GLfloat bottom = rect.origin.y;
    const GLfloat right = rect.origin.x + rect.size.width;
    const GLfloat top = rect.origin.y + rect.size.height;
    // Triangle strip order: lower left, lower right, upper left, upper right. The picture is
    // stretched to the rectangle whatever its proportions.
    const GLfloat vertices[] = {left, bottom, right, bottom, left, top, right, top};
    drawQuad(vertices);
}

void Texture2D::drawQuad(const GLfloat vertices[8])
{
    if (!m_name || !m_shaderProgram)
        return;
    // Vertical coordinates run against the vertices: the first row of pixel data lies at t = 0 and
    // is the picture's top, so the lower vertices take m_maxT and the upper ones 0.
    const GLfloat coordinates[] = {0.0f, m_maxT, m_maxS, m_maxT, 0.0f, 0.0f, m_maxS, 0.0f};
    // One bit per attribute location. Position and texture coordinates are enough because the
    // default program takes no vertex colour.
    GL::enableVertexAttribs((1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD));
    m_shaderProgram->use();
    m_shaderProgram->setUniformsForBuiltins();
    GL::bindTexture2D(m_name.id());
    // Client memory: with a buffer bound the pointers would read as offsets into it.
    GL::bindArrayBuffer(0);
    // GL keeps the pointer and reads the array at the draw call, so both arrays must stay alive
    // until glDrawArrays returns. Stride 0 means tightly packed pairs.
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices));
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, coordinates));
    glCheck(glDrawArrays(GL_TRIANGLE_STRIP, 0, 4));
}

Size Texture2D::getContentSize() const
{
    // Asked from destructors too (a particle system leaving its batch), after the Director is gone.
    const float scale = Director::currentContentScaleFactor();
    // Converts pixels to points: a texture 200 pixels wide at scale 2 reports 100.
    return Size(m_contentSize.width / scale, m_contentSize.height / scale);
}

// Returns null for formats without a case here, including AUTO and NONE, so the result must be
// checked before it is printed as a string.
const char* Texture2D::getStringForFormat() const
{
    switch (m_pixelFormat) {
    case PixelFormat::RGBA8888: return "RGBA8888";
    case PixelFormat::RGB888: return "RGB888";
    case PixelFormat::RGB565: return "RGB565";
    case PixelFormat::A8: return "A8";
    case PixelFormat::I8: return "I8";
    case PixelFormat::AI88: return "AI88";
    case PixelFormat::RGBA4444: return "RGBA4444";
    case PixelFormat::RGB5A1: return "RGB5A1";
    case PixelFormat::PVRTC4: return "PVRTC4";
    case PixelFormat::PVRTC2: return "PVRTC2";
    default: return nullptr;
    }
}

std::string Texture2D::getDescription() const
{
    // The casts match the variadic format: %ld needs a long and %.2f a double, and a mismatch
    // would be undefined behaviour. Dimensions are in pixels.
    return StringUtils::format("<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>",
                               m_name.id(),
                               static_cast<long>(m_pixelsWide), static_cast<long>(m_pixelsHigh),
                               static_cast<double>(m_maxS), static_cast<double>(m_maxT));
}

} // namespace mica
