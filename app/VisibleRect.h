#pragma once

#include "core/math/Geometry.h"

/// Developer-runtime helper; only its static rectangle exists (zero).
class VisibleRect {
public:
    static mica::Rect s_visibleRect;
};
