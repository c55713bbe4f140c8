#pragma once

#include "actions/Action.h"
#include "core/math/Vec2.h"

namespace mica {

/**
 * @brief Base of actions that do their whole work in one update and are done at once.
 *
 * Starting one does nothing; the work happens in `update`, which `step` calls with 1 whatever
 * the delta. Duration stays 0. Without a target an instant action changes nothing.
 */
class ActionInstant : public FiniteTimeAction {
public:
    ActionInstant* clone() const override = 0;
    ActionInstant* reverse() const override = 0;
    bool isDone() const override;
    void step(float dt) override;
    void update(float time) override;

protected:
    ActionInstant() = default;
};

/// Makes its target visible.
class Show : public ActionInstant {
public:
    static Show* create();

    Show* clone() const override;
    /// A Hide.
    ActionInstant* reverse() const override;
    void update(float time) override;

protected:
    Show() = default;
};

/// Hides its target.
class Hide : public ActionInstant {
public:
    static Hide* create();

    Hide* clone() const override;
    /// A Show.
    ActionInstant* reverse() const override;
    void update(float time) override;

protected:
    Hide() = default;
};

/// Flips its target's visibility.
class ToggleVisibility : public ActionInstant {
public:
    static ToggleVisibility* create();

    ToggleVisibility* clone() const override;
    ToggleVisibility* reverse() const override;
    void update(float time) override;

protected:
    ToggleVisibility() = default;
};

/**
 * @brief Removes its target from its parent, with or without clean-up.
 *
 * Safe to run on the node itself: the action manager keeps the node and the action alive until
 * the step returns.
 */
class RemoveSelf : public ActionInstant {
public:
    static RemoveSelf* create(bool isNeedCleanUp = true);

    RemoveSelf* clone() const override;
    RemoveSelf* reverse() const override;
    void update(float time) override;

protected:
    RemoveSelf() = default;

    bool m_isNeedCleanUp{true};
};

/// Flips its target horizontally; targets that are not sprites are left alone.
class FlipX : public ActionInstant {
public:
    static FlipX* create(bool x);

    bool initWithFlipX(bool x);
    FlipX* clone() const override;
    /// A FlipX with the opposite flag.
    FlipX* reverse() const override;
    void update(float time) override;

protected:
    FlipX() = default;

    bool m_flipX{false};
};

/// Flips its target vertically; targets that are not sprites are left alone.
class FlipY : public ActionInstant {
public:
    static FlipY* create(bool y);

    bool initWithFlipY(bool y);
    FlipY* clone() const override;
    /// A FlipY with the opposite flag.
    FlipY* reverse() const override;
    void update(float time) override;

protected:
    FlipY() = default;

    bool m_flipY{false};
};

/// Puts its target at a position.
class Place : public ActionInstant {
public:
    static Place* create(const Vec2& position);

    Place* clone() const override;
    Place* reverse() const override;
    void update(float time) override;

protected:
    Place() = default;

    Vec2 m_position;
};

} // namespace mica
