#pragma once

#include <string>
#include <vector>

#include "core/base/Types.h"
#include "core/math/Mat4.h"
#include "renderer/CustomCommand.h"
#include "renderer/TrianglesQueue.h"
#include "scene/SpriteBatchNode.h"
#include "text/FontAtlas.h"
#include "text/LabelProtocol.h"
#include "text/TTFConfig.h"

namespace mica {

class EventListenerCustom;
class Sprite;
class Texture2D;

/**
 * @brief The text node: a TrueType font, a bitmap font or a character map drawn as letter quads
 * from a shared glyph atlas, or a system font drawn into one texture.
 *
 * The label is the batch node of atlas page 0 and adds one child batch node per further page.
 * Setters only mark the content dirty; the layout runs at the next visit, size query, line count
 * or letter lookup. Letters taken out with `getLetter` are sprites whose quads stay in their page.
 * Main thread only.
 */
class Label : public SpriteBatchNode, public LabelProtocol {
public:
    /// Size every distance-field atlas is made at, in pixels.
    static constexpr float DistanceFieldFontSize = 50.0f;

    enum class LabelType { TTF = 0, BMFONT = 1, CHARMAP = 2, STRING_TEXTURE = 3 };
    enum class LabelEffect { NORMAL = 0, OUTLINE = 1, SHADOW = 2, GLOW = 3 };

    struct LetterInfo {
        FontLetterDefinition def;
        /// Top-left corner of the letter's quad in the label, points.
        Vec2 position;
        Size contentSize;
        int atlasIndex{0};
    };

