/*
 * Builds TMX map text and PNG files for tests, so that they need no stored assets. GIDs pass
 * through littleEndianGids, for the compressed encodings also deflateBytes, and then base64Encode;
 * dataElement wraps the result, layerElement wraps that, and mapElement makes a whole document of
 * the layers and tilesets. The XML steps join strings without escaping, so names must already be
 * valid XML, and a test can hand in a broken element just as it is.
 */
#pragma once

// Small TMX maps and tileset images made by the tests themselves.
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Types.h"
#include "core/image/Image.h"

namespace mica::test {

// Packs three bytes into 24 bits and writes them as four characters of 6 bits, highest first. The
// bytes 1, 0, 0 give the indices 0, 16, 0, 0 and so "AQAA"; a last single byte 0 gives "AA==".
inline std::string base64Encode(const std::vector<unsigned char>& bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    // One or two bytes may remain; '=' stands for the absent ones. After a multiple of three, or
    // no bytes at all, neither branch runs.
    if (i + 1 == bytes.size()) {
        const uint32_t n = bytes[i] << 16;
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8;
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// The shifts fix the byte order whatever the host's own is: 0x80000001 becomes 01 00 00 80.
inline std::vector<unsigned char> littleEndianGids(const std::vector<uint32_t>& gids)
{
    std::vector<unsigned char> bytes;
    for (uint32_t g : gids)
        bytes.insert(bytes.end(), {static_cast<unsigned char>(g), static_cast<unsigned char>(g >> 8),
                                   static_cast<unsigned char>(g >> 16), static_cast<unsigned char>(g >> 24)});
    return bytes;
}

/// zlib (windowBits 15) or gzip (windowBits 31) stream of the bytes.
inline std::vector<unsigned char> deflateBytes(const std::vector<unsigned char>& in, bool gzip)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
    // Z_FINISH in a single call needs room for the whole stream, so the buffer starts at zlib's
    // upper bound and is cut to total_out afterwards.
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(in.size())) + 32);
    stream.next_in = const_cast<unsigned char*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

enum class DataEncoding { Xml, Base64, Base64MultiLine, Zlib, Gzip, Csv };

/// A <data> element holding the GIDs in the encoding.
inline std::string dataElement(const std::vector<uint32_t>& gids, DataEncoding encoding)
{
    switch (encoding) {
    case DataEncoding::Xml: {
        std::string s = "<data>";
        for (uint32_t g : gids)
            s += "<tile gid=\"" + std::to_string(g) + "\"/>";
        return s + "</data>";
    }
    case DataEncoding::Base64:
        return "<data encoding=\"base64\">" + base64Encode(littleEndianGids(gids)) + "</data>";
    case DataEncoding::Base64MultiLine: {
        const std::string text = base64Encode(littleEndianGids(gids));
        std::string s = "<data encoding=\"base64\">\n";
        // Twelve characters are three whole base64 groups, so the breaks fall between groups
        // though inside a GID's bytes: 16 GIDs are 88 characters over eight lines.
        for (size_t i = 0; i < text.size(); i += 12)
            s += "    " + text.substr(i, 12) + "\n";
        return s + "  </data>";
    }
    case DataEncoding::Zlib:
        return "<data encoding=\"base64\" compression=\"zlib\">" + base64Encode(deflateBytes(littleEndianGids(gids), false))
               + "</data>";
    case DataEncoding::Gzip:
        return "<data encoding=\"base64\" compression=\"gzip\">" + base64Encode(deflateBytes(littleEndianGids(gids), true))
               + "</data>";
    // The GIDs are ignored: the tests that use this encoding expect the layer to be left out,
    // whatever it holds.
    case DataEncoding::Csv:
        return "<data encoding=\"csv\">1,2,3</data>";
    }
    return {};
}

// The extra attributes follow the height directly, so they must begin with a space. The size is
// written as given and need not match the number of GIDs in the data.
inline std::string layerElement(const std::string& name, int width, int height, const std::string& data,
                                const std::string& extraAttributes = "")
{
    return "<layer name=\"" + name + "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height)
           + "\"" + extraAttributes + ">" + data + "</layer>";
}

inline std::string mapElement(const std::string& orientation, int width, int height, int tileWidth, int tileHeight,
                              const std::string& body)
{
    return "<?xml version=\"1.0\"?><map version=\"1.0\" orientation=\"" + orientation + "\" width=\""
           + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" tilewidth=\"" + std::to_string(tileWidth)
           + "\" tileheight=\"" + std::to_string(tileHeight) + "\">" + body + "</map>";
}

inline std::string tilesetElement(int firstGid, int tileWidth, int tileHeight, const std::string& image,
                                  const std::string& extra = "")
{
    return "<tileset firstgid=\"" + std::to_string(firstGid) + "\" name=\"tiles\" tilewidth=\"" + std::to_string(tileWidth)
           + "\" tileheight=\"" + std::to_string(tileHeight) + "\"" + extra + "><image source=\"" + image + "\"/></tileset>";
}

/// Writes an RGBA PNG (rows top first).
inline bool writePng(const std::string& path, int width, int height, const std::function<Color4B(int x, int y)>& texel)
{
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Color4B c = texel(x, y);
            pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
        }
    }
    // The one reference from new is released whether or not the image could be filled and saved.
    auto* image = new Image();
    bool ok = image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8, false)
              && image->saveToFile(path, false);
    image->release();
    return ok;
}

} // namespace mica::test
