#pragma once

#include <string>
#include <vector>

#include "platform/linux/HostView.h"

namespace mica {

class ApplicationLifecycle;

/**
 * @brief How the outside world reaches a running host: the Linux host's window feeds it, and tests
 * and tools drive it the same way. Every call goes to the view and the life-cycle target attached
 * with `attach` and answers false when none is attached. Main thread only, except `accelerometer`.
 *
 * - Touches: points in view coordinates (y down) with a stable id per finger; at most 10 per call
 *   reach the engine, scaled by the content scale factor.
 * - Text: `insertText` types committed UTF-8 text; `setMarkedText`/`unmarkText` compose through the
 *   input method; `deleteBackward` deletes; `editKey` moves the caret or deletes forward in the
 *   text field holding the keyboard; `paste` types clipboard text on one line. Text reaches the
 *   attached text delegate only.
 * - Keyboard: `showKeyboard`/`hideKeyboard` make the simulated keyboard appear or go, posting the
 *   will/did notifications with the view's keyboard frame.
 * - Accelerometer: a reading in g; it is delivered on the main thread at the configured interval
 *   while the accelerometer is enabled.
 * - Life cycle: resign/become active, background/foreground, terminate, memory warning, and
 *   callback URLs from other apps.
 */
class Injection {
public:
    static void attach(HostView* view, ApplicationLifecycle* lifecycle);
    static void detach();
    static HostView* view();

    static bool touchesBegan(const std::vector<HostView::TouchPoint>& touches);
    static bool touchesMoved(const std::vector<HostView::TouchPoint>& touches);
    static bool touchesEnded(const std::vector<HostView::TouchPoint>& touches);
    static bool touchesCancelled(const std::vector<HostView::TouchPoint>& touches);

    static bool insertText(const std::string& utf8);
    static bool setMarkedText(const std::string& utf8);
    static bool unmarkText();
    static bool deleteBackward();
    static bool editKey(HostTextField::Key key);
    static bool paste(const std::string& utf8);
    static bool showKeyboard();
    static bool hideKeyboard();

    static void accelerometer(double x, double y, double z, double timestamp);

    static bool resignActive();
    static bool becomeActive();
    static bool enterBackground();
    static bool enterForeground();
    static bool terminate();
    static bool memoryWarning();
    static bool openURL(const std::string& url);
};

} // namespace mica
