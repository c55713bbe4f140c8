/*
 * Passes touches, text, keys and life-cycle events on to one view and one life-cycle target, held
 * as plain pointers at file scope. Two helpers guard the pointers: a call made while its target is
 * null does nothing and answers false. True therefore says that a target was there, not that the
 * event had an effect; openURL alone also reports what the target answered. Accelerometer readings
 * bypass both pointers and go to the dispatcher singleton, attached or not.
 */
#include "platform/linux/Injection.h"

#include "platform/linux/AccelerometerDispatcher.h"
#include "platform/linux/ApplicationLifecycle.h"

namespace mica {
namespace {

// Both targets are borrowed: nothing here deletes them, so they must be detached before they are
// destroyed. No lock guards the pointers.
HostView* g_view = nullptr;
ApplicationLifecycle* g_lifecycle = nullptr;

// Runs the call before returning, which is why the lambdas below may capture their arguments by
// reference.
template <typename Call> bool withView(Call call)
{
    if (!g_view)
        return false;
    call(*g_view);
    return true;
}

template <typename Call> bool withLifecycle(Call call)
{
    if (!g_lifecycle)
        return false;
    call(*g_lifecycle);
    return true;
}

} // namespace

// Replaces both targets without notifying the earlier ones. Either may be null; then just the
// calls meant for that one answer false.
void Injection::attach(HostView* view, ApplicationLifecycle* lifecycle)
{
    g_view = view;
    g_lifecycle = lifecycle;
}

void Injection::detach()
{
    g_view = nullptr;
    g_lifecycle = nullptr;
}

// Null while no view is attached, so callers have to check it before use.
HostView* Injection::view() { return g_view; }

bool Injection::touchesBegan(const std::vector<HostView::TouchPoint>& t)
{
    return withView([&t](HostView& v) { v.touchesBegan(t); });
}

bool Injection::touchesMoved(const std::vector<HostView::TouchPoint>& t)
{
    return withView([&t](HostView& v) { v.touchesMoved(t); });
}

bool Injection::touchesEnded(const std::vector<HostView::TouchPoint>& t)
{
    return withView([&t](HostView& v) { v.touchesEnded(t); });
}

bool Injection::touchesCancelled(const std::vector<HostView::TouchPoint>& t)
{
    return withView([&t](HostView& v) { v.touchesCancelled(t); });
}

bool Injection::insertText(const std::string& utf8)
{
    return withView([&utf8](HostView& v) { v.insertText(utf8); });
}

bool Injection::setMarkedText(const std::string& utf8)
{
    return withView([&utf8](HostView& v) { v.setMarkedText(utf8); });
}

bool Injection::unmarkText() { return withView([](HostView& v) { v.unmarkText(); }); }

bool Injection::deleteBackward() { return withView([](HostView& v) { v.deleteBackward(); }); }

bool Injection::editKey(HostTextField::Key key)
{
    return withView([key](HostView& v) { v.editKey(key); });
}

bool Injection::paste(const std::string& utf8)
{
    return withView([&utf8](HostView& v) { v.paste(utf8); });
}

bool Injection::showKeyboard() { return withView([](HostView& v) { v.showKeyboard(); }); }

bool Injection::hideKeyboard() { return withView([](HostView& v) { v.hideKeyboard(); }); }

void Injection::accelerometer(double x, double y, double z, double timestamp)
{
    AccelerometerDispatcher::getInstance()->injectSample({x, y, z, timestamp});
}

bool Injection::resignActive()
{
    return withLifecycle([](ApplicationLifecycle& l) { l.applicationWillResignActive(); });
}

bool Injection::becomeActive()
{
    return withLifecycle([](ApplicationLifecycle& l) { l.applicationDidBecomeActive(); });
}

bool Injection::enterBackground()
{
    return withLifecycle([](ApplicationLifecycle& l) { l.applicationDidEnterBackground(); });
}

bool Injection::enterForeground()
{
    return withLifecycle([](ApplicationLifecycle& l) { l.applicationWillEnterForeground(); });
}

bool Injection::terminate()
{
    return withLifecycle([](ApplicationLifecycle& l) { l.applicationWillTerminate(); });
}

bool Injection::memoryWarning()
{
    return withLifecycle([](ApplicationLifecycle& l) { l.applicationDidReceiveMemoryWarning(); });
}

bool Injection::openURL(const std::string& url)
{
    // Stays false when no target is attached. A target that declines the URL gives attached true
    // and handled false, so the caller sees false in both cases.
    bool handled = false;
    const bool attached = withLifecycle([&](ApplicationLifecycle& l) { handled = l.handleOpenURL(url); });
    return attached && handled;
}

} // namespace mica
