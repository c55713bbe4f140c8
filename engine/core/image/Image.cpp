/*
 * Turns encoded image bytes into pixels or GPU-compressed texture data owned by an Image. The file
 * loaders undo scrambling, initWithImageData inflates MCZ or gzip wrapping, and decode drops the
 * old pixels, recognises the format by its signature and calls one loader, with TGA as the last
 * resort. The PVR, DDS and KTX loaders keep compressed blocks when Configuration reports support
 * and otherwise expand them in software. m_unpack says whether every level is its own allocation
 * or all of them share m_data; releaseLevels relies on it. Input may be a temporary buffer, so
 * whatever an image keeps must be its own memory.
 */
#include "core/image/Image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/base/Utils.h"
#include "core/files/FileUtils.h"
#include "core/frame/Configuration.h"
#include "core/image/ATITCDecoder.h"
#include "core/image/ETC1Decoder.h"
#include "core/image/ImageLimits.h"
#include "core/image/PVRTCDecoder.h"
#include "core/image/S3TCDecoder.h"
#include "core/image/TGAlib.h"
#include "core/support/ZipUtils.h"

namespace mica {


namespace {

// Shared by all images and read when a version 2 PVR is loaded, so a change affects later loads
// only. Version 3 files are judged by a flag in their own header instead.
bool g_PVRHavePremultipliedAlpha = false;

constexpr unsigned char kScrambleSignature[8] = {0x01, 0x05, 'P', 'W', 'Z', '_', '!', 0x00};
constexpr int kScrambledBytes = 16;
// The byte the resource build XORs into scrambled images.
constexpr const char* kScrambleByteSetting = "image.scramble_byte";
constexpr int kDefaultScrambleByte = 0x00;

uint32_t readLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Joins two 32-bit reads, low half first. Reading byte by byte makes the result independent of the
// machine's byte order and of the pointer's alignment.
uint64_t readLE64(const unsigned char* p)
{
    return static_cast<uint64_t>(readLE32(p)) | (static_cast<uint64_t>(readLE32(p + 4)) << 32);
}

// PVR version 2 pixel-format codes.
enum : uint32_t {
    kPVR2RGBA4444 = 0x10,
    kPVR2RGBA5551 = 0x11,
    kPVR2RGBA8888 = 0x12,
    kPVR2RGB565 = 0x13,
    kPVR2RGB888 = 0x15,
    kPVR2I8 = 0x16,
    kPVR2AI88 = 0x17,
    kPVR2PVRTC2BPP_RGBA = 0x18,
    kPVR2PVRTC4BPP_RGBA = 0x19,
    kPVR2BGRA8888 = 0x1A,
    kPVR2A8 = 0x1B,
};

// Builds a version 3 format code for an uncompressed layout: channel letters in the low four
// bytes, bit widths in the high four, first channel lowest. RGB565 has letters 72 67 62 00 and
// widths 5 6 5 0, giving 0x0005060500626772.
constexpr uint64_t pvr3Layout(const char letters[4], const uint8_t widths[4])
{
    return static_cast<uint64_t>(static_cast<uint8_t>(letters[0])) |
           (static_cast<uint64_t>(static_cast<uint8_t>(letters[1])) << 8) |
           (static_cast<uint64_t>(static_cast<uint8_t>(letters[2])) << 16) |
           (static_cast<uint64_t>(static_cast<uint8_t>(letters[3])) << 24) | (static_cast<uint64_t>(widths[0]) << 32) |
           (static_cast<uint64_t>(widths[1]) << 40) | (static_cast<uint64_t>(widths[2]) << 48) |
           (static_cast<uint64_t>(widths[3]) << 56);
}

// Compressed formats are small numbers with the upper 32 bits zero. They cannot collide with a
// pvr3Layout code, whose widths make the upper half non-zero.
constexpr uint64_t kPVR3PVRTC2 = 0;
constexpr uint64_t kPVR3PVRTC2A = 1;
constexpr uint64_t kPVR3PVRTC4 = 2;
constexpr uint64_t kPVR3PVRTC4A = 3;
constexpr uint64_t kPVR3ETC1 = 6;
constexpr char kBGRA[4] = {'b', 'g', 'r', 'a'};
constexpr char kRGBA[4] = {'r', 'g', 'b', 'a'};
constexpr char kRGB[4] = {'r', 'g', 'b', 0};
constexpr char kA[4] = {'a', 0, 0, 0};
constexpr char kL[4] = {'l', 0, 0, 0};
constexpr char kLA[4] = {'l', 'a', 0, 0};
constexpr uint8_t k8888[4] = {8, 8, 8, 8};
constexpr uint8_t k4444[4] = {4, 4, 4, 4};
constexpr uint8_t k5551[4] = {5, 5, 5, 1};
constexpr uint8_t k565[4] = {5, 6, 5, 0};
constexpr uint8_t k888[4] = {8, 8, 8, 0};
constexpr uint8_t k8[4] = {8, 0, 0, 0};
constexpr uint8_t k88[4] = {8, 8, 0, 0};
constexpr uint64_t kPVR3BGRA8888 = pvr3Layout(kBGRA, k8888);
constexpr uint64_t kPVR3RGBA8888 = pvr3Layout(kRGBA, k8888);

// Built on first use and shared afterwards. Both PVRTC codes map to the variants with alpha, and
// ETC1 has no entry, so ETC1 levels reach walkPVRChain only through version 3 files.
const std::map<uint32_t, PixelFormat>& pvr2Formats()
{
    static const std::map<uint32_t, PixelFormat> table = {
        {kPVR2BGRA8888, PixelFormat::BGRA8888},      {kPVR2RGBA8888, PixelFormat::RGBA8888},
        {kPVR2RGBA4444, PixelFormat::RGBA4444},      {kPVR2RGBA5551, PixelFormat::RGB5A1},
        {kPVR2RGB565, PixelFormat::RGB565},          {kPVR2RGB888, PixelFormat::RGB888},
        {kPVR2A8, PixelFormat::A8},                  {kPVR2I8, PixelFormat::I8},
        {kPVR2AI88, PixelFormat::AI88},              {kPVR2PVRTC2BPP_RGBA, PixelFormat::PVRTC2A},
        {kPVR2PVRTC4BPP_RGBA, PixelFormat::PVRTC4A},
    };
    return table;
}

// Looked up with the whole 64-bit code, so a layout with the same letters but other widths is not
// found and the file is refused.
const std::map<uint64_t, PixelFormat>& pvr3Formats()
{
    static const std::map<uint64_t, PixelFormat> table = {
        {kPVR3PVRTC2, PixelFormat::PVRTC2},
        {kPVR3PVRTC2A, PixelFormat::PVRTC2A},
        {kPVR3PVRTC4, PixelFormat::PVRTC4},
        {kPVR3PVRTC4A, PixelFormat::PVRTC4A},
        {kPVR3ETC1, PixelFormat::ETC},
        {kPVR3BGRA8888, PixelFormat::BGRA8888},
        {kPVR3RGBA8888, PixelFormat::RGBA8888},
        {pvr3Layout(kRGBA, k4444), PixelFormat::RGBA4444},
        {pvr3Layout(kRGBA, k5551), PixelFormat::RGB5A1},
        {pvr3Layout(kRGB, k565), PixelFormat::RGB565},
        {pvr3Layout(kRGB, k888), PixelFormat::RGB888},
        {pvr3Layout(kA, k8), PixelFormat::A8},
        {pvr3Layout(kL, k8), PixelFormat::I8},
        {pvr3Layout(kLA, k88), PixelFormat::AI88},
    };
    return table;
}

bool isPVRTC(PixelFormat format)
{
    return format == PixelFormat::PVRTC2 || format == PixelFormat::PVRTC2A || format == PixelFormat::PVRTC4 ||
           format == PixelFormat::PVRTC4A;
}

// What the GPU here can take: PVRTC and ETC1 fall back to formats decoded in software.
PixelFormat getDevicePixelFormat(PixelFormat format)
{
    Configuration* configuration = Configuration::getInstance();
    // A result that differs from the argument is the signal to decode: walkPVRChain compares the
    // two formats to choose between unpacking a level and keeping it.
    if (isPVRTC(format))
        return configuration->supportsPVRTC() ? format : PixelFormat::RGBA8888;
    if (format == PixelFormat::ETC)
        return configuration->supportsETC() ? format : PixelFormat::RGB888;
    return format;
}

// Gives 0 for a format without a table row. Level sizes computed from that would all be 0, which
// is why the PVR loaders call hasTableRow before walking the chain.
int tableBitsPerPixel(PixelFormat format)
{
    const auto& table = getPixelFormatInfoMap();
    auto it = table.find(format);
    return it == table.end() ? 0 : it->second.bpp;
}

bool hasTableRow(PixelFormat format)
{
    return getPixelFormatInfoMap().count(format) != 0;
}

// Level data built while a container is read; freed unless handed to the image.
struct Levels {
    _MipmapInfo levels[MIPMAP_MAX];
    int count = 0;
    bool unpacked = false;