    /// An empty system-font label ("Helvetica", 12).
    static Label* create();
    /// Never null.
    static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                       const Size& dimensions = Size::ZERO,
                                       TextHAlignment hAlignment = TextHAlignment::LEFT,
                                       TextVAlignment vAlignment = TextVAlignment::TOP);
    /// Null when the font file does not exist or no atlas can be made from it.
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                const Size& dimensions = Size::ZERO,
                                TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const TTFConfig& ttfConfig, const std::string& text,
                                TextHAlignment alignment = TextHAlignment::LEFT, int maxLineWidth = 0);
    static Label* createWithBMFont(const std::string& bmfontFilePath, const std::string& text,
                                   const TextHAlignment& alignment = TextHAlignment::LEFT, int maxLineWidth = 0,
                                   const Vec2& imageOffset = Vec2::ZERO);
    static Label* createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(const std::string& plistFile);

    explicit Label(FontAtlas* atlas = nullptr, TextHAlignment hAlignment = TextHAlignment::LEFT,
                   TextVAlignment vAlignment = TextVAlignment::TOP, bool useDistanceField = false,
                   bool useA8Shader = false);
    ~Label() override;
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;

    // Fonts: a refused font resets the label and answers false.
    /// False (a log line, the label unchanged) for an outline past `maxOutlineSize()`.
    virtual bool setTTFConfig(const TTFConfig& ttfConfig);
    /**
     * @brief Takes a TrueType configuration now and its atlas when the label is first measured
     * or drawn, so that a name set before a size builds one atlas, not two.
     *
     * False (a log line, the label unchanged) only for an outline past `maxOutlineSize()`. A font
     * that cannot be loaded is found when the atlas is taken: one log line, and the label falls
     * back to the system font, keeping its text, colour and effects.
     */
    bool setTTFConfigDeferred(const TTFConfig& ttfConfig);
    virtual const TTFConfig& getTTFConfig() const { return m_fontConfig; }
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset = Vec2::ZERO);
    const std::string& getBMFontFilePath() const { return m_bmFontPath; }
    virtual bool setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(const std::string& plistFile);
    virtual void setSystemFontName(const std::string& systemFont);
    virtual const std::string& getSystemFontName() const { return m_systemFont; }
    virtual void setSystemFontSize(float fontSize);
    virtual float getSystemFontSize() const { return m_systemFontSize; }
    virtual void requestSystemFontRefresh() { m_systemFontDirty = true; }

    // Text
    /// Characters (UTF-16 units) one label's text may have (the setting "label.max_length"); a
    /// longer text is refused with a log line and the label keeps its text.
    static constexpr const char* kMaxLengthSetting = "label.max_length";
    static constexpr int kDefaultMaxLength = 100000;
    static int maxLength();
    void setString(const std::string& text) override;
    const std::string& getString() const override { return m_originalUTF8String; }
    int getStringLength() const { return static_cast<int>(m_currentUTF16String.length()); }
    int getStringNumLines();

    virtual void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return m_textColor; }

    // Effects
    virtual void enableShadow(const Color4B& shadowColor = Color4B(0, 0, 0, 255),
                              const Size& offset = Size(2.0f, -2.0f), int blurRadius = 0);
    /// An outline wider than `maxOutlineSize()` (the setting "label.max_outline_size", default
    /// 100) is refused with a log line, the label unchanged: the glyphs grow with its square.
    virtual void enableOutline(const Color4B& outlineColor, int outlineSize = -1);
    static constexpr const char* kMaxOutlineSizeSetting = "label.max_outline_size";
    static constexpr int kDefaultMaxOutlineSize = 100;
    static int maxOutlineSize();
    /// Distance-field TrueType labels only.
    virtual void enableGlow(const Color4B& glowColor);
    virtual void disableEffect();

    /// Lays the text out again (or redraws the system-font texture).
    virtual void updateContent();
    /**
     * @brief The letter at a UTF-16 index as a sprite of the label: moving, scaling or colouring
     * it changes its quad. The same sprite is returned until the text becomes shorter than the
     * index. Null for system-font labels, indices out of range and letters without a glyph.
     */
    virtual Sprite* getLetter(int letterIndex);

    virtual void setFontDefinition(const FontDefinition& textDefinition);
    const FontDefinition& getFontDefinition() const { return m_fontDefinition; }
    virtual void setFontAtlas(FontAtlas* atlas, bool distanceFont = false, bool useA8Shader = false);
    /// Takes a deferred configuration's atlas first.
    FontAtlas* getFontAtlas() const;
    /// The letter layout of a font-atlas label (see LabelTextFormatter).
    virtual void alignText();
    virtual void updateShaderProgram();

    // Layout
    void setAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, m_vAlignment); }
    void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    TextHAlignment getTextAlignment() const { return m_hAlignment; }
    void setHorizontalAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, m_vAlignment); }
    TextHAlignment getHorizontalAlignment() const { return m_hAlignment; }
    void setVerticalAlignment(TextVAlignment vAlignment) { setAlignment(m_hAlignment, vAlignment); }
    TextVAlignment getVerticalAlignment() const { return m_vAlignment; }

    void setLineBreakWithoutSpace(bool breakWithoutSpace);
    /// 0 = no wrapping; ignored while a label width is set.
    void setMaxLineWidth(unsigned int maxLineWidth);
    unsigned int getMaxLineWidth() const { return m_maxLineWidth; }
    void setWidth(unsigned int width) { setDimensions(width, m_labelHeight); }
    unsigned int getWidth() const { return m_labelWidth; }
    void setHeight(unsigned int height) { setDimensions(m_labelWidth, height); }
    unsigned int getHeight() const { return m_labelHeight; }
    void setDimensions(unsigned int width, unsigned int height);
    const Size& getDimensions() const { return m_labelDimensions; }
    void setLineHeight(float height);
    /// 0 while the label shows a system-font texture.
    float getLineHeight() const;
    void setAdditionalKerning(float space);
    float getAdditionalKerning() const { return m_additionalKerning; }
    void setClipMarginEnabled(bool clipEnabled) { m_clipEnabled = clipEnabled; }
    bool isClipMarginEnabled() const { return m_clipEnabled; }

    LabelType getLabelType() const { return m_currentLabelType; }
    LabelEffect getLabelEffectType() const { return m_currLabelEffect; }
    bool isShadowEnabled() const { return m_shadowEnabled; }
    /// Shadow offset in pixels.
    const Size& getShadowOffset() const { return m_shadowOffset; }
    const Color4B& getEffectColor() const { return m_effectColor; }
    float getFontScale() const { return m_fontScale; }
    /// The child sprite showing a system-font text, or null.
    Sprite* getTextSprite() const { return m_textSprite; }

    std::string getDescription() const override;
    void setScaleX(float scaleX) override;
    float getScaleX() const override;
    void setScaleY(float scaleY) override;
    float getScaleY() const override;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    float getScale() const override { return getScaleX(); }
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    // The readers of the placement measure a changed text first, and let the owner that places
    // the label (see `setPlacedBy`) place it.
    const Vec2& getPosition() const override;
    void getPosition(float* x, float* y) const override;
    float getPositionX() const override;
    float getPositionY() const override;
    Vec3 getPosition3D() const override;
    const Vec2& getAnchorPointInPoints() const override;
    const Mat4& getNodeToParentTransform() const override;
    /**
     * @brief Names the node that places this label from a size it measures when first read (a
     * button centres its title): the label's placement readers let `place(owner)` run first.
     *
     * Weak: the owner calls `setPlacedBy(nullptr, nullptr)` before it dies.
     */
    void setPlacedBy(Node* owner, void (*place)(Node* owner))
    {
        m_placedBy = owner;
        m_place = place;
    }

    using SpriteBatchNode::addChild;
    /// Nodes cannot be added to a label from outside.
    void addChild(Node* child, int zOrder, int tag) override;
    void sortAllChildren() override;
    /// Scripts reach the label's own sprites and page nodes as children: taking them away makes
    /// the label forget them (and lay out again when the pages went).
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override { return m_isOpacityModifyRGB; }
    void updateColor() override;
    void setBlendFunc(const BlendFunc& blendFunc) override;

    // Used by LabelTextFormatter.
    bool recordLetterInfo(const Vec2& point, const FontLetterDefinition& letterDef, int spriteIndex);
    bool recordPlaceholderInfo(int spriteIndex);

