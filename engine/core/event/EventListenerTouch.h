#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/event/EventListener.h"

namespace mica {

class Touch;

/**
 * @brief Receives touches one at a time. A touch reaches the moved, ended and cancelled
 * callbacks only after `onTouchBegan` answered true for it (the listener claims it); a claimed
 * touch of a swallowing listener reaches no later listener.
 */
class EventListenerTouchOneByOne : public EventListener {
public:
    static const std::string LISTENER_ID;

    using ccTouchBeganCallback = std::function<bool(Touch*, Event*)>;
    using ccTouchCallback = std::function<void(Touch*, Event*)>;

    static EventListenerTouchOneByOne* create();

    void setSwallowTouches(bool needSwallow) { m_needSwallow = needSwallow; }
    bool isSwallowTouches() const { return m_needSwallow; }

    bool checkAvailable() override;
    EventListenerTouchOneByOne* clone() override;

    ccTouchBeganCallback onTouchBegan;
    ccTouchCallback onTouchMoved;
    ccTouchCallback onTouchEnded;
    ccTouchCallback onTouchCancelled;

    /// Touches this listener claimed and has not yet seen end; not retained.
    const std::vector<Touch*>& getClaimedTouches() const { return m_claimedTouches; }
    /// Claims a live touch that began elsewhere, as though `onTouchBegan` had answered true for
    /// it: its moves and end come here from the next dispatch of it on.
    void claimTouch(Touch* touch);
    /// Drops a claim whose end this listener will not hear.
    void releaseTouch(const Touch* touch);

protected:
    bool init();

private:
    friend class EventDispatcher;

    std::vector<Touch*> m_claimedTouches;
    bool m_needSwallow{false};
};

/// Receives every touch of an event that no one-by-one listener swallowed, in one call.
class EventListenerTouchAllAtOnce : public EventListener {
public:
    static const std::string LISTENER_ID;

    using ccTouchesCallback = std::function<void(const std::vector<Touch*>&, Event*)>;

    static EventListenerTouchAllAtOnce* create();

    bool checkAvailable() override;
    EventListenerTouchAllAtOnce* clone() override;

    ccTouchesCallback onTouchesBegan;
    ccTouchesCallback onTouchesMoved;
    ccTouchesCallback onTouchesEnded;
    ccTouchesCallback onTouchesCancelled;

protected:
    bool init();
};

} // namespace mica