    // Addresses that were not unpacked point into the loader's copy of the file, which the loader
    // frees itself. Only decoded levels are separate allocations that belong to this object.
    ~Levels()
    {
        if (unpacked)
            for (int i = 0; i < count; ++i)
                std::free(levels[i].address);
    }
};

// Touches only ASCII A to Z, whatever the locale; other values, negative chars included, pass
// through unchanged.
int lowerCase(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

} // namespace

Image::Image() = default;

Image::~Image() { releaseLevels(); }

// Frees the pixels and returns the level fields to their empty state, so calling it twice does no
// harm. Width, height and render format keep their old values.
void Image::releaseLevels()
{
    // With unpacked levels m_data is the same pointer as m_mipmaps[0].address, so freeing it as
    // well would be a double free. Otherwise the level addresses lie inside m_data and must not be
    // freed one by one.
    if (m_unpack) {
        for (int i = 0; i < m_numberOfMipmaps; ++i)
            std::free(m_mipmaps[i].address);
    } else {
        std::free(m_data);
    }
    m_data = nullptr;
    m_dataLen = 0;
    m_unpack = false;
    m_numberOfMipmaps = 0;
    for (auto& level : m_mipmaps)
        level = _MipmapInfo{};
}

void Image::setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied)
{
    g_PVRHavePremultipliedAlpha = haveAlphaPremultiplied;
}

// All 8 bytes count, the final zero included, hence memcmp with a fixed size and not a string
// comparison.
bool Image::isScrambled(const unsigned char* data, ssize_t dataLen)
{
    return data && dataLen >= 8 && std::memcmp(data, kScrambleSignature, sizeof kScrambleSignature) == 0;
}

// Resolves the name through FileUtils before reading; m_filePath holds the resolved path even if
// the load then fails.
bool Image::initWithImageFile(const std::string& path)
{
    m_filePath = FileUtils::getInstance()->fullPathForFilename(path);
    Data data = FileUtils::getInstance()->getDataFromFile(m_filePath);
    if (data.isNull())
        return false;
    return initWithUnscrambledData(data.getBytes(), static_cast<ssize_t>(data.getSize()));
}

// Takes a path that is already complete and does no lookup, unlike initWithImageFile. From the
// read onwards both take the same route.
bool Image::initWithImageFileThreadSafe(const std::string& fullpath)
{
    m_filePath = fullpath;
    Data data = FileUtils::getInstance()->getDataFromFile(fullpath);
    if (data.isNull())
        return false;
    return initWithUnscrambledData(data.getBytes(), static_cast<ssize_t>(data.getSize()));
}

// Works in place, so the caller's buffer is changed when the signature is present. Both file
// loaders pass a buffer they have just read and do not use again.
bool Image::initWithUnscrambledData(unsigned char* data, ssize_t dataLen)
{
    if (isScrambled(data, dataLen)) {
        const auto key = static_cast<unsigned char>(Settings::getInstance()->getInt(kScrambleByteSetting, kDefaultScrambleByte));
        // Only the first 16 bytes after the signature are scrambled, or fewer in a short file: 20
        // bytes in total leave 12. With nothing after the signature the count is 0 and
        // initWithImageData refuses the empty rest.
        const ssize_t count = std::min<ssize_t>(kScrambledBytes, dataLen - 8);
        for (ssize_t i = 0; i < count; ++i)
            data[8 + i] ^= key;
        return initWithImageData(data + 8, dataLen - 8);
    }
    return initWithImageData(data, dataLen);
}

// Removes at most one layer of compression, then decodes. The inflated buffer is freed as soon as
// decode returns, so no loader may keep a pointer into the data it was given.
bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen <= 0)
        return false;

    // Stays null when the data is not compressed; that selects the source for decode below and
    // makes the final free a no-op.
    unsigned char* inflated = nullptr;
    ssize_t inflatedLen = 0;
    if (ZipUtils::isMCZBuffer(data, dataLen)) {
        // An enciphered MCZ is deciphered in place: work on a copy of the caller's bytes.
        std::vector<unsigned char> copy(data, data + dataLen);
        const int n = ZipUtils::inflateMCZBuffer(copy.data(), static_cast<long>(dataLen), &inflated);
        // A failed inflate may still have left a buffer behind, so it is freed before giving up.
        if (n <= 0) {
            std::free(inflated);
            return false;
        }
        inflatedLen = n;
    } else if (ZipUtils::isGZipBuffer(data, dataLen)) {
        inflatedLen = ZipUtils::inflateMemory(data, static_cast<long>(dataLen), &inflated);
        if (inflatedLen <= 0) {
            std::free(inflated);
            return false;
        }
    }
    const bool ok = inflated ? decode(inflated, inflatedLen) : decode(data, dataLen);
    std::free(inflated);
    return ok;
}

