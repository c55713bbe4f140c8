/*
 * Keeps the overlays in one owning list and hides them by polling: hide only records a deadline,
 * and update marks the due ones hidden, tells their delegates and drops those set to go on hide.
 * Pointers handed out by showOn are borrowed and dangle once the overlay leaves the list.
 */
#include "sdk/ProgressOverlay.h"

#include <algorithm>

#include "core/base/Clock.h"
#include "core/base/Log.h"

namespace mica::sdk {
namespace {

std::vector<std::unique_ptr<ProgressOverlay>>& overlays()
{
    static std::vector<std::unique_ptr<ProgressOverlay>> list;
    return list;
}

} // namespace

ProgressOverlay* ProgressOverlay::showOn(Mode mode, bool)
{
    overlays().push_back(std::make_unique<ProgressOverlay>());
    ProgressOverlay* overlay = overlays().back().get();
    overlay->m_mode = mode;
    log("ProgressOverlay: shown (%s)", mode == Mode::Busy ? "busy" : "text");
    return overlay;
}

void ProgressOverlay::hide(bool, double afterSeconds)
{
    m_hideScheduled = true;
    // A negative delay counts as zero, and a later call replaces the deadline.
    m_hideAt = Clock::seconds() + (afterSeconds > 0 ? afterSeconds : 0);
}

void ProgressOverlay::removeFromSuperview()
{
    auto& list = overlays();
    // The list owns this object, so erasing destroys it; no member may be touched afterwards.
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& o) { return o.get() == this; }),
               list.end());
}

void ProgressOverlay::update()
{
    const double now = Clock::seconds();
    // Delegates may remove overlays (or add new ones) while being told: collect first.
    std::vector<ProgressOverlay*> due;
    for (const auto& o : overlays())
        if (o->m_hideScheduled && !o->m_hidden && now >= o->m_hideAt)
            due.push_back(o.get());
    // Compares addresses without dereferencing o, which an earlier delegate may have destroyed.
    auto alive = [](ProgressOverlay* o) {
        const auto& list = overlays();
        return std::any_of(list.begin(), list.end(), [o](const auto& p) { return p.get() == o; });
    };
    for (ProgressOverlay* o : due) {
        if (!alive(o))
            continue;
        o->m_hidden = true;
        if (o->m_mode == Mode::Text)
            log("ProgressOverlay: toast '%s' hidden", o->m_label.c_str());
        ProgressOverlayDelegate* delegate = o->m_delegate;
        // Read before the callback, because the delegate may destroy o, as YvTipMessage does.
        const bool remove = o->m_removeOnHide;
        if (delegate)
            delegate->hudWasHidden(o);
        if (remove && alive(o))
            o->removeFromSuperview();
    }
}

std::vector<ProgressOverlay*> ProgressOverlay::visible()
{
    std::vector<ProgressOverlay*> out;
    for (const auto& o : overlays())
        if (!o->m_hidden)
            out.push_back(o.get());
    return out;
}

void ProgressOverlay::reset() { overlays().clear(); }

} // namespace mica::sdk
