#pragma once

#include <cstddef>
#include <string>

#include "core/base/Types.h"
#include "core/math/Geometry.h"

namespace mica {

/// The on-screen keyboard's frames in design coordinates (origin bottom left) and its animation
/// duration in seconds. Delegates receive it by reference and may change it for later ones.
struct IMEKeyboardNotificationInfo {
    Rect begin;
    Rect end;
    float duration{0.0f};
};

/**
 * @brief Interface of objects that receive text input and keyboard notifications. A delegate
 * registers itself with the shared IMEDispatcher when constructed and unregisters when destroyed.
 * It can be attached to the input method only if it overrides canAttachWithIME to answer true.
 */
class IMEDelegate {
public:
    virtual ~IMEDelegate();

    virtual bool attachWithIME();
    virtual bool detachWithIME();

    virtual bool canAttachWithIME() { return false; }
    virtual void didAttachWithIME() {}
    virtual bool canDetachWithIME() { return false; }
    virtual void didDetachWithIME() {}
    virtual void insertText(const char* /*text*/, std::size_t /*len*/) {}
    virtual void deleteBackward() {}
    virtual const std::string& getContentText() { return STD_STRING_EMPTY; }

    virtual void keyboardWillShow(IMEKeyboardNotificationInfo& /*info*/) {}
    virtual void keyboardDidShow(IMEKeyboardNotificationInfo& /*info*/) {}
    virtual void keyboardWillHide(IMEKeyboardNotificationInfo& /*info*/) {}
    virtual void keyboardDidHide(IMEKeyboardNotificationInfo& /*info*/) {}

protected:
    IMEDelegate();
};

} // namespace mica