bool Image::decode(const unsigned char* data, ssize_t dataLen)
{
    // A second init on the same image must not leak the first one's pixels.
    releaseLevels();
    // The loaders run after the release and can assign m_data without freeing anything. Undetected
    // data is UNKNOWN here, and the TGA loader changes that to TGA once it succeeds.
    m_fileType = detectFormat(data, dataLen);
    switch (m_fileType) {
    case Format::PNG: return initWithPngData(data, dataLen);
    case Format::JPG: return initWithJpgData(data, dataLen);
    case Format::TIFF: return initWithTiffData(data, dataLen);
    case Format::WEBP: return initWithWebpData(data, dataLen);
    case Format::PVR: return initWithPVRData(data, dataLen);
    case Format::ETC: return initWithETCData(data, dataLen);
    case Format::S3TC: return initWithS3TCData(data, dataLen);
    case Format::ATITC: return initWithATITCData(data, dataLen);
    default: return initWithTGAData(data, dataLen);
    }
}

// Compares signatures only; the loaders do the real validation. Each length test comes before its
// comparison so that no read passes the end of the data: the version 2 PVR mark, for example,
// occupies bytes 44 to 47 and needs the 52-byte minimum.
Image::Format Image::detectFormat(const unsigned char* data, ssize_t dataLen) const
{
    static const unsigned char kPNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (dataLen > 8 && std::memcmp(data, kPNGSignature, 8) == 0)
        return Format::PNG;
    if (dataLen >= 5 && data[0] == 0xFF && data[1] == 0xD8)
        return Format::JPG;
    if (dataLen >= 5 && (std::memcmp(data, "II\x2A\x00", 4) == 0 || std::memcmp(data, "MM\x00\x2A", 4) == 0))
        return Format::TIFF;
    if (dataLen >= 13 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return Format::WEBP;
    // Version 2 has its mark near the end of the header, version 3 at the start: read
    // little-endian, 0x03525650 is the bytes 'P', 'V', 'R', 3.
    if (dataLen >= 52 && (std::memcmp(data + 44, "PVR!", 4) == 0 || readLE32(data) == 0x03525650))
        return Format::PVR;
    if (dataLen >= 16) {
        if (etc1_pkm_is_valid(data))
            return Format::ETC;
        // Only three letters are compared here. The header length and the block format are checked
        // later by the S3TC and ATITC loaders.
        if (std::memcmp(data, "DDS", 3) == 0)
            return Format::S3TC;
        if (std::memcmp(data + 1, "KTX", 3) == 0)
            return Format::ATITC;
    }
    return Format::UNKNOWN;
}

// Like hasAlpha and isCompressed, this describes the format the pixels are in now. A PVRTC file
// that was decoded in software reports RGBA8888 values.
int Image::getBitPerPixel() const { return tableBitsPerPixel(m_renderFormat); }

bool Image::hasAlpha() const
{
    const auto& table = getPixelFormatInfoMap();
    auto it = table.find(m_renderFormat);
    return it != table.end() && it->second.alpha;
}

bool Image::isCompressed() const
{
    const auto& table = getPixelFormatInfoMap();
    auto it = table.find(m_renderFormat);
    return it != table.end() && it->second.compressed;
}

// Copies tightly packed RGBA8888 pixels, 4 bytes each, with no row padding. The arguments are
// checked before the old pixels are released, so a rejected call leaves the image as it was.
bool Image::initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                            int /*bitsPerComponent*/, bool preMulti)
{
    if (width <= 0 || height <= 0 || !data)
        return false;
    if (!isImageSizeAllowed(static_cast<uint64_t>(width), static_cast<uint64_t>(height), "raw image"))
        return false;
    // Computed in size_t because the product can exceed an int: 30000 x 30000 x 4 is 3.6 billion.
    // Extra bytes in the input are ignored.
    const size_t length = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // Copying more than the caller holds would read past its buffer.
    if (dataLen < 0 || static_cast<size_t>(dataLen) < length) {
        log("Image: raw data of %zd bytes is too short for %d x %d RGBA pixels", dataLen, width, height);
        return false;
    }
    releaseLevels();
    m_data = static_cast<unsigned char*>(std::malloc(length));
    if (!m_data)
        return false;
    std::memcpy(m_data, data, length);
    m_dataLen = static_cast<int64_t>(length);
    m_width = width;
    m_height = height;
    m_renderFormat = PixelFormat::RGBA8888;
    m_fileType = Format::RAW_DATA;
    m_hasPremultipliedAlpha = preMulti;
    return true;
}

