#pragma once

#include <utility>
#include <vector>

#include "core/math/Vec2.h"
#include "editor-support/studio/timeline/Frame.h"
#include "editor-support/studio/timeline/Timeline.h"

namespace studio::test {

/// A timeline of position key frames, tweened, at the given frame indices: x as given, y 0.
inline timeline::Timeline* positionKeys(const std::vector<std::pair<unsigned int, float>>& keys)
{
    timeline::Timeline* line = timeline::Timeline::create();
    for (const auto& [index, x] : keys) {
        timeline::PositionFrame* frame = timeline::PositionFrame::create();
        frame->setFrameIndex(index);
        frame->setPosition(mica::Vec2(x, 0));
        line->addFrame(frame);
    }
    return line;
}

} // namespace studio::test
