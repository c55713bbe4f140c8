#pragma once

#include <string>

#include "sdk/ProgressOverlay.h"

/// Text toasts and a busy indicator over the game's view.
class YvTipMessage : public mica::sdk::ProgressOverlayDelegate {
public:
    static YvTipMessage* sharedInstance();

    /// A text toast that hides after `seconds`.
    void showTipWithLabel(const std::string& text, int seconds);
    /// Shows the busy indicator (one at a time).
    void showLoading();
    /// Hides the busy indicator after a second.
    void hideHUD();
    void hudWasHidden(mica::sdk::ProgressOverlay* overlay) override;

    mica::sdk::ProgressOverlay* getHUD() const { return m_hud; }

private:
    YvTipMessage() = default;
    mica::sdk::ProgressOverlay* m_hud{nullptr};
};
