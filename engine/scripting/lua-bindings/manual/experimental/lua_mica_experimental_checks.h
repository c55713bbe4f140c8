#pragma once

// Preconditions of the fast tile map's generated bindings (the "check=" and "make=" options of
// its binding table).

#include "effects/FastTMXLayer.h"
#include "effects/TMXXMLParser.h"

namespace mica::luab {

/// What "new" of a fast layer makes: an empty node, not yet made from a tileset. The engine keeps
/// the layer's constructor to itself, so the script's layer is a class of no behaviour of its own,
/// bound under the same Lua type.
struct ScriptFastTMXLayer final : experimental::TMXLayer {};

inline experimental::TMXLayer* makeFastTMXLayer()
{
    auto* layer = new ScriptFastTMXLayer();
    layer->init();
    return layer;
}

/// The layer's tile array and its quads hold the cells of the size it was made with: a new size
/// must keep that cell count (a larger one would be drawn past the array's end, a zero width
/// would divide by zero).
inline bool fastTmxLayerSizeKeepsCells(const experimental::TMXLayer* layer, const Size& size)
{
    return TMXLayerInfo::cellCount(size) == TMXLayerInfo::cellCount(layer->getLayerSize());
}

} // namespace mica::luab
