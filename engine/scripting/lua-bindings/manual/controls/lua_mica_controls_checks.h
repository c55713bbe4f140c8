#pragma once

// Preconditions of the extension controls' generated bindings (the "ready=" and "check=" options
// of their binding table).

#include "controls/ControlColourPicker.h"
#include "controls/ControlHuePicker.h"
#include "controls/ControlPotentiometer.h"
#include "controls/ControlSaturationBrightnessPicker.h"
#include "controls/ControlSlider.h"
#include "controls/ControlStepper.h"
#include "controls/ControlSwitch.h"
#include "controls/ScrollView.h"

namespace mica::luab {

/// False for a control made by "new" whose initialiser has not run (or failed): its parts are
/// missing and the engine would reach through them.
inline bool controlReady(const extension::Control* control)
{
    using namespace mica::extension;
    if (const auto* slider = dynamic_cast<const ControlSlider*>(control))
        return slider->getBackgroundSprite() && slider->getProgressSprite() && slider->getThumbSprite();
    if (const auto* stepper = dynamic_cast<const ControlStepper*>(control))
        return stepper->getMinusSprite() && stepper->getPlusSprite() && stepper->getMinusLabel()
               && stepper->getPlusLabel();
    if (const auto* knob = dynamic_cast<const ControlPotentiometer*>(control))
        return knob->getProgressTimer() && knob->getThumbSprite();
    if (const auto* toggle = dynamic_cast<const ControlSwitch*>(control))
        return toggle->getSwitchSprite() != nullptr;
    if (const auto* colour = dynamic_cast<const ControlColourPicker*>(control))
        return colour->getBackground() && colour->getHuePicker() && colour->getcolourPicker();
    if (const auto* hue = dynamic_cast<const ControlHuePicker*>(control))
        return hue->getBackground() && hue->getSlider();
    if (const auto* square = dynamic_cast<const ControlSaturationBrightnessPicker*>(control))
        return square->getBackground() && square->getSlider();
    return true;
}

/// An initialiser runs once: again it would add a second set of parts.
template <class... Args>
bool controlNotReady(const extension::Control* control, const Args&...)
{
    return !controlReady(control);
}

/// False for a scroll or table view made by "new" and not initialised: it has no container.
inline bool scrollViewReady(const extension::ScrollView* view)
{
    return const_cast<extension::ScrollView*>(view)->getContainer() != nullptr;
}

/// A view initialises once: again it would leave its first container behind.
template <class... Args>
bool scrollViewNotReady(const extension::ScrollView* view, const Args&...)
{
    return !scrollViewReady(view);
}

/// The colour picker reads the hue (or the saturation and brightness) from the sender itself.
template <class Event>
bool isHuePicker(const extension::ControlColourPicker*, const Ref* sender, Event)
{
    return dynamic_cast<const extension::ControlHuePicker*>(sender) != nullptr;
}
template <class Event>
bool isSaturationBrightnessPicker(const extension::ControlColourPicker*, const Ref* sender, Event)
{
    return dynamic_cast<const extension::ControlSaturationBrightnessPicker*>(sender) != nullptr;
}

} // namespace mica::luab
