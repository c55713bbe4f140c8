#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mica::sdk {

class ProgressOverlay;

/// Told when an overlay has hidden.
class ProgressOverlayDelegate {
public:
    virtual ~ProgressOverlayDelegate() = default;
    virtual void hudWasHidden(ProgressOverlay* overlay) = 0;
};

/**
 * @brief Local stand-in for the progress-overlay view package: text toasts that hide after a
 * delay and a busy indicator, drawn nowhere but logged. Hiding happens in `update`, which the host
 * calls once per frame; the delegate is told then.
 */
class ProgressOverlay {
public:
    enum class Mode { Busy, Text };

    /// A new overlay over the view; the package keeps it until it has hidden and been removed.
    static ProgressOverlay* showOn(Mode mode, bool animated);
    /// Hides the overlays whose delay has passed (Clock time); call once per frame.
    static void update();
    /// The overlays currently shown.
    static std::vector<ProgressOverlay*> visible();
    /// Test seam: drops every overlay without telling delegates.
    static void reset();

    void setLabelText(const std::string& text) { m_label = text; }
    const std::string& getLabelText() const { return m_label; }
    void setMargin(float margin) { m_margin = margin; }
    void setMode(Mode mode) { m_mode = mode; }
    Mode getMode() const { return m_mode; }
    void setRemoveFromSuperViewOnHide(bool remove) { m_removeOnHide = remove; }
    void setDelegate(ProgressOverlayDelegate* delegate) { m_delegate = delegate; }
    /// Hides after the delay (seconds).
    void hide(bool animated, double afterSeconds);
    /// Removes it from the view at once (an overlay not removed on hide stays until then).
    void removeFromSuperview();
    bool isHidden() const { return m_hidden; }

private:
    Mode m_mode{Mode::Busy};
    std::string m_label;
    float m_margin{20.0f};
    bool m_removeOnHide{false};
    bool m_hidden{false};
    bool m_hideScheduled{false};
    double m_hideAt{0};
    ProgressOverlayDelegate* m_delegate{nullptr};
};

} // namespace mica::sdk
