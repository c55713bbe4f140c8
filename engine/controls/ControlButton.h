#pragma once

#include <map>
#include <string>

#include "controls/Control.h"

namespace mica {
class SpriteFrame;
}
namespace mica::ui {
class Scale9Sprite;
}

namespace mica::extension {

/**
 * @brief A push button: a title node over a nine-slice background, both held per control state
 * (falling back to the NORMAL entry), sized to the title plus margins or to a preferred size.
 *
 * Sends TOUCH_DOWN, the four drag events, TOUCH_UP_INSIDE / TOUCH_UP_OUTSIDE and TOUCH_CANCEL.
 */
class ControlButton : public Control {
public:
    /// An empty "Helvetica" 12 title over an empty background; null when initialisation fails.
    static ControlButton* create();
    /// Null when the label is not a label or either argument is null.
    static ControlButton* create(Node* label, ui::Scale9Sprite* backgroundSprite);
    static ControlButton* create(const std::string& title, const std::string& fontName, float fontSize);
    /// An empty "Arial" 30 title over the background; null when the background is null.
    static ControlButton* create(ui::Scale9Sprite* backgroundSprite);

    ~ControlButton() override;

    virtual std::string getTitleForState(State state) const;
    /// An empty title removes the state's own title, so that it falls back to NORMAL.
    virtual void setTitleForState(const std::string& title, State state);
    virtual Color3B getTitleColorForState(State state) const;
    virtual void setTitleColorForState(const Color3B& color, State state);
    virtual Node* getTitleLabelForState(State state) const;
    /// A null node is refused.
    virtual void setTitleLabelForState(Node* label, State state);
    virtual void setTitleTTFForState(const std::string& fontName, State state);
    virtual std::string getTitleTTFForState(State state) const;
    virtual void setTitleTTFSizeForState(float size, State state);
    virtual float getTitleTTFSizeForState(State state) const;
    /// A font file that cannot be loaded keeps the state's previous title node.
    virtual void setTitleBMFontForState(const std::string& fntFile, State state);
    virtual std::string getTitleBMFontForState(State state) const;
    virtual ui::Scale9Sprite* getBackgroundSpriteForState(State state) const;
    /// A null sprite is refused.
    virtual void setBackgroundSpriteForState(ui::Scale9Sprite* sprite, State state);
    virtual void setBackgroundSpriteFrameForState(SpriteFrame* spriteFrame, State state);
    virtual void setMargins(int marginH, int marginV);
    virtual bool initWithLabelAndBackgroundSprite(Node* label, ui::Scale9Sprite* backgroundSprite);
    virtual bool initWithBackgroundSprite(ui::Scale9Sprite* sprite);
    virtual bool initWithTitleAndFontNameAndFontSize(const std::string& title, const std::string& fontName,
                                                     float fontSize);
    virtual const Color3B& getCurrentTitleColor() const { return m_currentTitleColor; }
    virtual Node* getTitleLabel() const { return m_titleLabel; }
    virtual void setTitleLabel(Node* label);
    virtual ui::Scale9Sprite* getBackgroundSprite() const { return m_backgroundSprite; }
    virtual void setBackgroundSprite(ui::Scale9Sprite* sprite);
    virtual const Size& getPreferredSize() const { return m_preferredSize; }
    /// (0, 0) turns background adjusting back on; any other size turns it off.
    virtual void setPreferredSize(const Size& size);
    virtual bool getZoomOnTouchDown() const { return m_zoomOnTouchDown; }
    virtual void setZoomOnTouchDown(bool zoom) { m_zoomOnTouchDown = zoom; }
    virtual float getScaleRatio() const { return m_scaleRatio; }
    virtual void setScaleRatio(float ratio) { m_scaleRatio = ratio; }
    virtual const Vec2& getLabelAnchorPoint() const { return m_labelAnchorPoint; }
    virtual void setLabelAnchorPoint(const Vec2& point);
    virtual int getVerticalMargin() const { return m_marginV; }
    virtual int getHorizontalOrigin() const { return m_marginH; }

    void setOpacity(uint8_t opacity) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void setColor(const Color3B& color) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    bool init() override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void needsLayout() override;

    void setAdjustBackgroundImage(bool adjust);
    bool doesAdjustBackgroundImage() const { return m_doesAdjustBackgroundImage; }
    /// Whether a touch that began on the button is being followed.
    bool isPushed() const { return m_isPushed; }
    const std::string& getCurrentTitle() const { return m_currentTitle; }

    /// Tag of the zoom action run while highlighting.
    static constexpr int kZoomActionTag = static_cast<int>(0xCCCB0001);

protected:
    ControlButton() = default;

    bool m_isPushed{false};
    bool m_parentInited{false};
    bool m_doesAdjustBackgroundImage{false};
    std::string m_currentTitle;
    Color3B m_currentTitleColor{Color3B::WHITE};
    Node* m_titleLabel{nullptr};
    ui::Scale9Sprite* m_backgroundSprite{nullptr};
    Size m_preferredSize;
    bool m_zoomOnTouchDown{false};
    float m_scaleRatio{1.0f};
    Vec2 m_labelAnchorPoint;
    std::map<int, std::string> m_titleDispatchTable;
    std::map<int, Color3B> m_titleColorDispatchTable;
    std::map<int, Node*> m_titleLabelDispatchTable;
    std::map<int, ui::Scale9Sprite*> m_backgroundSpriteDispatchTable;
    int m_marginV{2};
    int m_marginH{8};
};

} // namespace mica::extension
