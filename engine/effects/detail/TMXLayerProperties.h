#pragma once

#include <cstdlib>
#include <string>

#include "core/base/Value.h"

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

} // namespace mica::detail
