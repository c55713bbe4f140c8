#pragma once

#include <string>

#include "core/base/Ref.h"

/**
 * @brief Sharing to the messaging service's timeline. Two class-wide handler slots: kind 1 is
 * success, every other kind the failure slot. Success reaches scripts as the custom event
 * "SHARE_SUCCESS".
 */
class WXShare : public mica::Ref {
public:
    /// Calls the kind's handler with "WXShare" and this object; nothing when the slot is empty.
    void notifyScriptEventByType(int kind);

    static int getScriptHandler(int kind);
    /// Stores the id in the kind's slot, releasing the id it replaces.
    static void registerScriptHandler(int kind, int handler);
    static void share2Friend(const std::string&) {}
    static void systemShare() {}
    static void share2WXTimeline(const std::string& text);
    static void share2WX(int) {}
    /// Dispatches "SHARE_SUCCESS".
    static void shareWXSuccess();

    static int mOnShareSuccessHandler;
    static int mOnShareFailedHandler;
};

/// Hands a share to the platform side (the application controller).
class WXShareBridge {
public:
    static void send2Timeline(const std::string& text);
};
