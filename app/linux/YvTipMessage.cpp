/*
 * Shows text toasts and a single busy indicator through ProgressOverlay. Toasts remove themselves
 * once hidden, while the busy overlay stays in m_hud until hudWasHidden removes it and clears the
 * pointer.
 */
#include "linux/YvTipMessage.h"

using mica::sdk::ProgressOverlay;

YvTipMessage* YvTipMessage::sharedInstance()
{
    static YvTipMessage* instance = new YvTipMessage();
    return instance;
}

void YvTipMessage::showTipWithLabel(const std::string& text, int seconds)
{
    ProgressOverlay* toast = ProgressOverlay::showOn(ProgressOverlay::Mode::Text, true);
    toast->setMode(ProgressOverlay::Mode::Text);
    toast->setLabelText(text);
    toast->setMargin(10.0f);
    toast->setRemoveFromSuperViewOnHide(true);
    toast->hide(true, seconds);
}

void YvTipMessage::showLoading()
{
    if (!m_hud)
        m_hud = ProgressOverlay::showOn(ProgressOverlay::Mode::Busy, true);
    m_hud->setDelegate(this);
}

void YvTipMessage::hideHUD()
{
    if (m_hud)
        m_hud->hide(true, 1.0);
}

void YvTipMessage::hudWasHidden(ProgressOverlay* overlay)
{
    if (overlay != m_hud || !m_hud)
        return;
    // This destroys the overlay, so the pointer is cleared at once and showLoading can make a new
    // one.
    m_hud->removeFromSuperview();
    m_hud = nullptr;
}
