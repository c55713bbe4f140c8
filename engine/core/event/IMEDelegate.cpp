/*
 * Ties a delegate's lifetime to its registration with the shared dispatcher and forwards attach
 * and detach requests there, returning the dispatcher's answer.
 */
#include "core/event/IMEDelegate.h"

#include "core/event/IMEDispatcher.h"

namespace mica {

IMEDelegate::IMEDelegate() { IMEDispatcher::sharedDispatcher()->addDelegate(this); }

IMEDelegate::~IMEDelegate() { IMEDispatcher::sharedDispatcher()->removeDelegate(this); }

bool IMEDelegate::attachWithIME() { return IMEDispatcher::sharedDispatcher()->attachDelegateWithIME(this); }

bool IMEDelegate::detachWithIME() { return IMEDispatcher::sharedDispatcher()->detachDelegateWithIME(this); }

} // namespace mica
