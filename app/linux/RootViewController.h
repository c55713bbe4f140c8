#pragma once

#include "platform/linux/Screen.h"

namespace mica {

/// Orientation masks, as bits of the interface orientations.
enum InterfaceOrientationMask : unsigned {
    kOrientationMaskPortrait = 1u << 1,
    kOrientationMaskPortraitUpsideDown = 1u << 2,
    kOrientationMaskLandscapeRight = 1u << 3,
    kOrientationMaskLandscapeLeft = 1u << 4,
    kOrientationMaskLandscape = kOrientationMaskLandscapeLeft | kOrientationMaskLandscapeRight,
};

/**
 * @brief Holds the game's view and answers the orientation queries from the configuration's
 * landscape flag (the first query reads "config.json").
 */
class RootViewController {
public:
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const;
    unsigned supportedInterfaceOrientations() const;
    bool shouldAutorotate() const;
    bool prefersStatusBarHidden() const { return true; }
    /// Tells the application the view's new size after a rotation.
    void didRotateFromInterfaceOrientation(InterfaceOrientation from, int width, int height);
};

} // namespace mica
