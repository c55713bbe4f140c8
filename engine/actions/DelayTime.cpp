/*
 * Lets a stretch of time pass: the inherited interval does the timing, update touches nothing, and
 * the reverse is another wait of equal length.
 */
#include "actions/DelayTime.h"

#include <new>

namespace mica {

DelayTime* DelayTime::create(float d)
{
    auto* ret = new (std::nothrow) DelayTime();
    if (ret && ret->initWithDuration(d)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

DelayTime* DelayTime::clone() const
{
    return create(m_duration);
}

DelayTime* DelayTime::reverse() const
{
    return create(m_duration);
}

void DelayTime::update(float /*time*/) {}

} // namespace mica
