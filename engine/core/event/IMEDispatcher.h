#pragma once

#include <cstddef>
#include <list>

#include "core/event/IMEDelegate.h"

namespace mica {

/**
 * @brief Routes text from the platform's input method to the one attached IMEDelegate, and the
 * keyboard's show and hide notifications to every registered delegate (most recently registered
 * first). Refusals are reported by the false answers of attach and detach; text that arrives while
 * no delegate is attached is dropped. Main thread only, apart from the creation of the instance.
 */
class IMEDispatcher {
public:
    static IMEDispatcher* sharedDispatcher();

    IMEDispatcher(const IMEDispatcher&) = delete;
    IMEDispatcher& operator=(const IMEDispatcher&) = delete;

    void addDelegate(IMEDelegate* delegate);
    void removeDelegate(IMEDelegate* delegate);
    bool attachDelegateWithIME(IMEDelegate* delegate);
    bool detachDelegateWithIME(IMEDelegate* delegate);

    void dispatchInsertText(const char* text, std::size_t len);
    void dispatchDeleteBackward();

    void dispatchKeyboardWillShow(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidShow(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardWillHide(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidHide(IMEKeyboardNotificationInfo& info);

    /// The delegate that currently receives text, or null.
    IMEDelegate* getAttachedDelegate() const { return m_attached; }

private:
    IMEDispatcher() = default;
    bool contains(IMEDelegate* delegate) const;
    template <typename Call> void forEachDelegate(Call call);

    std::list<IMEDelegate*> m_delegates;
    IMEDelegate* m_attached{nullptr};
};

} // namespace mica
