#pragma once

#include "actions/ActionInstant.h"

namespace mica {
class SpriteFrame;
}

namespace builder {

/**
 * @brief Gives its target sprite a frame, held retained.
 *
 * A null frame, or a target that is not a `mica::Sprite`, leaves everything as it was.
 */
class MCBSetSpriteFrame : public mica::ActionInstant {
public:
    static MCBSetSpriteFrame* create(mica::SpriteFrame* frame);
    ~MCBSetSpriteFrame() override;

    mica::SpriteFrame* getSpriteFrame() const { return m_frame; }

    MCBSetSpriteFrame* clone() const override;
    /// A clone: switching a frame reads the same both ways.
    MCBSetSpriteFrame* reverse() const override;
    void update(float time) override;

protected:
    MCBSetSpriteFrame() = default;

    mica::SpriteFrame* m_frame{nullptr};
};

} // namespace builder
