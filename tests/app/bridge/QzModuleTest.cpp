/*
 * Checks the game's own Lua classes from both sides: scripts run as text call into C++, and C++
 * calls raise events that land in Lua functions. The fixture registers the classes on the engine's
 * Lua state, and its teardown clears the handler slots and service fakes that are static and would
 * otherwise leak into the next test. Handlers travel as integer ids, with 0 meaning none, so
 * several tests compare ids and ask whether an id still names a function. What a handler receives
 * is recorded as text and taken out with takeCalls, which leaves the record empty for the next
 * step.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/MD5.h"
#include "bridge/StatUtil.h"
#include "bridge/WXShare.h"
#include "bridge/YvGameSDK.h"
#include "core/base/Settings.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerCustom.h"
#include "core/frame/Director.h"
#include "linux/AppController.h"
#include "lua_mica_qz_auto.hpp"
#include "scripting/LuaEngineSupport.h"
#include "sdk/AlertView.h"
#include "sdk/MessagingService.h"
#include "sdk/ProgressOverlay.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

/// The engine's Lua state with the game's classes registered as at launch.
class QzModuleTest : public test::LuaEngineTest {
protected:
    // The base runs first because both registrations work on its state L.
    void SetUp() override
    {
        test::LuaEngineTest::SetUp();
        // The registration call finds the globals table on top of the stack. The pop after it
        // removes that table again, so each test starts with a balanced stack.
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        register_all_vemba(L);
        lua_pop(L, 1);
        register_yv_game_sdk(L);
    }
    // The base goes last: the handler ids given up here belong to its Lua state, so they have to
    // be released while that state still exists.
    void TearDown() override
    {
        // Kinds 1 and 2 together reach both share slots, since every kind other than 1 lands in
        // the failure slot.
        WXShare::registerScriptHandler(1, 0);
        WXShare::registerScriptHandler(2, 0);
        YvGameSDK::destroySharedSDK();
        sdk::AlertView::reset();
        sdk::MessagingService::reset();
        sdk::ProgressOverlay::reset();
        test::LuaEngineTest::TearDown();
    }

    // Counts how often the event `name` is dispatched while `action` runs. The listener holds
    // `count` by reference, so it is removed before the function returns; a later dispatch would
    // write to a dead local.
    int customEvents(const std::string& name, const std::function<void()>& action)
    {
        int count = 0;
        auto* listener = EventListenerCustom::create(name, [&count](EventCustom*) { ++count; });
        EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
        // Without a view the Director's dispatcher is off.
        const bool enabled = dispatcher->isEnabled();
        dispatcher->setEnabled(true);
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
        action();
        dispatcher->removeEventListener(listener);
        // The earlier state is put back, not simply false, so the helper also suits a dispatcher
        // that was already on.
        dispatcher->setEnabled(enabled);
        return count;
    }
};

TEST_F(QzModuleTest, ModuleSurface)
{
    // select("#", ...) tells a call that returns nothing from one that returns nil, which a
    // comparison with nil could not. The collectgarbage call makes Lua collect the dropped object
    // at once, so its finalizer runs inside the test.
    run(R"(
        assert(qz.StatUtil and qz.YoumiAd and qz.WXShare and qz.YvSDKEvent, "the four classes")
        assert(qz.YvSDKEvent.new == nil, "YvSDKEvent has no constructor")
        assert(qz.StatUtil:getNetworkInfo() == "" and qz.StatUtil:getPhoneNum() == "")
        assert(qz.StatUtil:getCarrierOperatorId() == 0)
        assert(qz.YoumiAd:closeSpotAd() == false)
        assert(select("#", qz.YoumiAd:showBanner()) == 0)
        assert(qz.StatUtil:getOSVersion() ~= "" and qz.StatUtil:getDeviceModel() ~= "")
        local ad = qz.YoumiAd:new()
        assert(lbind.type(ad) == "qz.YoumiAd")
        ad = nil
        collectgarbage()
        assert(lbind.type(qz.StatUtil:new()) == "qz.StatUtil")
    )");
}

// Each digest is reached three ways: by the C++ helper, by the Lua binding and by the incremental
// hasher.
TEST_F(QzModuleTest, MD5MatchesRfc1321)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(StatUtil::getMD5(text), digest) << text;
        lua_getglobal(L, "qz");
        lua_getfield(L, -1, "StatUtil");
        lua_getfield(L, -1, "getMD5");
        // A colon call passes the class table as self. It lies just below the function, so index
        // -2 copies it, and with the text that makes the two arguments of the pcall.
        lua_pushvalue(L, -2);
        lua_pushstring(L, text);
        ASSERT_EQ(lua_pcall(L, 2, 1, 0), 0);
        EXPECT_STREQ(lua_tostring(L, -1), digest);
        lua_settop(L, 0);
        // Fed in pieces across block boundaries.
        MD5 pieces;
        EXPECT_EQ(pieces.hexdigest(), "") << "nothing before finalize";
        const std::string whole = text;
        // The 80-character text goes in as eleven pieces of 7 and one of 3, and the tenth piece,
        // bytes 63 to 69, straddles the 64-byte block edge. The empty text skips the loop, so
        // finalize runs without any update.
        for (std::size_t at = 0; at < whole.size(); at += 7)
            pieces.update(whole.data() + at, std::min<std::size_t>(7, whole.size() - at));
        EXPECT_EQ(pieces.finalize().md5(), digest);
        // Input after finalize must leave the digest as it was, and a second finalize must not pad
        // again.
        pieces.update("more", 4);
        EXPECT_EQ(pieces.finalize().hexdigest(), digest) << "final once";
    }
}

TEST_F(QzModuleTest, ArgumentErrors)
{
    // The count in the message leaves out self. This case compares the whole text, chunk name and
    // trailing newline and space included; the others look only for the telling part.
    EXPECT_EQ(errorOf("qz.StatUtil:getMD5()"),
              "[string \"qz.StatUtil:getMD5()\"]:1: StatUtil:getMD5 has wrong number of arguments: 0, was expecting 1\n ");
    // One argument is the right count, so the failure comes from the type check and has a
    // different message.
    EXPECT_NE(errorOf("qz.StatUtil:getMD5({})").find("invalid arguments in function 'lua_vemba_StatUtil_getMD5'"),
              std::string::npos);
    EXPECT_NE(errorOf("qz.WXShare:share2WXTimeline()").find("WXShare:share2WXTimeline has wrong number of arguments: 0, was expecting 1"),
              std::string::npos);
    EXPECT_NE(errorOf("qz.StatUtil:new(1)").find("StatUtil:StatUtil has wrong number of arguments: 1, was expecting 0 \n"),
              std::string::npos);

    // An event has no constructor in Lua, so a handler stores the one it is given in the global
    // `event` for the next check.
    YvGameSDK::sharedSDK()->registerScriptHandler(SDK_EVENT_LOGIN_SUCCESS, handler("function(name, e) event = e end"));
    YvGameSDK::sharedSDK()->notyfiyScriptEventByType(SDK_EVENT_LOGIN_SUCCESS, "ok");
    EXPECT_NE(errorOf("event:getRemain(1)").find("YvSDKEvent:getRemain has wrong number of arguments: 1, was expecting 0 \n"),
              std::string::npos);
    // The dot call lets the script choose self, here an object of another class.
    EXPECT_NE(errorOf("qz.YvSDKEvent.getRemain(qz.StatUtil:new())").find("invalid 'self'"), std::string::npos)
        << "a self that is not an event is not read";
}

TEST_F(QzModuleTest, SdkEventsReachTheirHandler)
{
    run(R"(
        sdk = YvGameSDK:sharedSDK()
        assert(rawequal(sdk, YvGameSDK:sharedSDK()), "one shared object")
        assert(SDK_EVENT_EXIT == 6 and SDK_EVENT_SDK_LOGIN_SUCCESS == 1)
        assert(sdk:isDevMode() == false and sdk:isMusicEnabled() == false and sdk:getUserId() == "")
        sdk:registerScriptHandler(SDK_EVENT_EXIT, function(name, event)
            calls[#calls + 1] = name .. " " .. lbind.type(event) .. " [" .. event:getRemain() .. "]"
        end)
    )");
    YvGameSDK::sharedSDK()->onExitEvent();
    // The brackets make the empty remaining text of an exit event visible in the record.
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"sdkEvent qz.YvSDKEvent []"});
    run("assert(sdk:getRemain() == '')");

    YvGameSDK::sharedSDK()->notyfiyScriptEventByType(SDK_EVENT_EXIT, "bye");
    run("assert(YvGameSDK:sharedSDK():getRemain() == 'bye')");
    YvGameSDK::sharedSDK()->notyfiyScriptEventByType(SDK_EVENT_LOGIN_SUCCESS, "abc");
    // The single call is the one for "bye"; the login event has no handler and adds none.
    EXPECT_TRUE(takeCalls().size() == 1);
    run("assert(sdk:getRemain() == 'bye', 'an event without a handler leaves the text')");

    // Rebinding releases the old id; 0 clears the kind.
    const int first = YvGameSDK::sharedSDK()->getScriptHandler(SDK_EVENT_EXIT);
    run("sdk:registerScriptHandler(6, function() end)");
    EXPECT_FALSE(idNamesFunction(first));
    // The id has to be read before the slot is cleared, or there would be nothing left to test for
    // release.
    const int second = YvGameSDK::sharedSDK()->getScriptHandler(SDK_EVENT_EXIT);
    YvGameSDK::sharedSDK()->registerScriptHandler(SDK_EVENT_EXIT, 0);
    EXPECT_FALSE(idNamesFunction(second));
    YvGameSDK::sharedSDK()->onExitEvent();
    EXPECT_TRUE(takeCalls().empty());

    // Self counts as argument 1, so the missing string is number 2. An explicit nil is accepted on
    // the next line, so absent and nil differ here.
    EXPECT_NE(errorOf("sdk:login()").find("error in function 'login'.\n     argument #2 is '[no object]'; 'string' expected."), std::string::npos);
    EXPECT_EQ(errorOf("sdk:login(nil) sdk:login('x') sdk:scoreReport('a', 1)"), "");
    EXPECT_NE(errorOf("sdk:evaluate(1)").find("error in function 'evaluate'."), std::string::npos);
    // Deleting the shared object: the old box is disarmed, the next sharedSDK is a new one.
    EXPECT_EQ(errorOf("sdk:delete()"), "");
    EXPECT_NE(errorOf("sdk:isDevMode()").find("isDevMode"), std::string::npos);
    // An empty text instead of 'bye' shows that this is a fresh object.
    run("assert(YvGameSDK:sharedSDK():getRemain() == '')");
}

// There are two slots: kind 1 is success and any other kind is failure. Kinds 5, 7 and 2 below
// therefore all meet in the same one.
TEST_F(QzModuleTest, ShareSlots)
{
    const int success = handler("recorder()");
    const int failure = handler("recorder()");
    run("qz.WXShare:registerScriptHandler(1, " + std::to_string(success) + ")");
    run("qz.WXShare:registerScriptHandler(5, " + std::to_string(failure) + ")");
    run("assert(qz.WXShare:getScriptHandler(1) == " + std::to_string(success) + ")");
    run("assert(qz.WXShare:getScriptHandler(7) == " + std::to_string(failure) + ", 'every other kind is the failure slot')");
    const int replacement = handler("recorder()");
    run("qz.WXShare:registerScriptHandler(2, " + std::to_string(replacement) + ")");
    EXPECT_FALSE(idNamesFunction(failure)) << "kind 2 replaced kind 5's id";
    EXPECT_TRUE(idNamesFunction(success));

    // The handler was registered through the class, yet a new instance finds it: the slots are
    // shared, not kept per object.
    run("qz.WXShare:new():notifyScriptEventByType(1)");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"WXShare qz.WXShare"});
    WXShare::registerScriptHandler(1, 0);
    run("qz.WXShare:new():notifyScriptEventByType(1)");
    EXPECT_TRUE(takeCalls().empty()) << "an empty slot calls nothing";

    // Slot 1 is empty by now, so the custom event is sent whether or not a script handler is set.
    EXPECT_EQ(customEvents("SHARE_SUCCESS", [this] { run("qz.WXShare:shareWXSuccess() qz.WXShare:shareWXSuccess()"); }), 2);
}

TEST_F(QzModuleTest, TimelineShareAndResponses)
{
    test::LogCapture log;
    // No messaging app on this machine: the player is told so.
    run("qz.WXShare:share2WXTimeline('come play')");
    ASSERT_EQ(sdk::AlertView::shown().size(), 1u);
    EXPECT_EQ(sdk::AlertView::shown()[0].title, "微信分享失败");
    EXPECT_EQ(sdk::AlertView::shown()[0].message, "请先安装微信！");
    EXPECT_EQ(sdk::AlertView::shown()[0].button, "确定");
    sdk::MessagingService::setAppInstalled(true);
    sdk::MessagingService::setApiSupported(false);
    AppController::send2Timeline("come play");
    // The first alert is still listed, so the newest is read from the back.
    EXPECT_EQ(sdk::AlertView::shown().back().message, "微信版本过低！");

    sdk::MessagingService::setApiSupported(true);
    sdk::MessagingService::registerApp("wxtest");
    Settings::getInstance()->set("share.page_url", "http://127.0.0.1/promo");
    AppController::send2Timeline("come play");
    Settings::getInstance()->unset("share.page_url");
    // A count of one also proves that the two refused attempts above sent nothing.
    ASSERT_EQ(sdk::MessagingService::sentMessages().size(), 1u);
    const sdk::WebPageMessage& sent = sdk::MessagingService::sentMessages()[0];
    EXPECT_EQ(sent.title, "come play");
    EXPECT_EQ(sent.description, "come play");
    EXPECT_EQ(sent.thumbnailFile, "Icon-57.png");
    EXPECT_EQ(sent.pageUrl, "http://127.0.0.1/promo");
    EXPECT_EQ(sent.scene, 1);

    // One response and its expected effects; a null alert or toast means that none may appear.
    struct Case {
        const char* name;
        sdk::MessagingResponse response;
        int events;
        const char* alert;
        const char* toast;
    };
    // Code 0 raises the event, -2 shows only a toast, and the other codes give an alert made of
    // the text and the code. With -3 and "no network" it reads "no network，错误码：-3"; an empty text
    // is replaced by "未知错误". A response that is not for a share does nothing, even with code -1.
    const Case cases[] = {
        {"success", {true, 0, ""}, 1, nullptr, nullptr},
        {"cancelled", {true, -2, ""}, 0, nullptr, "您已经取消了分享！"},
        {"failed without text", {true, -1, ""}, 0, "未知错误，错误码：-1", nullptr},
        {"failed with text", {true, -3, "no network"}, 0, "no network，错误码：-3", nullptr},
        {"not a share response", {false, -1, ""}, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the counts below belong to this response alone.
        sdk::AlertView::reset();
        sdk::ProgressOverlay::reset();
        EXPECT_EQ(customEvents("SHARE_SUCCESS", [&] { AppController::handleShareResponse(c.response); }), c.events)
            << c.name;
        EXPECT_EQ(sdk::AlertView::shown().size(), c.alert ? 1u : 0u) << c.name;
        // EXPECT_EQ does not stop the test, so the list is checked again before its first entry is
        // read.
        if (c.alert && !sdk::AlertView::shown().empty()) {
            EXPECT_EQ(sdk::AlertView::shown()[0].message, c.alert) << c.name;
        }
        const auto toasts = sdk::ProgressOverlay::visible();
        EXPECT_EQ(toasts.size(), c.toast ? 1u : 0u) << c.name;
        if (c.toast && !toasts.empty()) {
            EXPECT_EQ(toasts[0]->getLabelText(), c.toast) << c.name;
        }
    }
}

} // namespace
} // namespace mica