// Expects RGBA8888 with alpha in the fourth byte and covers all of m_dataLen, so mipmap levels
// stored one after another in m_data are handled in one pass. Run it once per load: a second pass
// would darken the colours again.
void Image::premultiplyAlpha()
{
    unsigned char* p = m_data;
    const int64_t pixels = m_dataLen / 4;
    for (int64_t i = 0; i < pixels; ++i, p += 4) {
        // Adding 1 lets a shift by 8 stand in for a division by 255. Alpha 255 multiplies by 256
        // and leaves the colour as it is, alpha 0 always gives 0, and 200 at alpha 127 becomes 200
        // * 128 >> 8 = 100.
        const unsigned a = p[3] + 1u;
        p[0] = static_cast<unsigned char>((p[0] * a) >> 8);
        p[1] = static_cast<unsigned char>((p[1] * a) >> 8);
        p[2] = static_cast<unsigned char>((p[2] * a) >> 8);
    }
    m_hasPremultipliedAlpha = true;
}

// ---- PVR ------------------------------------------------------------------------------------

bool Image::initWithPVRData(const unsigned char* data, ssize_t dataLen)
{
    // Each loader checks its own mark before it changes anything, so a version 3 file falls
    // through the first call untouched.
    return initWithPVRv2Data(data, dataLen) || initWithPVRv3Data(data, dataLen);
}

namespace {

// Walks a PVR level chain: decodes PVRTC and ETC1 levels the GPU cannot take, records the others
// in place. Every level must be present in full.
struct PVRChain {
    const unsigned char* data;   // the image's copy of the texture data
    size_t length;               // its length
    PixelFormat sourceFormat;    // the file's format
    PixelFormat renderFormat;    // what the level becomes
    int width;
    int height;
    int maxLevels;               // levels to walk, or -1: until the data ends
};

// Fills `out` with one entry per level, largest first. On failure the levels decoded so far are
// freed by the destructor of `out`, while chain.data stays the caller's to free, whatever the
// result.
bool walkPVRChain(const PVRChain& chain, Levels& out)
{
    const bool pvrtc = isPVRTC(chain.sourceFormat);
    const bool is2bpp = chain.sourceFormat == PixelFormat::PVRTC2 || chain.sourceFormat == PixelFormat::PVRTC2A;
    const bool decodePVRTC = pvrtc && chain.renderFormat != chain.sourceFormat;
    const bool decodeETC = chain.sourceFormat == PixelFormat::ETC && chain.renderFormat != PixelFormat::ETC;
    // Used only for uncompressed formats. getDevicePixelFormat returns those unchanged, so the
    // callers' table check on the render format covers the source format too.
    const int bpp = tableBitsPerPixel(chain.sourceFormat);
    int width = chain.width;
    int height = chain.height;
    size_t offset = 0;
    for (int level = 0; level < MIPMAP_MAX; ++level) {
        // Version 2 passes -1 and stops when the bytes run out: RGBA8888 at 8 x 8 with 320 bytes
        // gives levels of 256 and 64 bytes, then ends. A level count, as in version 3, ends the
        // walk even if bytes remain.
        if (chain.maxLevels >= 0 ? level >= chain.maxLevels : offset >= chain.length)
            break;
        // PVRTC levels hold at least 2 x 2 blocks; ETC1 levels whole 4 x 4 blocks; others pixels.
        size_t levelSize;
        if (pvrtc)
            levelSize = pvrtcDataSize(width, height, is2bpp);
        else if (chain.sourceFormat == PixelFormat::ETC)
            levelSize = static_cast<size_t>((width + 3) / 4) * static_cast<size_t>((height + 3) / 4) * 8;
        else
            levelSize = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bpp) / 8;
        // The offset never passes the length, because each level is checked before the offset
        // moves on. The subtraction therefore cannot wrap, which offset + levelSize could in a
        // comparison the other way round.
        if (levelSize > chain.length - offset) {
            log("Image: PVR level %d needs %zu bytes, %zu left", level, levelSize, chain.length - offset);
            return false;
        }
        const unsigned char* source = chain.data + offset;
        if (decodePVRTC || decodeETC) {
            const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
            // PVRTC expands to RGBA8888 and ETC1 to RGB888, matching the fallbacks chosen by
            // getDevicePixelFormat. A change there must be repeated here.
            const size_t outSize = pixels * (decodePVRTC ? 4 : 3);
            auto* decoded = static_cast<unsigned char*>(std::malloc(outSize));
            if (!decoded)
                return false;
            // The buffer is registered before decoding starts, so a decoder that fails leaves it
            // to ~Levels and nothing leaks.
            out.unpacked = true;
            out.levels[out.count].address = decoded;
            out.levels[out.count].len = static_cast<int>(outSize);
            ++out.count;
            const bool ok = decodePVRTC ? pvrtcDecompress(source, levelSize, is2bpp, width, height, decoded)
                                        : etc1_decode_image(source, decoded, static_cast<uint32_t>(width),
                                                            static_cast<uint32_t>(height), 3,
                                                            static_cast<uint32_t>(width) * 3) == 0;
            if (!ok)
                return false;
        } else {
            // These addresses point into chain.data, so that buffer has to live as long as the
            // levels do.
            out.levels[out.count].address = const_cast<unsigned char*>(source);
            out.levels[out.count].len = static_cast<int>(levelSize);
            ++out.count;
        }
        // Advances by the stored size even when the level was decoded, since the next level
        // follows in the encoded data.
        offset += levelSize;
        // Halving stops at 1, so 8 x 2 goes on as 4 x 1, 2 x 1 and 1 x 1.
        width = std::max(width >> 1, 1);
        height = std::max(height >> 1, 1);
    }
    return out.count > 0;
}

} // namespace