protected:
    friend class LabelTextFormatter;

    void reset();
    void updateQuads();
    void createSpriteWithFontDefinition();
    void updateFont();
    void drawTextSprite(Renderer* renderer, uint32_t parentFlags);
    void onDraw(const Mat4& transform, bool transformUpdated);
    /// Queues the letters in view space as triangles, so that labels of one font, colour and
    /// effect draw together.
    void queueLetters(Renderer* renderer, const Mat4& transform);
    void drawLetterQuads(bool weighedByAlpha);
    void drawShadowWithoutBlur();
    void computeStringNumLines();
    void onFontAtlasPurged(FontAtlas* atlas);
    // Gives the atlas back to the cache and forgets the extra page batch nodes.
    void releaseFontAtlas();
    void removeTextAndShadowSprites();
    void setFontScaledNodeScale(float scaleX, float scaleY);
    // Everything a TrueType configuration changes but the atlas.
    void applyTTFConfig(const TTFConfig& ttfConfig);
    // Effects re-apply the configuration the way it was given: deferred while its atlas is.
    void reapplyTTFConfig(const TTFConfig& ttfConfig);
    void takeDeferredFontAtlas();
    void updateContentNow();
    void placeByOwner() const;
    void syncContent() const;
    void syncPlacement() const;

    std::string m_bmFontPath;
    bool m_isOpacityModifyRGB{false};
    bool m_contentDirty{false};
    bool m_systemFontDirty{false};
    std::string m_systemFont{"Helvetica"};
    float m_systemFontSize{12.0f};
    LabelType m_currentLabelType{LabelType::STRING_TEXTURE};
    std::vector<SpriteBatchNode*> m_batchNodes;
    FontAtlas* m_fontAtlas{nullptr};
    // A configuration was taken without its atlas (the one held, if any, is the previous font's).
    bool m_fontAtlasDeferred{false};
    Node* m_placedBy{nullptr};
    void (*m_place)(Node*){nullptr};
    // A placement read made while the placement is being brought up to date reads it as it is.
    mutable bool m_syncingPlacement{false};
    bool m_updatingContent{false};
    std::vector<LetterInfo> m_lettersInfo;
    TTFConfig m_fontConfig;
    // The configuration keeps a pointer to its custom glyphs: the label keeps its own copy.
    std::string m_fontConfigGlyphs;
    Sprite* m_textSprite{nullptr};
    FontDefinition m_fontDefinition;
    bool m_compatibleMode{false};
    Sprite* m_reusedLetter{nullptr};
    Rect m_reusedRect;
    int m_limitShowCount{0};
    float m_additionalKerning{0.0f};
    float m_commonLineHeight{0.0f};
    bool m_lineBreakWithoutSpaces{false};
    std::vector<int> m_horizontalKernings;
    unsigned int m_maxLineWidth{0};
    Size m_labelDimensions;
    unsigned int m_labelWidth{0};
    unsigned int m_labelHeight{0};
    TextHAlignment m_hAlignment{TextHAlignment::LEFT};
    TextVAlignment m_vAlignment{TextVAlignment::TOP};
    int m_currNumLines{-1};
    std::u16string m_currentUTF16String;
    // Converted into, then swapped with the current text: both keep their storage across texts.
    std::u16string m_utf16Scratch;
    std::string m_originalUTF8String;
    float m_fontScale{1.0f};
    bool m_useDistanceField{false};
    bool m_useA8Shader{false};
    LabelEffect m_currLabelEffect{LabelEffect::NORMAL};
    Color4B m_effectColor{0, 0, 0, 0};
    Color4F m_effectColorF{0.0f, 0.0f, 0.0f, 1.0f};
    int m_uniformEffectColor{-1};
    int m_uniformTextColor{-1};
    CustomCommand m_customCommand;
    TrianglesQueue m_letterTriangles;
    // The program with the label's text and effect colours for the queued letters (retained).
    GLProgramState* m_letterProgramState{nullptr};
    // What the queued command draws with: kept here, so that queueing it allocates nothing.
    Mat4 m_drawTransform;
    bool m_drawTransformUpdated{false};
    bool m_shadowDirty{false};
    bool m_shadowEnabled{false};
    Size m_shadowOffset;
    int m_shadowBlurRadius{0};
    Mat4 m_shadowTransform;
    Color3B m_shadowColor;
    float m_shadowOpacity{0.0f};
    Sprite* m_shadowNode{nullptr};
    int m_outlineSize{0};
    Color4B m_textColor{255, 255, 255, 255};
    Color4F m_textColorF{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_clipEnabled{false};
    bool m_blendFuncDirty{false};
    bool m_insideBounds{true};
    // Holds in passes of Node::m_insideBoundsContext.
    EventListenerCustom* m_purgeTextureListener{nullptr};
};

} // namespace mica
