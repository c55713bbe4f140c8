#pragma once

#include <cstdint>
#include <string>

#include "core/math/Geometry.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

namespace mica {

struct Color4B;
struct Color4F;

/**
 * @brief An opaque colour of three bytes.
 */
struct Color3B {
    uint8_t r{0};
    uint8_t g{0};
    uint8_t b{0};

    constexpr Color3B() = default;
    constexpr Color3B(uint8_t red, uint8_t green, uint8_t blue) : r(red), g(green), b(blue) {}
    /// Drops the alpha.
    Color3B(const Color4B& color);

    bool operator==(const Color3B& right) const { return r == right.r && g == right.g && b == right.b; }
    bool operator!=(const Color3B& right) const { return !(*this == right); }

    static const Color3B WHITE;
    static const Color3B YELLOW;
    static const Color3B GREEN;
    static const Color3B BLUE;
    static const Color3B RED;
    static const Color3B MAGENTA;
    static const Color3B BLACK;
    static const Color3B ORANGE;
    static const Color3B GRAY;
};

/**
 * @brief A colour of four bytes (R, G, B, A), the form colours take in vertices.
 */
struct Color4B {
    uint8_t r{0};
    uint8_t g{0};
    uint8_t b{0};
    uint8_t a{0};

    constexpr Color4B() = default;
    constexpr Color4B(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : r(red), g(green), b(blue), a(alpha) {}
    /// Alpha 255.
    constexpr Color4B(const Color3B& color) : r(color.r), g(color.g), b(color.b), a(255) {}
    /// Each channel × 255, truncated toward zero (0.999 gives 254); channels are not clamped,
    /// so they must lie in 0 to 1.
    Color4B(const Color4F& color);

    bool operator==(const Color4B& right) const
    {
        return r == right.r && g == right.g && b == right.b && a == right.a;
    }
    bool operator!=(const Color4B& right) const { return !(*this == right); }

    static const Color4B WHITE;
    static const Color4B YELLOW;
    static const Color4B GREEN;
    static const Color4B BLUE;
    static const Color4B RED;
    static const Color4B MAGENTA;
    static const Color4B BLACK;
    static const Color4B ORANGE;
    static const Color4B GRAY;
};

/**
 * @brief A colour of four floats in 0 to 1, straight alpha.
 */
struct Color4F {
    float r{0.0f};
    float g{0.0f};
    float b{0.0f};
    float a{0.0f};

    constexpr Color4F() = default;
    constexpr Color4F(float red, float green, float blue, float alpha)
        : r(red), g(green), b(blue), a(alpha) {}
    /// Each channel ÷ 255, alpha 1.
    constexpr Color4F(const Color3B& color)
        : r(color.r / 255.0f), g(color.g / 255.0f), b(color.b / 255.0f), a(1.0f) {}

    bool operator==(const Color4F& right) const
    {
        return r == right.r && g == right.g && b == right.b && a == right.a;
    }
    bool operator!=(const Color4F& right) const { return !(*this == right); }

    static const Color4F WHITE;
    static const Color4F YELLOW;
    static const Color4F GREEN;
    static const Color4F BLUE;
    static const Color4F RED;
    static const Color4F MAGENTA;
    static const Color4F BLACK;
    static const Color4F ORANGE;
    static const Color4F GRAY;
};

/**
 * @brief A pair of OpenGL blend factors, source then destination.
 */
struct BlendFunc {
    uint32_t src{0};
    uint32_t dst{0};

    bool operator==(const BlendFunc& right) const { return src == right.src && dst == right.dst; }
    bool operator!=(const BlendFunc& right) const { return !(*this == right); }

    /// GL_ONE, GL_ZERO.
    static const BlendFunc DISABLE;
    /// GL_ONE, GL_ONE_MINUS_SRC_ALPHA.
    static const BlendFunc ALPHA_PREMULTIPLIED;
    /// GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA.
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;
    /// GL_SRC_ALPHA, GL_ONE.
    static const BlendFunc ADDITIVE;
};

/// Texture coordinates.
struct Tex2F {
    float u{0.0f};
    float v{0.0f};

    constexpr Tex2F() = default;
    constexpr Tex2F(float uu, float vv) : u(uu), v(vv) {}
};

/**
 * @brief One textured vertex as vertex buffers upload it: position (bytes 0–11), colour
 * (12–15), texture coordinates (16–23), no gaps.
 */
struct V3F_C4B_T2F {
    Vec3 vertices;
    Color4B colors;
    Tex2F texCoords;
};

/**
 * @brief Four textured vertices in the order top-left, bottom-left, top-right, bottom-right,
 * drawn as the triangles 0, 1, 2 and 3, 2, 1. A new quad is all zeros.
 */
struct V3F_C4B_T2F_Quad {
    V3F_C4B_T2F tl;
    V3F_C4B_T2F bl;
    V3F_C4B_T2F tr;
    V3F_C4B_T2F br;
};

/// Four corners of a tile in the order bottom-left, bottom-right, top-left, top-right.
struct Quad3 {
    Vec3 bl;
    Vec3 br;
    Vec3 tl;
    Vec3 tr;
};

static_assert(sizeof(V3F_C4B_T2F) == 24, "vertex layout is shared with the GPU");
static_assert(sizeof(V3F_C4B_T2F_Quad) == 96, "quad layout is shared with the GPU");

/// Horizontal text alignment.
enum class TextHAlignment { LEFT, CENTER, RIGHT };

/// Vertical text alignment.
enum class TextVAlignment { TOP, CENTER, BOTTOM };

/// Drop shadow of a system-font text.
struct FontShadow {
    bool shadowEnabled{false};
    Size shadowOffset;
    float shadowBlur{0.0f};
    float shadowOpacity{0.0f};
};

/// Outline of a system-font text.
struct FontStroke {
    bool strokeEnabled{false};
    Color3B strokeColor;
    float strokeSize{0.0f};
};

/**
 * @brief The description of a text drawn with a system font: name, size, alignment in its box,
 * box dimensions (zero: sized to the text), fill colour, shadow and stroke.
 */
struct FontDefinition {
    std::string fontName;
    int fontSize{0};
    TextHAlignment alignment{TextHAlignment::CENTER};
    TextVAlignment vertAlignment{TextVAlignment::TOP};
    Size dimensions;
    Color3B fontFillColor{255, 255, 255};
    FontShadow shadow;
    FontStroke stroke;
};

/// The empty string that text getters return when they have nothing.
extern const std::string STD_STRING_EMPTY;

} // namespace mica
