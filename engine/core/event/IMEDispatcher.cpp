/*
 * Keeps the list of registered delegates and the one that is attached for text input. Attaching
 * needs prior registration and the consent of the delegates involved, asked through their
 * can-methods. Text and deletions go to the attached delegate alone, while keyboard notifications
 * walk the whole list.
 */
#include "core/event/IMEDispatcher.h"

#include <algorithm>
#include <vector>

namespace mica {

IMEDispatcher* IMEDispatcher::sharedDispatcher()
{
    // Never destroyed: a delegate the scripts keep may die after every static destructor ran.
    static auto* instance = new IMEDispatcher();
    return instance;
}

bool IMEDispatcher::contains(IMEDelegate* delegate) const
{
    return std::find(m_delegates.begin(), m_delegates.end(), delegate) != m_delegates.end();
}

void IMEDispatcher::addDelegate(IMEDelegate* delegate)
{
    // A second registration is ignored, so one delegate gets each notification once and one
    // removal is enough.
    if (!delegate || contains(delegate))
        return;
    m_delegates.push_front(delegate);
}

void IMEDispatcher::removeDelegate(IMEDelegate* delegate)
{
    if (!delegate || !contains(delegate))
        return;
    // The attachment is cleared without calling canDetachWithIME or didDetachWithIME, since
    // removal also runs from the IMEDelegate destructor, when the derived part is already gone.
    if (m_attached == delegate)
        m_attached = nullptr;
    m_delegates.remove(delegate);
}

bool IMEDispatcher::attachDelegateWithIME(IMEDelegate* delegate)
{
    if (!delegate || !contains(delegate))
        return false;
    if (IMEDelegate* current = m_attached) {
        // Both sides are asked before anything changes, so a refusal by either leaves the current
        // delegate attached.
        if (!current->canDetachWithIME() || !delegate->canAttachWithIME())
            return false;
        // Cleared before the callback, so getAttachedDelegate answers null while the old delegate
        // handles its detachment.
        m_attached = nullptr;
        current->didDetachWithIME();
        m_attached = delegate;
        delegate->didAttachWithIME();
        return true;
    }
    if (!delegate->canAttachWithIME())
        return false;
    m_attached = delegate;
    delegate->didAttachWithIME();
    return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate)
{
    // Only the attached delegate can detach, and its consent is asked last.
    if (!delegate || m_attached != delegate || !delegate->canDetachWithIME())
        return false;
    m_attached = nullptr;
    delegate->didDetachWithIME();
    return true;
}

void IMEDispatcher::dispatchInsertText(const char* text, std::size_t len)
{
    if (!text || len == 0 || !m_attached)
        return;
    m_attached->insertText(text, len);
}

void IMEDispatcher::dispatchDeleteBackward()
{
    if (m_attached)
        m_attached->deleteBackward();
}

template <typename Call> void IMEDispatcher::forEachDelegate(Call call)
{
    // A delegate may register or unregister others from its handler: walk a snapshot and skip
    // the ones that have gone meanwhile.
    const std::vector<IMEDelegate*> snapshot(m_delegates.begin(), m_delegates.end());
    for (IMEDelegate* delegate : snapshot)
        if (delegate && contains(delegate))
            call(delegate);
}

void IMEDispatcher::dispatchKeyboardWillShow(IMEKeyboardNotificationInfo& info)
{
    forEachDelegate([&info](IMEDelegate* d) { d->keyboardWillShow(info); });
}

void IMEDispatcher::dispatchKeyboardDidShow(IMEKeyboardNotificationInfo& info)
{
    forEachDelegate([&info](IMEDelegate* d) { d->keyboardDidShow(info); });
}

void IMEDispatcher::dispatchKeyboardWillHide(IMEKeyboardNotificationInfo& info)
{
    forEachDelegate([&info](IMEDelegate* d) { d->keyboardWillHide(info); });
}

void IMEDispatcher::dispatchKeyboardDidHide(IMEKeyboardNotificationInfo& info)
{
    forEachDelegate([&info](IMEDelegate* d) { d->keyboardDidHide(info); });
}

} // namespace mica
