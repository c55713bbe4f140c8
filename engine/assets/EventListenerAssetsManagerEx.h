/*
 * Declares a custom event listener that hands its callback typed update events instead of plain
 * EventCustom ones. Use create, which runs init; a listener without init has no manager and no
 * callback, and checkAvailable then returns false.
 */
#pragma once

#include <functional>
#include <string>

#include "core/event/EventListenerCustom.h"

namespace mica::extension {

class AssetsManagerEx;
class EventAssetsManagerEx;

/// Receives the events of one `AssetsManagerEx`; add it to the Director's event dispatcher.
class EventListenerAssetsManagerEx : public EventListenerCustom {
public:
    static const std::string LISTENER_ID;

    static EventListenerAssetsManagerEx* create(AssetsManagerEx* manager,
                                                const std::function<void(EventAssetsManagerEx*)>& callback);

    bool checkAvailable() override;
    EventListenerAssetsManagerEx* clone() override;

    bool init(const AssetsManagerEx* manager, const std::function<void(EventAssetsManagerEx*)>& callback);

private:
    std::function<void(EventAssetsManagerEx*)> m_onAssetsManagerExEvent;
    // Not owned; it supplies the address for the event name and the null test in checkAvailable.
    const AssetsManagerEx* m_AssetsManagerEx{nullptr};
};

} // namespace mica::extension
