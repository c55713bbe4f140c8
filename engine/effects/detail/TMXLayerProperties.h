#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/Types.h"
#include "core/base/Value.h"
#include "core/math/Vec2.h"
#include "effects/TMXXMLParser.h"

namespace mica::detail {

/// A property of a map or layer, or a null value.
inline Value tmxProperty(const ValueMap& properties, const std::string& name)
{
    auto it = properties.find(name);
    return it == properties.end() ? Value() : it->second;
}

/// What a layer's "mc_vertexz" and "mc_alpha_func" properties ask for: a depth per tile
/// ("automatic", drawn with an alpha test at `alphaTestValue`) or one depth for the layer.
struct TMXVertexZ {
    bool automatic{false};
    float alphaTestValue{0.0f};
    int value{0};
};

/// False when the layer has no "mc_vertexz".
inline bool tmxVertexZ(const ValueMap& properties, TMXVertexZ& out)
{
    const Value vertexz = tmxProperty(properties, "mc_vertexz");
    if (vertexz.getType() == Value::Type::NONE)
        return false;
    if (vertexz.asString() == "automatic") {
        out.automatic = true;
        const Value alphaFunc = tmxProperty(properties, "mc_alpha_func");
        out.alphaTestValue = alphaFunc.getType() == Value::Type::NONE ? 0.0f : alphaFunc.asFloat();
    } else {
        out.value = static_cast<int>(std::strtol(vertexz.asString().c_str(), nullptr, 10));
    }
    return true;
}

/// Whether a row or column number, cut to a whole number, is odd (negative ones never are).
inline bool tmxIsOddCut(float value)
{
    return std::fmod(std::trunc(value), 2.0f) == 1.0f;
}

/// The layer's offset in pixels (given in tiles); zero for the hexagonal orientation.
inline Vec2 tmxLayerOffset(int orientation, const Size& tileSize, const Vec2& offset)
{
    const float tw = tileSize.width, th = tileSize.height;
    switch (orientation) {
    case TMXOrientationOrtho:
        return Vec2(offset.x * tw, -offset.y * th);
    case TMXOrientationIso:
        return Vec2(tw / 2 * (offset.x - offset.y), th / 2 * (-offset.x - offset.y));
    case TMXOrientationStaggered: {
        const float shift = tmxIsOddCut(std::fabs(offset.y)) ? tw / 2 : 0;
        return Vec2(offset.x * tw + shift, offset.y * th * -0.5f);
    }
    default:
        return Vec2::ZERO;
    }
}

/// The bottom-left corner of the tile at `pos` in pixels, shared by both tile-layer families:
/// staggered maps shift odd rows right by half a tile, hexagonal maps odd columns down by half.
inline Vec2 tmxTilePosition(int orientation, const Size& tileSize, const Size& layerSize, const Vec2& pos)
{
    const float tw = tileSize.width, th = tileSize.height;
    switch (orientation) {
    case TMXOrientationOrtho:
        return Vec2(pos.x * tw, th * (layerSize.height - pos.y - 1));
    case TMXOrientationIso:
        return Vec2(tw / 2 * (layerSize.width + pos.x - pos.y - 1), th / 2 * ((layerSize.height * 2 - pos.x - pos.y) - 2));
    case TMXOrientationHex: {
        const float diffY = tmxIsOddCut(pos.x) ? -th / 2 : 0;
        return Vec2(pos.x * tw * 3 * 0.25f, (layerSize.height - pos.y - 1) * th + diffY);
    }
    case TMXOrientationStaggered: {
        const float diffX = tmxIsOddCut(pos.y) ? tw / 2 : 0;
        return Vec2(pos.x * tw + diffX, (layerSize.height - pos.y - 1) * th * 0.5f);
    }
    default:
        return Vec2::ZERO;
    }
}

/// The automatic depth of the tile at pos for the orthogonal and isometric orientations; 0 for others.
inline int tmxAutomaticVertexZ(int orientation, const Size& layerSize, const Vec2& pos)
{
    switch (orientation) {
    case TMXOrientationIso: {
        const float maxVal = static_cast<float>(static_cast<int>(layerSize.width + layerSize.height));
        return static_cast<int>(-(maxVal - (pos.x + pos.y)));
    }
    case TMXOrientationOrtho:
        return static_cast<int>(-(layerSize.height - pos.y));
    default:
        return 0;
    }
}

/// The index of the cell at position; false without tiles or outside the layer.
[[nodiscard]] inline bool tmxCellIndex(const uint32_t* tiles, int cellCount, const Size& layerSize, const Vec2& position,
                                       int* index)
{
    if (!tiles)
        return false;
    // Coordinates come from scripts: only whole cells inside the layer are addressed.
    if (!(position.x >= 0 && position.y >= 0 && position.x < layerSize.width && position.y < layerSize.height))
        return false;
    const int z = static_cast<int>(position.x) + static_cast<int>(position.y) * static_cast<int>(layerSize.width);
    if (z < 0 || z >= cellCount)
        return false;
    *index = z;
    return true;
}

inline std::string tmxLayerDescription(const char* kind, int tag, const Size& tileSize)
{
    char text[128];
    std::snprintf(text, sizeof text, "<%s | tag = %d, size = %d,%d>", kind, tag, static_cast<int>(tileSize.width),
                  static_cast<int>(tileSize.height));
    return text;
}

} // namespace mica::detail
