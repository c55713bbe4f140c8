#pragma once

#include "actions/ActionInterval.h"

namespace builder {

namespace detail {

/**
 * @brief Turns one angle of the target to an absolute value, without taking the short way:
 * from 350 to 10 degrees the node turns back through 340 degrees. The kinds say which angle.
 */
class AbsoluteRotation : public mica::ActionInterval {
public:
    bool initWithDuration(float duration, float angle);

    void startWithTarget(mica::Node* target) override;
    void update(float time) override;

protected:
    AbsoluteRotation() = default;

    virtual float readAngle(mica::Node* node) const = 0;
    virtual void writeAngle(mica::Node* node, float angle) const = 0;

    float m_startAngle{0};
    float m_dstAngle{0};
    float m_diffAngle{0};
};

} // namespace detail

/// Turns the node's rotation to an absolute angle in degrees.
class MCBRotateTo : public detail::AbsoluteRotation {
public:
    static MCBRotateTo* create(float duration, float angle);
    MCBRotateTo* clone() const override;
    /// Null: an absolute turn has no opposite.
    MCBRotateTo* reverse() const override;

protected:
    MCBRotateTo() = default;
    float readAngle(mica::Node* node) const override;
    void writeAngle(mica::Node* node, float angle) const override;
};

/// Turns the node's X rotation skew to an absolute angle in degrees.
class MCBRotateXTo : public detail::AbsoluteRotation {
public:
    static MCBRotateXTo* create(float duration, float angle);
    MCBRotateXTo* clone() const override;
    /// Null: an absolute turn has no opposite.
    MCBRotateXTo* reverse() const override;

protected:
    MCBRotateXTo() = default;
    float readAngle(mica::Node* node) const override;
    void writeAngle(mica::Node* node, float angle) const override;
};

/// Turns the node's Y rotation skew to an absolute angle in degrees.
class MCBRotateYTo : public detail::AbsoluteRotation {
public:
    static MCBRotateYTo* create(float duration, float angle);
    MCBRotateYTo* clone() const override;
    /// Null: an absolute turn has no opposite.
    MCBRotateYTo* reverse() const override;

protected:
    MCBRotateYTo() = default;
    float readAngle(mica::Node* node) const override;
    void writeAngle(mica::Node* node, float angle) const override;
};

} // namespace builder