// Copies the texture data first and walks the copy, so levels kept for the GPU can point straight
// into memory the image owns.
bool Image::initWithPVRv2Data(const unsigned char* data, ssize_t dataLen)
{
    constexpr ssize_t kHeaderSize = 52;
    if (dataLen < kHeaderSize || std::memcmp(data + 44, "PVR!", 4) != 0)
        return false;
    Configuration* configuration = Configuration::getInstance();
    m_hasPremultipliedAlpha = g_PVRHavePremultipliedAlpha;

    const uint32_t height = readLE32(data + 4);
    const uint32_t width = readLE32(data + 8);
    // Only the low byte of this field is the pixel format; the other bits must be masked off or
    // the lookup would miss.
    const uint32_t code = readLE32(data + 16) & 0xFF;
    const uint32_t declaredLength = readLE32(data + 20);
    if (width == 0 || height == 0 || !isImageSizeAllowed(width, height, "PVR image"))
        return false;
    // Without support for other sizes, each dimension must be one that mcNextPOT returns
    // unchanged.
    if (!configuration->supportsNPOT() &&
        (static_cast<uint32_t>(mcNextPOT(static_cast<int>(width))) != width ||
         static_cast<uint32_t>(mcNextPOT(static_cast<int>(height))) != height))
        return false;
    auto it = pvr2Formats().find(code);
    if (it == pvr2Formats().end())
        return false;
    const PixelFormat sourceFormat = it->second;
    const PixelFormat renderFormat = getDevicePixelFormat(sourceFormat);
    if (!hasTableRow(renderFormat))
        return false;
    if (sourceFormat == PixelFormat::BGRA8888 && !configuration->supportsBGRA8888())
        return false;

    // The levels run while the header's data length lasts; a file shorter than that is cut.
    if (declaredLength == 0 || declaredLength > static_cast<uint64_t>(dataLen - kHeaderSize)) {
        log("Image: PVR data length %u does not match the %zd bytes present", declaredLength, dataLen - kHeaderSize);
        return false;
    }
    const size_t length = declaredLength;
    auto* copy = static_cast<unsigned char*>(std::malloc(length));
    if (!copy)
        return false;
    std::memcpy(copy, data + kHeaderSize, length);

    Levels levels;
    PVRChain chain{copy, length, sourceFormat, renderFormat, static_cast<int>(width), static_cast<int>(height), -1};
    if (!walkPVRChain(chain, levels)) {
        std::free(copy);
        return false;
    }
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    m_renderFormat = renderFormat;
    std::copy(levels.levels, levels.levels + levels.count, m_mipmaps);
    m_numberOfMipmaps = levels.count;
    if (levels.unpacked) {
        // With every level decoded into its own buffer, the encoded copy has no further use.
        // m_data then refers to the first level only, and m_dataLen covers just that one.
        std::free(copy);
        m_unpack = true;
        m_data = m_mipmaps[0].address;
        m_dataLen = m_mipmaps[0].len;
        levels.unpacked = false; // the image owns them now
    } else {
        // The level addresses point into this copy, so it is kept whole and releaseLevels frees it
        // in one piece.
        m_data = copy;
        m_dataLen = static_cast<int64_t>(length);
    }
    return true;
}

// Differs from version 2 in that the header gives a level count and a 64-bit format code, and
// metadata of variable length may stand between the header and the pixels.
bool Image::initWithPVRv3Data(const unsigned char* data, ssize_t dataLen)
{
    constexpr ssize_t kHeaderSize = 52;
    if (dataLen < kHeaderSize || readLE32(data) != 0x03525650)
        return false;
    Configuration* configuration = Configuration::getInstance();

    const uint64_t code = readLE64(data + 8);
    auto it = pvr3Formats().find(code);
    if (it == pvr3Formats().end())
        return false;
    const PixelFormat sourceFormat = it->second;
    if (sourceFormat == PixelFormat::BGRA8888 && !configuration->supportsBGRA8888())
        return false;
    const PixelFormat renderFormat = getDevicePixelFormat(sourceFormat);
    if (!hasTableRow(renderFormat))
        return false;

    const uint32_t flags = readLE32(data + 4);
    const uint32_t height = readLE32(data + 24);
    const uint32_t width = readLE32(data + 28);
    const uint32_t mipmapCount = readLE32(data + 44);
    const uint32_t metadataLength = readLE32(data + 48);
    if (width == 0 || height == 0 || mipmapCount == 0 || !isImageSizeAllowed(width, height, "PVR image"))
        return false;
    // The first test of this method ensures dataLen is at least 52, so the difference is not
    // negative before it is compared as unsigned. Passing this check also keeps the length
    // computed below from wrapping.
    if (metadataLength > static_cast<uint64_t>(dataLen - kHeaderSize)) {
        log("Image: PVR metadata of %u bytes runs past the file", metadataLength);
        return false;
    }
    if (flags & 0x02)
        m_hasPremultipliedAlpha = true;

    const size_t offset = static_cast<size_t>(kHeaderSize) + metadataLength;
    const size_t length = static_cast<size_t>(dataLen) - offset;
    if (length == 0)
        return false;
    auto* copy = static_cast<unsigned char*>(std::malloc(length));
    if (!copy)
        return false;
    std::memcpy(copy, data + offset, length);

    Levels levels;
    // The level count is capped before it becomes an int. A huge count converted directly could
    // turn negative, which walkPVRChain takes as "until the data ends".
    PVRChain chain{copy,
                   length,
                   sourceFormat,
                   renderFormat,
                   static_cast<int>(width),
                   static_cast<int>(height),
                   static_cast<int>(std::min<uint32_t>(mipmapCount, MIPMAP_MAX))};
    if (!walkPVRChain(chain, levels)) {
        std::free(copy);
        return false;
    }
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    m_renderFormat = renderFormat;
    std::copy(levels.levels, levels.levels + levels.count, m_mipmaps);
    m_numberOfMipmaps = levels.count;
    // Same handover as in version 2: separate buffers per decoded level, or one shared copy.
    if (levels.unpacked) {
        std::free(copy);
        m_unpack = true;
        m_data = m_mipmaps[0].address;
        m_dataLen = m_mipmaps[0].len;
        // Without this, ~Levels would free the buffers m_mipmaps now points to.
        levels.unpacked = false;
    } else {
        m_data = copy;
        m_dataLen = static_cast<int64_t>(length);
    }
    return true;
}

