/*
 * Turns UI key frames into engine actions that bring a node to the frame's value over a given
 * duration. Each concrete frame builds its basic action in getAction and passes it through
 * getEasingAction, which may wrap it in the curve picked by the easing code. The two-argument
 * getAction falls back on the one-argument form, except that a rotation frame turns relative to a
 * source rotation frame. Easing code and parameters must be set before getAction is called, since
 * actions already built do not follow later changes.
 */
#include "editor-support/studio/uiaction/ActionFrame.h"

#include "actions/ActionEase.h"
#include "actions/FadeTo.h"
#include "actions/MoveBy.h"
#include "actions/RotateBy.h"
#include "actions/RotateTo.h"
#include "actions/ScaleTo.h"
#include "actions/TintTo.h"
#include "core/base/Log.h"

namespace studio {

using namespace mica;

// A frame kind that does not override this yields null, which ActionNode skips both when it builds
// a track and when it poses a node.
Action* ActionFrame::getAction(float)
{
    log("Need a definition of <getAction> for ActionFrame");
    return nullptr;
}

Action* ActionFrame::getAction(float duration, ActionFrame*) { return getAction(duration); }

void ActionFrame::setEasingParameter(const std::vector<float>& parameter) { m_easingParameter = parameter; }

ActionInterval* ActionFrame::getEasingAction(ActionInterval* action)
{
    if (action == nullptr)
        return nullptr;
    // ActionNode passes the tweenType of a layout straight into this code, so renumbering a case
    // would change the curve of existing layouts. Code 0, the default of a new frame, has no case
    // and returns the action unwrapped.
    switch (m_easingType) {
    case -1: {
        // A Bezier needs its four control values; without them the frame stays linear.
        if (m_easingParameter.size() < 4)
            return action;
        EaseBezierAction* ease = EaseBezierAction::create(action);
        ease->setBezierParamer(m_easingParameter[0], m_easingParameter[1], m_easingParameter[2], m_easingParameter[3]);
        return ease;
    }
    case 1: return EaseSineIn::create(action);
    case 2: return EaseSineOut::create(action);
    case 3: return EaseSineInOut::create(action);
    case 4: return EaseQuadraticActionIn::create(action);
    case 5: return EaseQuadraticActionOut::create(action);
    case 6: return EaseQuadraticActionInOut::create(action);
    case 7: return EaseCubicActionIn::create(action);
    case 8: return EaseCubicActionOut::create(action);
    case 9: return EaseCubicActionInOut::create(action);
    case 10: return EaseQuarticActionIn::create(action);
    case 11: return EaseQuarticActionOut::create(action);
    case 12: return EaseQuarticActionInOut::create(action);
    case 13: return EaseQuinticActionIn::create(action);
    case 14: return EaseQuinticActionOut::create(action);
    case 15: return EaseQuinticActionInOut::create(action);
    case 16: return EaseExponentialIn::create(action);
    case 17: return EaseExponentialOut::create(action);
    case 18: return EaseExponentialInOut::create(action);
    case 19: return EaseCircleActionIn::create(action);
    case 20: return EaseCircleActionOut::create(action);
    case 21: return EaseCircleActionInOut::create(action);
    case 22: return EaseElasticIn::create(action);
    case 23: return EaseElasticOut::create(action);
    case 24: return EaseElasticInOut::create(action);
    case 25: return EaseBackIn::create(action);
    case 26: return EaseBackOut::create(action);
    case 27: return EaseBackInOut::create(action);
    case 28: return EaseBounceIn::create(action);
    case 29: return EaseBounceOut::create(action);
    case 30: return EaseBounceInOut::create(action);
    default: return action;
    }
}

Action* ActionMoveFrame::getAction(float duration) { return getEasingAction(MoveTo::create(duration, m_position)); }

Action* ActionScaleFrame::getAction(float duration)
{
    return getEasingAction(ScaleTo::create(duration, m_scaleX, m_scaleY));
}

Action* ActionRotationFrame::getAction(float duration) { return getEasingAction(RotateTo::create(duration, m_rotation)); }

Action* ActionRotationFrame::getAction(float duration, ActionFrame* srcFrame)
{
    // The cast gives null for a null source as well as for a frame of another kind; the result is
    // then a turn to the absolute rotation.
    auto* source = dynamic_cast<ActionRotationFrame*>(srcFrame);
    if (source == nullptr)
        return getAction(duration);
    // The signed difference keeps the authored direction and full turns: 350 to 10 turns by -340,
    // not by 20, and 0 to 720 turns by 720.
    return getEasingAction(RotateBy::create(duration, m_rotation - source->getRotation()));
}

Action* ActionFadeFrame::getAction(float duration)
{
    // The detour through int matters for values above 255: converting such a float straight to
    // uint8_t is undefined, while int to uint8_t wraps modulo 256, so 300 becomes 44.
    return getEasingAction(FadeTo::create(duration, static_cast<uint8_t>(static_cast<int>(m_opacity))));
}

Action* ActionTintFrame::getAction(float duration)
{
    return getEasingAction(TintTo::create(duration, m_color.r, m_color.g, m_color.b));
}

} // namespace studio
