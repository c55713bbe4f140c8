/*
 * Blends a node's colour per channel, either towards a fixed colour or by signed amounts. Both
 * actions read the colour at the start and compute each update from that reading, not from the
 * last colour set, so rounding does not add up over frames. Every result passes through one
 * clamping helper before it is written.
 */
#include "actions/TintTo.h"

#include <algorithm>
#include <new>

#include "core/math/SafeFloat.h"
#include "scene/Node.h"

namespace mica {

namespace {

// A channel past either end stays at that end instead of wrapping round to the other.
uint8_t channel(float value)
{
    // Converting an out-of-range float straight to uint8_t is undefined, so the value goes through
    // int and is clamped first. 300 gives 255 and -20 gives 0.
    return static_cast<uint8_t>(std::clamp(saturatedInt(value), 0, 255));
}

} // namespace

TintTo* TintTo::create(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    auto* ret = new (std::nothrow) TintTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, red, green, blue));
}

bool TintTo::initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    ActionInterval::initWithDuration(duration);
    m_to = Color3B(red, green, blue);
    return true;
}

TintTo* TintTo::clone() const
{
    return create(m_duration, m_to.r, m_to.g, m_to.b);
}

TintTo* TintTo::reverse() const
{
    return nullptr;
}

void TintTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target)
        m_from = target->getColor();
}

void TintTo::update(float time)
{
    if (!m_target)
        return;
    // The uint8_t channels are promoted to int before the subtraction, so a falling channel works:
    // from 200 to 100 the difference is -100, and half way gives 150.
    m_target->setColor(Color3B(channel(m_from.r + (m_to.r - m_from.r) * time),
                               channel(m_from.g + (m_to.g - m_from.g) * time),
                               channel(m_from.b + (m_to.b - m_from.b) * time)));
}

TintBy* TintBy::create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    auto* ret = new (std::nothrow) TintBy();
    return autoreleaseIfInit(ret,
                                            ret && ret->initWithDuration(duration, deltaRed, deltaGreen, deltaBlue));
}

bool TintBy::initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    ActionInterval::initWithDuration(duration);
    m_deltaR = deltaRed;
    m_deltaG = deltaGreen;
    m_deltaB = deltaBlue;
    return true;
}

TintBy* TintBy::clone() const
{
    return create(m_duration, m_deltaR, m_deltaG, m_deltaB);
}

TintBy* TintBy::reverse() const
{
    // Negation promotes to int, hence the casts back. The reverse restores the colour only if no
    // channel was clamped: 200 plus 100 stops at 255, and the reverse then ends at 155.
    return create(m_duration, static_cast<int16_t>(-m_deltaR), static_cast<int16_t>(-m_deltaG),
                  static_cast<int16_t>(-m_deltaB));
}

void TintBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (!target)
        return;
    const Color3B& color = target->getColor();
    // Kept as signed 16-bit values, unclamped sums being formed only in update.
    m_fromR = color.r;
    m_fromG = color.g;
    m_fromB = color.b;
}

void TintBy::update(float time)
{
    if (!m_target)
        return;
    // Progress outside 0 to 1, as an overshooting ease can give, is also caught by the clamp.
    m_target->setColor(Color3B(channel(m_fromR + m_deltaR * time), channel(m_fromG + m_deltaG * time),
                               channel(m_fromB + m_deltaB * time)));
}

} // namespace mica
