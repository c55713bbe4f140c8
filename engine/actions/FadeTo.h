#pragma once

#include <cstdint>

#include "actions/ActionInterval.h"

namespace mica {

/// Fades its target's opacity to a value; the start opacity is read at every start.
class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, uint8_t opacity);
    bool initWithDuration(float duration, uint8_t opacity);

    FadeTo* clone() const override;
    /// Null: an absolute fade has no opposite.
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    FadeTo() = default;

    uint8_t m_toOpacity{0};
    uint8_t m_fromOpacity{0};

    friend class FadeIn;
    friend class FadeOut;
};

/**
 * @brief Fades its target in to full opacity, or, when made as the reverse of a FadeOut, back to
 * the opacity that FadeOut last started from.
 *
 * The linked action is retained, so it stays valid however the two are released. Do not link
 * two actions to each other: they would keep each other alive.
 */
class FadeIn : public FadeTo {
public:
    static FadeIn* create(float d);
    ~FadeIn() override;

    /// Retains the new link and releases the old one; null clears it.
    void setReverseAction(FadeTo* ac);

    /// A plain FadeIn of the same duration, without the link.
    FadeIn* clone() const override;
    /// A FadeOut of the same duration linked to this FadeIn.
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    FadeIn() = default;

    FadeTo* m_reverseAction{nullptr};
};

/// Fades its target out to transparent; the counterpart of FadeIn.
class FadeOut : public FadeTo {
public:
    static FadeOut* create(float d);
    ~FadeOut() override;

    /// Retains the new link and releases the old one; null clears it.
    void setReverseAction(FadeTo* ac);

    /// A plain FadeOut of the same duration, without the link.
    FadeOut* clone() const override;
    /// A FadeIn of the same duration linked to this FadeOut.
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    FadeOut() = default;

    FadeTo* m_reverseAction{nullptr};
};

} // namespace mica
