/*
 * Feeds a config text to the shared ConfigParser, then checks that a new RootViewController's
 * rotation answers and orientation mask agree with the landscape flag.
 */
#include <gtest/gtest.h>

#include "ConfigParser.h"
#include "linux/RootViewController.h"

namespace mica {
namespace {

TEST(RootViewControllerTest, OrientationFollowsTheLandscapeFlag)
{
    struct Case {
        const char* json;
        bool landscape;
    };
    // Empty text carries no isLandscape, and landscape is the expected default; the second case
    // sets it to false and expects portrait.
    const Case cases[] = {{"", true}, {R"({"init_cfg":{"isLandscape":false}})", false}};
    for (const auto& c : cases) {
        // The parser is one shared instance, so each case purges it before parsing its own text.
        ConfigParser::purge();
        ConfigParser::getInstance()->parseConfig(c.json, "config.json");
        RootViewController controller;
        EXPECT_EQ(controller.shouldAutorotate(), c.landscape);
        EXPECT_EQ(controller.supportedInterfaceOrientations(),
                  c.landscape ? unsigned{kOrientationMaskLandscape} : unsigned{kOrientationMaskPortrait});
        EXPECT_EQ(controller.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft), c.landscape);
        EXPECT_EQ(controller.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeRight), c.landscape);
        EXPECT_EQ(controller.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait), !c.landscape);
        EXPECT_EQ(controller.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown),
                  !c.landscape);
        EXPECT_TRUE(controller.prefersStatusBarHidden());
    }
    // The last case's portrait setting must not reach later tests in the same process.
    ConfigParser::purge();
}

} // namespace
} // namespace mica
