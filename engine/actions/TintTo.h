#pragma once

#include <cstdint>

#include "actions/ActionInterval.h"
#include "core/base/Types.h"

namespace mica {

/// Tints its target to a colour; the start colour is read at every start.
class TintTo : public ActionInterval {
public:
    static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);
    bool initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);

    TintTo* clone() const override;
    /// Null: an absolute tint has no opposite.
    TintTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    TintTo() = default;

    Color3B m_to;
    Color3B m_from;
};

/// Tints its target by signed channel deltas; each channel stays within 0 to 255.
class TintBy : public ActionInterval {
public:
    static TintBy* create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    bool initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);

    TintBy* clone() const override;
    /// A TintBy of the negated deltas.
    TintBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    TintBy() = default;

    int16_t m_deltaR{0};
    int16_t m_deltaG{0};
    int16_t m_deltaB{0};
    int16_t m_fromR{0};
    int16_t m_fromG{0};
    int16_t m_fromB{0};
};

} // namespace mica
