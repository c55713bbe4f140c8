#include "core/base/Types.h"

namespace mica {

// Every constant below is constant-initialised, so other static initialisers may copy them
// whatever the order of the translation units.

const Color3B Color3B::WHITE(255, 255, 255);
const Color3B Color3B::YELLOW(255, 255, 0);
const Color3B Color3B::GREEN(0, 255, 0);
const Color3B Color3B::BLUE(0, 0, 255);
const Color3B Color3B::RED(255, 0, 0);
const Color3B Color3B::MAGENTA(255, 0, 255);
const Color3B Color3B::BLACK(0, 0, 0);
const Color3B Color3B::ORANGE(255, 127, 0);
const Color3B Color3B::GRAY(166, 166, 166);

const Color4B Color4B::WHITE(255, 255, 255, 255);
const Color4B Color4B::YELLOW(255, 255, 0, 255);
const Color4B Color4B::GREEN(0, 255, 0, 255);
const Color4B Color4B::BLUE(0, 0, 255, 255);
const Color4B Color4B::RED(255, 0, 0, 255);
const Color4B Color4B::MAGENTA(255, 0, 255, 255);
const Color4B Color4B::BLACK(0, 0, 0, 255);
const Color4B Color4B::ORANGE(255, 127, 0, 255);
const Color4B Color4B::GRAY(166, 166, 166, 255);

const Color4F Color4F::WHITE(1.0f, 1.0f, 1.0f, 1.0f);
const Color4F Color4F::YELLOW(1.0f, 1.0f, 0.0f, 1.0f);
const Color4F Color4F::GREEN(0.0f, 1.0f, 0.0f, 1.0f);
const Color4F Color4F::BLUE(0.0f, 0.0f, 1.0f, 1.0f);
const Color4F Color4F::RED(1.0f, 0.0f, 0.0f, 1.0f);
const Color4F Color4F::MAGENTA(1.0f, 0.0f, 1.0f, 1.0f);
const Color4F Color4F::BLACK(0.0f, 0.0f, 0.0f, 1.0f);
const Color4F Color4F::ORANGE(1.0f, 0.5f, 0.0f, 1.0f);
const Color4F Color4F::GRAY(0.65f, 0.65f, 0.65f, 1.0f);

// GL enumerants spelled out: this module does not depend on the GL headers.
const BlendFunc BlendFunc::DISABLE{1u, 0u};
const BlendFunc BlendFunc::ALPHA_PREMULTIPLIED{1u, 0x0303u};
const BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED{0x0302u, 0x0303u};
const BlendFunc BlendFunc::ADDITIVE{0x0302u, 1u};

const std::string STD_STRING_EMPTY;

Color3B::Color3B(const Color4B& color) : r(color.r), g(color.g), b(color.b) {}

namespace {

// Truncates toward zero. Channels outside 0 to 1 (scripts pass any number) wrap as the byte
// conversion of an int does instead of being undefined; NaN and huge values give 0.
uint8_t channelByte(float value)
{
    const float scaled = value * 255;
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f))
        return 0;
    return static_cast<uint8_t>(static_cast<int>(scaled));
}

} // namespace

Color4B::Color4B(const Color4F& color)
    : r(channelByte(color.r)), g(channelByte(color.g)), b(channelByte(color.b)), a(channelByte(color.a))
{
}

} // namespace mica
