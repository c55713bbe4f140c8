/*
 * Answers which orientations the game's view may take, reading the configuration's landscape flag
 * anew at each query, and passes a finished rotation's size on to the application.
 */
#include "linux/RootViewController.h"

#include "ConfigParser.h"
#include "platform/linux/Application.h"

namespace mica {

bool RootViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    if (ConfigParser::getInstance()->isLanscape())
        return orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;
    return orientation == InterfaceOrientation::Portrait || orientation == InterfaceOrientation::PortraitUpsideDown;
}

unsigned RootViewController::supportedInterfaceOrientations() const
{
    // Landscape gives both of its bits, 8 | 16 = 24; otherwise the mask is the single portrait
    // bit, 2.
    return ConfigParser::getInstance()->isLanscape() ? kOrientationMaskLandscape : kOrientationMaskPortrait;
}

bool RootViewController::shouldAutorotate() const { return ConfigParser::getInstance()->isLanscape(); }

void RootViewController::didRotateFromInterfaceOrientation(InterfaceOrientation, int width, int height)
{
    // Without an application object the new size is dropped.
    if (Application* app = Application::getInstance())
        app->applicationScreenSizeChanged(width, height);
}

} // namespace mica