// ---- PKM, DDS, KTX ---------------------------------------------------------------------------

bool Image::initWithETCData(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < ETC_PKM_HEADER_SIZE || !etc1_pkm_is_valid(data))
        return false;
    // These are the real sizes, not the padded ones, so the decoded image carries no padding
    // columns or rows.
    const uint32_t width = etc1_pkm_get_width(data);
    const uint32_t height = etc1_pkm_get_height(data);
    if (width == 0 || height == 0)
        return false;
    // No GPU path for PKM files here: they are always decoded.
    if (Configuration::getInstance()->supportsETC())
        return false;
    if (!isImageSizeAllowed(width, height, "ETC image"))
        return false;
    // Partial blocks are stored in full: 10 x 6 pixels need 3 x 2 blocks, 48 bytes, and decode to
    // 180 bytes of RGB888.
    const size_t blocks = static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4);
    if (blocks * 8 > static_cast<size_t>(dataLen - ETC_PKM_HEADER_SIZE)) {
        log("Image: ETC data holds %zd bytes, %zu needed", dataLen - ETC_PKM_HEADER_SIZE, blocks * 8);
        return false;
    }
    const size_t length = static_cast<size_t>(width) * height * 3;
    m_data = static_cast<unsigned char*>(std::malloc(length));
    if (!m_data)
        return false;
    // A stride of width * 3 packs the rows without gaps, matching the length allocated above. On
    // failure the buffer is released and the fields cleared, so the image does not keep
    // half-filled pixels.
    if (etc1_decode_image(data + ETC_PKM_HEADER_SIZE, m_data, width, height, 3, width * 3) != 0) {
        std::free(m_data);
        m_data = nullptr;
        m_dataLen = 0;
        return false;
    }
    m_dataLen = static_cast<int64_t>(length);
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    m_renderFormat = PixelFormat::RGB888;
    return true;
}

// Compressed 4x4-block levels (DDS, KTX) expanded into one RGBA8888 buffer, or kept for the GPU.
struct Image::BlockChain {
    const unsigned char* data;  // first level's blocks
    size_t length;              // bytes from `data` to the end of the file
    size_t blockSize;
    int width;
    int height;
    int levels;
    size_t levelGap;            // bytes between levels (KTX's size fields)
    bool keepsTrailingBytes;    // kept for the GPU: everything up to the end of the file
    std::function<void(const unsigned char* blocks, unsigned char* rgba, int width, int height)> decodeLevel;

    // Takes sizes that may have been halved down to 0 and counts them as 1, so even the smallest
    // level occupies one block. 5 x 5 pixels with 8-byte blocks need 2 x 2 x 8 = 32 bytes.
    size_t levelSize(int w, int h) const
    {
        return blockSize * static_cast<size_t>((std::max(w, 1) + 3) / 4) * static_cast<size_t>((std::max(h, 1) + 3) / 4);
    }

    // Counts the levels the loop keeps (it stops after a level below 2 x 2) and checks they are
    // all present. Returns the level count, or 0 when the data is cut.
    int measure(size_t& compressedTotal, size_t& rgbaTotal) const
    {
        // The totals size the one buffer that holds all levels. DXT1 at 8 x 8 with 3 levels gives
        // 32 + 8 + 8 = 48 compressed bytes and 256 + 64 + 16 = 336 bytes of RGBA.
        int w = width;
        int h = height;
        size_t offset = 0;
        compressedTotal = 0;
        rgbaTotal = 0;
        int count = 0;
        for (int i = 0; i < levels && i < MIPMAP_MAX; ++i) {
            const size_t size = levelSize(w, h);
            // The size field of the first level has been skipped by whoever set `data`, so the gap
            // counts only from the second level on.
            if (i > 0)
                offset += levelGap;
            // The gap may already have carried the offset past the end, so that is tested first;
            // otherwise length - offset would wrap to a huge number.
            if (offset > length || size > length - offset) {
                log("Image: compressed level %d needs %zu bytes past the end of the data", i, size);
                return 0;
            }
            offset += size;
            // Includes the gaps between levels but none after the last, so it is the exact span
            // from the first block to the last.
            compressedTotal = offset;
            rgbaTotal += static_cast<size_t>(std::max(w, 1)) * static_cast<size_t>(std::max(h, 1)) * 4;
            ++count;
            // Ends the chain whatever the header claims: 8 x 8 with 10 declared levels keeps 8, 4,
            // 2 and 1, four in all.
            if (w < 2 && h < 2)
                break;
            w >>= 1;
            h >>= 1;
        }
        return count;
    }
};

