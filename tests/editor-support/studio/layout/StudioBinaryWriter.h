#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace studio::test {

/**
 * Writes older binary editor files: one class "Widget" whose object holds a string "name"
 * ("hello"), a boolean "flag" stored as 'P' with the text "0", a string "text" ("null"), an
 * array "items" of a number "1" and a string "x", and a number "width" ("12.5").
 * Body: object descriptors at 0, attributes at 12, nodes at 52, strings after the nodes (180).
 */
class StudioBinaryWriter {
public:
    static constexpr uint32_t kAttributeArea = 12;
    static constexpr uint32_t kNodeArea = 52;
    static constexpr uint32_t kStringArea = 180; // with the eight nodes above

    struct Node {
        int16_t object;
        int16_t attribute;
        uint8_t count;
        uint32_t value;
        uint32_t child;
    };

    StudioBinaryWriter()
    {
        const uint32_t empty = text("");
        const uint32_t widget = text("Widget");
        attributes = {{'S', text("name")}, {'P', text("flag")}, {'S', text("text")}, {'R', text("items")},
                      {'T', text("width")}};
        nodes = {
            {0, -1, 5, empty, 16},          // the root object; members from record 1
            {0, 0, 0, text("hello"), 0},
            {0, 1, 0, text("0"), 0},
            {0, 2, 0, text("null"), 0},
            {0, 3, 2, empty, 6 * 16},       // the array member; elements from record 6
            {0, 4, 0, text("12.5"), 0},
            {-1, 0, 6, text("1"), empty},   // plain elements: byte 4 is the type code
            {-1, 1, 5, text("x"), empty},
        };
        classNameOffset = widget;
    }

    uint32_t text(const std::string& s)
    {
        const auto at = static_cast<uint32_t>(strings.size());
        strings += s;
        strings.push_back('\0');
        return at;
    }

    uint32_t stringArea() const { return kNodeArea + static_cast<uint32_t>(nodes.size()) * 16; }

    std::vector<char> body() const
    {
        std::vector<char> out(stringArea(), 0);
        put32(out, 4, classNameOffset);
        put32(out, 8, 0);
        for (size_t i = 0; i < attributes.size(); ++i) {
            out[kAttributeArea + i * 8] = attributes[i].first;
            put32(out, kAttributeArea + i * 8 + 4, attributes[i].second);
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            const size_t at = kNodeArea + i * 16;
            std::memcpy(&out[at], &nodes[i].object, 2);
            std::memcpy(&out[at + 2], &nodes[i].attribute, 2);
            out[at + 4] = static_cast<char>(nodes[i].count);
            put32(out, at + 8, nodes[i].value);
            put32(out, at + 12, nodes[i].child);
        }
        out.insert(out.end(), strings.begin(), strings.end());
        return out;
    }

    /// The whole file; `compress` stores the body as a zlib stream.
    std::vector<char> file(bool compress) const
    {
        const std::vector<char> plain = body();
        std::vector<char> stored = plain;
        if (compress) {
            uLongf size = compressBound(plain.size());
            stored.resize(size);
            ::compress(reinterpret_cast<Bytef*>(stored.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                       plain.size());
            stored.resize(size);
        }
        std::vector<char> out(88, 0);
        put32(out, 64, static_cast<uint32_t>(plain.size()));
        put32(out, 68, compress ? static_cast<uint32_t>(stored.size()) : 0);
        put32(out, 76, kAttributeArea);
        put32(out, 80, kNodeArea);
        put32(out, 84, stringArea());
        out.insert(out.end(), stored.begin(), stored.end());
        return out;
    }

    static void put32(std::vector<char>& out, size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    }

    std::string strings;
    std::vector<std::pair<char, uint32_t>> attributes;
    std::vector<Node> nodes;
    uint32_t classNameOffset{0};
};

} // namespace studio::test
