/*
 * Tests the messaging, advertising and overlay services through their static interfaces, each
 * recording what its callbacks deliver and what reaches the log. These services keep state between
 * calls, so the tests reset them around their work; otherwise a registration or an overlay from
 * one test would show up in the next. Calls are checked directly after they return, without
 * pumping frames, and the overlay tests move time by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/Clock.h"
#include "sdk/AdNetwork.h"
#include "sdk/MessagingService.h"
#include "sdk/ProgressOverlay.h"
#include "support/LogCapture.h"

namespace mica::sdk {
namespace {

// Joins the lines without a separator, as a captured line keeps its own newline. One search then
// covers the whole log, and an exact comparison also proves that nothing else was logged.
std::string joined(const test::LogCapture& log)
{
    std::string s;
    for (const auto& l : log.lines())
        s += l;
    return s;
}

// Copies what it is told, so the checks can run after handleOpenURL has returned; of a request it
// keeps just the type.
class RecordingDelegate : public MessagingDelegate {
public:
    void onReq(const MessagingRequest& r) override { requests.push_back(r.type); }
    void onResp(const MessagingResponse& r) override { responses.push_back(r); }
    std::vector<std::string> requests;
    std::vector<MessagingResponse> responses;
};

class MessagingServiceTest : public testing::Test {
protected:
    // Registration is static; NothingBeforeRegistration depends on no earlier test leaving an app
    // id behind.
    void TearDown() override { MessagingService::reset(); }
};

TEST_F(MessagingServiceTest, CallbackURLs)
{
    test::LogCapture log;
    ASSERT_TRUE(MessagingService::registerApp("wxabc123"));
    struct Case {
        const char* url;
        bool handled;
        int responses;
        int errCode;
        const char* errStr;
    };
    // The scheme must be the app id and stand at the very start of the URL. A missing errCode
    // counts as 0, the order of parameters is free and errStr is percent-decoded. A code with
    // trailing characters (1x) or beyond the range of a 32-bit int (99999999999) refuses the whole
    // URL, and the delegate hears nothing.
    const Case cases[] = {
        {"wxabc123://resp?errCode=0", true, 1, 0, ""},
        {"wxabc123://resp?errCode=-2", true, 1, -2, ""},
        {"wxabc123://resp?errStr=no%20network&errCode=-1", true, 1, -1, "no network"},
        {"wxabc123://resp", true, 1, 0, ""},
        {"wxabc123://resp?errCode=1x", false, 0, 0, ""},
        {"wxabc123://resp?errCode=99999999999", false, 0, 0, ""},
        {"wxother://resp?errCode=0", false, 0, 0, ""},
        {"https://evil.example/wxabc123://resp", false, 0, 0, ""},
        {"wxabc123://unknown", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // A fresh delegate for each case, so the response count starts at zero.
        RecordingDelegate d;
        EXPECT_EQ(MessagingService::handleOpenURL(c.url, &d), c.handled) << c.url;
        ASSERT_EQ(static_cast<int>(d.responses.size()), c.responses) << c.url;
        // Refused URLs leave the list empty, so element 0 may be read only when a response was
        // expected.
        if (c.responses) {
            EXPECT_EQ(d.responses[0].errCode, c.errCode) << c.url;
            EXPECT_EQ(d.responses[0].errStr, c.errStr) << c.url;
        }
    }
    RecordingDelegate d;
    EXPECT_TRUE(MessagingService::handleOpenURL("wxabc123://req?type=show", &d));
    EXPECT_EQ(d.requests, std::vector<std::string>{"show"});
    EXPECT_EQ(joined(log).find("wxabc123"), std::string::npos) << "the app id is never logged";
}

TEST_F(MessagingServiceTest, NothingBeforeRegistration)
{
    RecordingDelegate d;
    // With no app id the scheme to match would be empty, and this URL would fit it; it must be
    // refused all the same.
    EXPECT_FALSE(MessagingService::handleOpenURL("://resp", &d));
    EXPECT_FALSE(MessagingService::sendRequest(WebPageMessage{}));
    EXPECT_FALSE(MessagingService::registerApp(""));
    EXPECT_FALSE(MessagingService::isRegistered());
}

TEST_F(MessagingServiceTest, SendLogsOnlyTheLinkHost)
{
    test::LogCapture log;
    MessagingService::registerApp("wxabc123");
    WebPageMessage m{"title", "desc", "Icon-57.png", "http://promo.example/page?uid=42", 1};
    EXPECT_TRUE(MessagingService::sendRequest(m));
    ASSERT_FALSE(log.lines().empty());
    // The path and the query with its uid stay out of the log line.
    EXPECT_EQ(log.lines().back(), "MessagingService: send web page to scene 1, link http://promo.example\n");
}

TEST(AdNetworkTest, StartsOnlyWithIdAndSecretAndNeverLogsThem)
{
    test::LogCapture log;
    AdNetwork::reset();
    std::vector<bool> shown;
    AdNetwork::showSpotAd([&shown](bool ok) { shown.push_back(ok); });
    // Without id and secret this start has no effect, so it has to be called again once they are
    // set.
    AdNetwork::startWithFlag(false);
    EXPECT_FALSE(AdNetwork::isStarted());
    AdNetwork::setAppIdAndSecret("0123456789abcdef", "fedcba9876543210");
    AdNetwork::startWithFlag(false);
    EXPECT_TRUE(AdNetwork::isStarted());
    AdNetwork::showSpotAd([&shown](bool ok) { shown.push_back(ok); });
    // The request made before the start is answered with false straight away, not queued until the
    // start succeeds.
    EXPECT_EQ(shown, (std::vector<bool>{false, true}));
    EXPECT_EQ(joined(log).find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(joined(log).find("fedcba9876543210"), std::string::npos);
    AdNetwork::reset();
}

// Both start at every launch: a game that never shares nor shows an advertisement hears nothing.
TEST(UnusedServicesTest, StartingThemLogsNothingAndAnAdvertisementSaysWhyItFailed)
{
    test::LogCapture log;
    AdNetwork::reset();
    AdNetwork::startWithFlag(false);
    ASSERT_TRUE(MessagingService::registerApp("wxabc123"));
    EXPECT_TRUE(log.lines().empty()) << joined(log);

    // A null callback is accepted; the reason for the failure is then found in the log alone.
    AdNetwork::showSpotAd(nullptr);
    EXPECT_EQ(joined(log), "AdNetwork: spot advertisement requested, not started: app id or secret missing\n");
    MessagingService::reset();
    AdNetwork::reset();
}

// Counts the notifications and, on request, removes the overlay from inside the callback, while
// update() is still working on it.
class HideRecorder : public ProgressOverlayDelegate {
public:
    void hudWasHidden(ProgressOverlay* overlay) override
    {
        ++hidden;
        if (removeOnCall)
            overlay->removeFromSuperview();
    }
    int hidden{0};
    bool removeOnCall{false};
};

TEST(ProgressOverlayTest, ToastHidesAfterItsDelay)
{
    Clock::setManual(true);
    ProgressOverlay::reset();
    ProgressOverlay* toast = ProgressOverlay::showOn(ProgressOverlay::Mode::Text, true);
    toast->setLabelText("cancelled");
    toast->setRemoveFromSuperViewOnHide(true);
    toast->hide(true, 2.0);
    // 1.9 seconds is short of the 2.0 delay, so the toast stays; the next step brings the total to
    // 2.1 and it goes.
    Clock::advanceSeconds(1.9);
    ProgressOverlay::update();
    EXPECT_EQ(ProgressOverlay::visible().size(), 1u);
    Clock::advanceSeconds(0.2);
    ProgressOverlay::update();
    EXPECT_TRUE(ProgressOverlay::visible().empty());
}

TEST(ProgressOverlayTest, DelegateMayRemoveTheOverlayItIsToldAbout)
{
    Clock::setManual(true);
    ProgressOverlay::reset();
    HideRecorder recorder;
    recorder.removeOnCall = true;
    ProgressOverlay* busy = ProgressOverlay::showOn(ProgressOverlay::Mode::Busy, true);
    busy->setDelegate(&recorder);
    busy->setRemoveFromSuperViewOnHide(true);
    busy->hide(true, 1.0);
    // Exactly the delay: an overlay is due when the elapsed time equals it, not only once it is
    // exceeded.
    Clock::advanceSeconds(1.0);
    ProgressOverlay::update();
    EXPECT_EQ(recorder.hidden, 1);
    EXPECT_TRUE(ProgressOverlay::visible().empty());
    // A second update must neither touch the removed overlay nor report it again.
    ProgressOverlay::update();
    EXPECT_EQ(recorder.hidden, 1);
}

} // namespace
} // namespace mica::sdk