// Shared by DDS and KTX. All levels go into one allocation with m_mipmaps pointing into it, so
// m_unpack stays false and releaseLevels frees m_data alone.
bool Image::initWithBlockChain(const BlockChain& chain, bool keepCompressed, PixelFormat compressedFormat)
{
    size_t compressedTotal = 0;
    size_t rgbaTotal = 0;
    const int levels = chain.measure(compressedTotal, rgbaTotal);
    if (levels == 0)
        return false;

    m_width = chain.width;
    m_height = chain.height;
    // measure has shown that all levels lie within chain.length, so copying either amount stays
    // inside the input.
    const size_t length = !keepCompressed ? rgbaTotal : chain.keepsTrailingBytes ? chain.length : compressedTotal;
    // Decoded levels start transparent black: the decoders leave partial blocks unwritten.
    m_data = static_cast<unsigned char*>(keepCompressed ? std::malloc(length) : std::calloc(length, 1));
    if (!m_data)
        return false;
    m_dataLen = static_cast<int64_t>(length);
    if (keepCompressed)
        std::memcpy(m_data, chain.data, length);
    m_renderFormat = keepCompressed ? compressedFormat : PixelFormat::RGBA8888;

    int w = m_width;
    int h = m_height;
    size_t encodedOffset = 0;
    size_t decodedOffset = 0;
    // Halves the sizes and skips the gaps just as measure does. The two loops must stay in step,
    // or levels would be read or written outside the span that was checked.
    for (int i = 0; i < levels; ++i) {
        const size_t size = chain.levelSize(w, h);
        if (keepCompressed) {
            m_mipmaps[i].address = m_data + encodedOffset;
            m_mipmaps[i].len = static_cast<int>(size);
        } else {
            const size_t rgbaSize = static_cast<size_t>(std::max(w, 1)) * static_cast<size_t>(std::max(h, 1)) * 4;
            // Reads from the caller's data, not from m_data, which receives only decoded pixels in
            // this case.
            chain.decodeLevel(chain.data + encodedOffset, m_data + decodedOffset, w, h);
            m_mipmaps[i].address = m_data + decodedOffset;
            m_mipmaps[i].len = static_cast<int>(rgbaSize);
            decodedOffset += rgbaSize;
        }
        encodedOffset += size + chain.levelGap;
        w >>= 1;
        h >>= 1;
    }
    m_numberOfMipmaps = levels;
    // The blocks hold straight alpha. Decoded pixels are premultiplied like PNG and WebP ones;
    // blocks the GPU expands stay straight and say so.
    if (keepCompressed)
        m_hasPremultipliedAlpha = false;
    else
        premultiplyAlpha();
    return true;
}

bool Image::initWithS3TCData(const unsigned char* data, ssize_t dataLen)
{
    constexpr ssize_t kHeaderSize = 128;
    if (dataLen < kHeaderSize) {
        log("Image: DDS file of %zd bytes is shorter than its header", dataLen);
        return false;
    }
    const uint32_t height = readLE32(data + 12);
    const uint32_t width = readLE32(data + 16);
    // A count of 0 is taken as one level, so the main image is loaded even when the header
    // declares no mipmaps.
    const uint32_t mipmapCount = std::max<uint32_t>(readLE32(data + 28), 1);
    S3TCDecodeFlag flag;
    PixelFormat compressedFormat;
    // The four-character code picks both the software decoder's mode and the format reported if
    // the blocks are kept. The two have to match.
    if (std::memcmp(data + 84, "DXT1", 4) == 0) {
        flag = S3TCDecodeFlag::DXT1;
        compressedFormat = PixelFormat::S3TC_DXT1;
    } else if (std::memcmp(data + 84, "DXT3", 4) == 0) {
        flag = S3TCDecodeFlag::DXT3;
        compressedFormat = PixelFormat::S3TC_DXT3;
    } else if (std::memcmp(data + 84, "DXT5", 4) == 0) {
        flag = S3TCDecodeFlag::DXT5;
        compressedFormat = PixelFormat::S3TC_DXT5;
    } else {
        log("Image: DDS file is not DXT1, DXT3 or DXT5");
        return false;
    }
    if (width == 0 || height == 0 || !isImageSizeAllowed(width, height, "DDS image"))
        return false;

    // DXT1 blocks take 8 bytes; DXT3 and DXT5 add 8 bytes of alpha. DDS levels follow each other
    // directly, so the gap is 0.
    const BlockChain chain{data + kHeaderSize,
                           static_cast<size_t>(dataLen - kHeaderSize),
                           flag == S3TCDecodeFlag::DXT1 ? size_t{8} : size_t{16},
                           static_cast<int>(width),
                           static_cast<int>(height),
                           static_cast<int>(std::min<uint32_t>(mipmapCount, MIPMAP_MAX)),
                           0,
                           false,
                           [flag](const unsigned char* blocks, unsigned char* rgba, int w, int h) {
                               s3tc_decode(blocks, rgba, w, h, flag);
                           }};
    return initWithBlockChain(chain, Configuration::getInstance()->supportsS3TC(), compressedFormat);
}

bool Image::initWithATITCData(const unsigned char* data, ssize_t dataLen)
{
    constexpr ssize_t kHeaderSize = 64;
    if (dataLen < kHeaderSize) {
        log("Image: KTX file of %zd bytes is shorter than its header", dataLen);
        return false;
    }
    const uint32_t internalFormat = readLE32(data + 28);
    const uint32_t width = readLE32(data + 36);
    const uint32_t height = readLE32(data + 40);
    // A level count of 0 asks for one stored level.
    const uint32_t mipmapCount = std::max<uint32_t>(readLE32(data + 56), 1);
    const uint32_t keyValueLength = readLE32(data + 60);

    ATITCDecodeFlag flag;
    PixelFormat compressedFormat;
    size_t blockSize;
    // Only the three ATC formats are accepted. The two with alpha use 16-byte blocks, the plain
    // RGB one 8-byte blocks.
    switch (internalFormat) {
    case 0x8C92:
        flag = ATITCDecodeFlag::ATC_RGB;
        compressedFormat = PixelFormat::ATC_RGB;
        blockSize = 8;
        break;
    case 0x8C93:
        flag = ATITCDecodeFlag::ATC_EXPLICIT_ALPHA;
        compressedFormat = PixelFormat::ATC_EXPLICIT_ALPHA;
        blockSize = 16;
        break;
    case 0x87EE:
        flag = ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA;
        compressedFormat = PixelFormat::ATC_INTERPOLATED_ALPHA;
        blockSize = 16;
        break;
    default: log("Image: KTX internal format 0x%X is not ATC", internalFormat); return false;
    }
    if (width == 0 || height == 0 || !isImageSizeAllowed(width, height, "KTX image"))
        return false;
    // Header, key/value data, then each level after its 4-byte size.
    const uint64_t start = static_cast<uint64_t>(kHeaderSize) + keyValueLength + 4;
    if (start > static_cast<uint64_t>(dataLen)) {
        log("Image: KTX key/value data of %u bytes runs past the file", keyValueLength);
        return false;
    }

    // The gap of 4 steps over the size field before each later level. Those fields are not read;
    // sizes come from the dimensions, and measure checks them against the data.
    const BlockChain chain{data + start,
                           static_cast<size_t>(static_cast<uint64_t>(dataLen) - start),
                           blockSize,
                           static_cast<int>(width),
                           static_cast<int>(height),
                           static_cast<int>(std::min<uint32_t>(mipmapCount, MIPMAP_MAX)),
                           4,
                           true,
                           [flag](const unsigned char* blocks, unsigned char* rgba, int w, int h) {
                               atitc_decode(blocks, rgba, w, h, flag);
                           }};
    return initWithBlockChain(chain, Configuration::getInstance()->supportsATITC(), compressedFormat);
}

