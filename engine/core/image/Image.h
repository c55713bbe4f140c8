#pragma once

#include <cstdint>
#include <string>

#include "core/base/Ref.h"
#include "core/image/PixelFormat.h"

namespace mica {

/// Up to this many mipmap levels are kept.
constexpr int MIPMAP_MAX = 16;

/**
 * @brief Pixel data decoded from an image file, ready to become a Texture2D.
 *
 * Recognises PNG, JPEG, TIFF and WebP (through their libraries), PVR versions 2 and 3, PKM (ETC1),
 * DDS (S3TC), KTX (ATITC) and, for anything else, TGA; each may be wrapped in MCZ or gzip, and
 * files may carry the scrambled-image signature. Formats the GPU cannot take are decoded in
 * software. Every reader checks its header against the bytes present, and images larger than the
 * settings "image.max_side" (16384) and "image.max_pixels" (2^26) are refused before anything is
 * allocated.
 *
 * An image is filled once by an init function; after a failed init it must be discarded. Images
 * are made on the main thread and on the texture loader thread, one thread at a time each.
 */
class Image : public Ref {
public:
    enum class Format {
        JPG = 0,
        PNG = 1,
        TIFF = 2,
        WEBP = 3,
        PVR = 4,
        ETC = 5,
        S3TC = 6,
        ATITC = 7,
        TGA = 8,
        RAW_DATA = 9,
        UNKNOWN = 10,
    };

    Image();
    ~Image() override;

    /// Resolves the name through FileUtils, reads it, removes the scrambling and decodes it.
    bool initWithImageFile(const std::string& path);
    /// The same for a full path, without resolving it (the texture loader thread uses this).
    bool initWithImageFileThreadSafe(const std::string& fullpath);
    /// Decodes bytes the caller keeps; the image holds its own pixels.
    bool initWithImageData(const unsigned char* data, ssize_t dataLen);
    /// Copies width x height RGBA8888 pixels; false when a side is 0 or `dataLen` is shorter.
    bool initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height, int bitsPerComponent,
                         bool preMulti = false);

    /**
     * @brief Writes a PNG (when the lower-cased path contains ".png") or else a JPEG, replacing the
     * file atomically. `isToRGB` drops alpha. Only RGB888 and RGBA8888 images can be saved.
     * @return whether the file was written.
     */
    bool saveToFile(const std::string& filename, bool isToRGB = true);

    /// Whether PVR version 2 files hold premultiplied alpha (process-wide, false at start).
    static void setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

    /// The scrambled-image signature's 8 bytes.
    static bool isScrambled(const unsigned char* data, ssize_t dataLen);

    unsigned char* getData() const { return m_data; }
    ssize_t getDataLen() const { return static_cast<ssize_t>(m_dataLen); }
    Format getFileType() const { return m_fileType; }
    PixelFormat getRenderFormat() const { return m_renderFormat; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    int getNumberOfMipmaps() const { return m_numberOfMipmaps; }
    _MipmapInfo* getMipmaps() { return m_mipmaps; }
    bool hasPremultipliedAlpha() const { return m_hasPremultipliedAlpha; }
    const std::string& getFilePath() const { return m_filePath; }

    int getBitPerPixel() const;
    bool hasAlpha() const;
    bool isCompressed() const;

private:
    bool initWithUnscrambledData(unsigned char* data, ssize_t dataLen);
    bool decode(const unsigned char* data, ssize_t dataLen);
    Format detectFormat(const unsigned char* data, ssize_t dataLen) const;

    bool initWithPngData(const unsigned char* data, ssize_t dataLen);
    bool initWithJpgData(const unsigned char* data, ssize_t dataLen);
    bool initWithTiffData(const unsigned char* data, ssize_t dataLen);
    bool initWithWebpData(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRData(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv2Data(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv3Data(const unsigned char* data, ssize_t dataLen);
    bool initWithETCData(const unsigned char* data, ssize_t dataLen);
    bool initWithS3TCData(const unsigned char* data, ssize_t dataLen);
    bool initWithATITCData(const unsigned char* data, ssize_t dataLen);
    bool initWithTGAData(const unsigned char* data, ssize_t dataLen);
    struct BlockChain;
    bool initWithBlockChain(const BlockChain& chain, bool keepCompressed, PixelFormat compressedFormat);

    void premultiplyAlpha();
    void releaseLevels();

    bool saveImageToPNG(const std::string& filePath, bool isToRGB);
    bool saveImageToJPG(const std::string& filePath);

    unsigned char* m_data{nullptr};
    int64_t m_dataLen{0};
    int m_width{0};
    int m_height{0};
    bool m_unpack{false};
    Format m_fileType{Format::UNKNOWN};
    PixelFormat m_renderFormat{PixelFormat::NONE};
    _MipmapInfo m_mipmaps[MIPMAP_MAX];
    int m_numberOfMipmaps{0};
    bool m_hasPremultipliedAlpha{true};
    std::string m_filePath;
};

} // namespace mica
