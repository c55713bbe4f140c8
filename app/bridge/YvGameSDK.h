#pragma once

#include <map>
#include <string>

#include "core/base/Ref.h"

/// SDK event kinds, as the scripts see them ("SDK_EVENT_*").
enum YvSDKEventKind {
    SDK_EVENT_SDK_LOGIN_SUCCESS = 1,
    SDK_EVENT_SDK_LOGIN_FAILED = 2,
    SDK_EVENT_LOGIN_SUCCESS = 3,
    SDK_EVENT_LOGIN_FAILED = 4,
    SDK_EVENT_LOGOUT = 5,
    SDK_EVENT_EXIT = 6,
};

/// One SDK event handed to a script handler.
class YvSDKEvent : public mica::Ref {
public:
    static YvSDKEvent* create(const std::string& remain);
    const std::string& getRemain() const { return m_remain; }

private:
    std::string m_remain;
};

/**
 * @brief The publisher's services as the scripts reach them: one Lua handler per SDK event kind,
 * events delivered as the common script event "sdkEvent".
 */
class YvGameSDKInterface : public mica::Ref {
public:
    ~YvGameSDKInterface() override;

    virtual void login(const char* text);
    virtual void exit() = 0;
    /// Delivers the exit event to its handler.
    virtual void onExitEvent();
    virtual void viewMoreGames() {}
    virtual bool isMusicEnabled() { return false; }
    virtual std::string getUserId() { return {}; }

    /// Stores the handler for a kind (0 clears it); a handler it replaces is released.
    void registerScriptHandler(int kind, int handler);
    int getScriptHandler(int kind) const;
    /// Delivers one event to the kind's handler; without one, nothing happens.
    void notyfiyScriptEventByType(int kind, const std::string& text);
    /// The text of the last event delivered.
    const std::string& getRemain() const { return m_remain; }

protected:
    std::string m_remain;
    std::map<int, int> m_handlers;
};

/// The one SDK object of this platform: starts the advertising network; the publisher's other
/// services answer as "not available".
class YvGameSDK : public YvGameSDKInterface {
public:
    static YvGameSDK* sharedSDK();
    /// Test seam and "delete" from a script: the next sharedSDK() makes a new one.
    static void destroySharedSDK();

    ~YvGameSDK() override;

    /// Hands the advertising network its id and secret (settings "ads.app_id", "ads.app_secret")
    /// and starts it.
    void init();
    void login(const char* text) override;
    void exit() override {}
    void scoreReport(const char*, const char*) {}
    void showLeaderboard() {}
    void evaluate() {}

private:
    YvGameSDK() = default;
    static YvGameSDK* s_shared;
};

struct lua_State;
/// Registers "YvGameSDK" and the SDK_EVENT_* constants in the globals.
int register_yv_game_sdk(lua_State* L);