// ---- TGA -------------------------------------------------------------------------------------

bool Image::initWithTGAData(const unsigned char* data, ssize_t dataLen)
{
    // The reader's structure must go through tgaDestroy on every path from here on, which is why
    // failures only leave `ok` false instead of returning early.
    sImageTGA* tga = tgaLoadBuffer(data, static_cast<long>(dataLen));
    if (!tga)
        return false;
    // Other statuses also meet data that is no TGA at all (the reader is the last resort).
    if (tga->status == TGA_ERROR_READING_FILE)
        log("Image: TGA data of %zd bytes ends before the %u x %u image is complete", dataLen,
            static_cast<unsigned>(tga->width), static_cast<unsigned>(tga->height));
    bool ok = false;
    if (tga->status == TGA_OK && tga->width > 0 && tga->height > 0) {
        PixelFormat format = PixelFormat::NONE;
        // Types 2 and 10 are true-colour images, stored plain or run-length encoded, and type 3 is
        // greyscale. Any other type or depth leaves the format at NONE and the load fails.
        if (tga->type == 2 || tga->type == 10) {
            if (tga->pixelDepth == 32)
                format = PixelFormat::RGBA8888;
            else if (tga->pixelDepth == 24)
                format = PixelFormat::RGB888;
            else if (tga->pixelDepth == 16)
                format = PixelFormat::RGB5A1;
        } else if (tga->type == 3 && tga->pixelDepth == 8) {
            format = PixelFormat::I8;
        }
        if (format != PixelFormat::NONE) {
            const size_t rowBytes = static_cast<size_t>(tga->width) * (tga->pixelDepth / 8);
            unsigned char* pixels = tga->imageData;
            if (format == PixelFormat::RGB5A1) {
                // TGA keeps A1 R5 G5 B5 in a little-endian word; the texture wants R5 G5 B5 A1. The
                // attribute bit is alpha only when the descriptor says the pixels carry one.
                const size_t count = static_cast<size_t>(tga->width) * tga->height;
                auto* words = reinterpret_cast<uint16_t*>(pixels);
                for (size_t i = 0; i < count; ++i) {
                    // The word is assembled from its bytes before the same two bytes are
                    // overwritten, so the conversion can run in place.
                    const uint16_t v = static_cast<uint16_t>(pixels[2 * i] | (pixels[2 * i + 1] << 8));
                    // Opaque red with its attribute bit set, 0xFC00, becomes 0xF801. Without alpha
                    // bits in the descriptor the result's alpha is always 1, so such pixels do not
                    // turn transparent.
                    const uint16_t alpha = tga->alphaBits ? static_cast<uint16_t>(v >> 15) : 1;
                    words[i] = static_cast<uint16_t>(((v & 0x7FFF) << 1) | alpha);
                }
            }
            // The reader delivers the bottom row first; images hold the top row first.
            std::vector<unsigned char> row(rowBytes);
            // Swaps rows pairwise from the outside in. With 5 rows, 0 and 4 then 1 and 3 change
            // places, and the middle one stays.
            for (size_t y = 0; y < tga->height / 2u; ++y) {
                unsigned char* top = pixels + y * rowBytes;
                unsigned char* bottom = pixels + (tga->height - 1u - y) * rowBytes;
                std::memcpy(row.data(), top, rowBytes);
                std::memcpy(top, bottom, rowBytes);
                std::memcpy(bottom, row.data(), rowBytes);
            }
            // The pixel buffer changes owner here. Clearing imageData keeps tgaDestroy away from
            // it, and releaseLevels later gives it to std::free.
            m_data = pixels;
            tga->imageData = nullptr;
            m_dataLen = static_cast<int64_t>(rowBytes * tga->height);
            m_width = tga->width;
            m_height = tga->height;
            m_renderFormat = format;
            m_fileType = Format::TGA;
            m_hasPremultipliedAlpha = false;
            ok = true;
        }
    }
    tgaDestroy(tga);
    return ok;
}

// ---- Saving ----------------------------------------------------------------------------------

bool Image::saveToFile(const std::string& filename, bool isToRGB)
{
    // The test is on the current render format, so a compressed texture can be saved if it was
    // decoded to one of these two on loading, but not if its blocks were kept for the GPU.
    if (m_renderFormat != PixelFormat::RGB888 && m_renderFormat != PixelFormat::RGBA8888) {
        log("Image: only RGB888 and RGBA8888 images can be saved, not format %d", static_cast<int>(m_renderFormat));
        return false;
    }
    if (!m_data || m_width <= 0 || m_height <= 0)
        return false;
    // The lower-cased copy serves only to find the extension; the file is written under the name
    // as given. A name without ".png" in it is saved as JPG, where isToRGB plays no part.
    std::string lower = filename;
    std::transform(lower.begin(), lower.end(), lower.begin(), lowerCase);
    if (lower.find(".png") != std::string::npos)
        return saveImageToPNG(filename, isToRGB);
    return saveImageToJPG(filename);
}

} // namespace mica
