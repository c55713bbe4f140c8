/*
 * Makes inputs for effect tests and records what a particle system hands over for drawing. Raw
 * bytes travel as std::string, so compressed output can go straight into the base64 encoder, and
 * the image and plist writers leave real files behind. The helpers report trouble with EXPECT and
 * carry on, so a failed step marks the test but still returns a value. Engine objects made here
 * are either released before return or handed back autoreleased.
 */
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/image/Image.h"
#include "effects/ParticleSystem.h"
#include "renderer/Texture2D.h"

namespace mica::test {

// Takes three bytes at a time as four 6-bit digits and pads the rest with '='. For example "M"
// (0x4D) gives digits 19 and 16, so "TQ==".
inline std::string base64Encode(const std::string& bytes)
{
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Comparing i + 2 with the size, rather than i with size() - 2, keeps the unsigned arithmetic
    // from wrapping on strings shorter than two bytes. One or two bytes may be left for the
    // branches below.
    for (; i + 2 < bytes.size(); i += 3) {
        // The uint8_t casts matter where char is signed: a byte of 0x80 or more would otherwise
        // spread its sign over the higher bits.
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += alphabet[(n >> s) & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t n = uint8_t(bytes[i]) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

/// Deflates `bytes` with a gzip header (`gzip` true) or a zlib header.
inline std::string compress(const std::string& bytes, bool gzip)
{
    z_stream stream{};
    // 15 is the largest window; adding 16 makes zlib write a gzip wrapper in place of its own.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream, and its bound lets one Z_FINISH call take all the
    // input.
    std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // The buffer was sized for the worst case, so it is cut to the bytes really written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Gives an empty string when the file cannot be opened.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Writes a width x height RGBA PNG of one colour to `path` and returns its bytes.
inline std::string writePng(const std::filesystem::path& path, int width, int height, Color4B colour)
{
    std::filesystem::create_directories(path.parent_path());
    std::vector<unsigned char> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {colour.r, colour.g, colour.b, colour.a});
    auto* image = new Image();
    EXPECT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8, false));
    EXPECT_TRUE(image->saveToFile(path.string(), false));
    // Drops the reference that new gave; the pixels are on disk by now.
    image->release();
    return readFile(path);
}

/// An autoreleased texture of one colour, with or without premultiplied alpha.
inline Texture2D* makeTexture(int width, int height, bool premultiplied, Color4B colour = Color4B(255, 255, 255, 255))
{
    std::vector<unsigned char> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {colour.r, colour.g, colour.b, colour.a});
    auto* image = new Image();
    EXPECT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8,
                                       premultiplied));
    // The premultiplied flag is only passed on: the colour is not scaled by its alpha here, so the
    // caller gives bytes that already suit the flag.
    auto* texture = new Texture2D();
    EXPECT_TRUE(texture->initWithImage(image, Texture2D::PixelFormat::RGBA8888));
    image->release();
    texture->autorelease();
    return texture;
}

/// A property list file holding the dictionary's keys (reals, integers and strings).
struct PlistEntry {
    std::string key;
    std::string type; ///< "real", "integer", "string", "true", "false"
    // Ignored for "true" and "false", which are written as empty elements.
    std::string value;
};

// Entries are written in the order given, with text unescaped, so keys and values must already be
// valid XML text.
inline void writePlist(const std::filesystem::path& path, const std::vector<PlistEntry>& entries)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const PlistEntry& e : entries) {
        out << "<key>" << e.key << "</key>";
        if (e.type == "true" || e.type == "false")
            out << "<" << e.type << "/>\n";
        else
            out << "<" << e.type << ">" << e.value << "</" << e.type << ">\n";
    }
    out << "</dict>\n</plist>\n";
}

/// Records every particle handed to the drawing hook.
class RecordingParticleSystem : public ParticleSystem {
public:
    static RecordingParticleSystem* create(int total)
    {
        auto* system = new RecordingParticleSystem();
        EXPECT_TRUE(system->initWithTotalParticles(total));
        system->autorelease();
        return system;
    }
    void updateQuadWithParticle(sParticle* particle, const Vec2& newPosition) override
    {
        // The particle is stored by value, so later steps of the system do not change earlier
        // records. The list keeps growing until the test clears it.
        written.push_back({*particle, newPosition});
    }
    void postStep() override { ++postSteps; }
    void setYCoordFlipped(int flip) { m_yCoordFlipped = flip; }

    struct Written {
        sParticle particle;
        Vec2 position;
    };
    std::vector<Written> written;
    int postSteps{0};
};

} // namespace mica::test
