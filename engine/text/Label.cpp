/*
 * Turns a string into something drawable in one of two ways. While a glyph atlas is held, letters
 * become quads in one batch node per atlas page, the label itself serving as page 0; without one,
 * the whole text is drawn into a texture shown by a child sprite. Setters of text, font and size
 * mainly record values and mark the content dirty, and the layout runs later, from `visit` or from
 * a getter that needs its result. Atlases come from FontAtlasCache with a reference that
 * `setFontAtlas` takes over and `releaseFontAtlas` hands back. Colour, glow and shadow are applied
 * to finished quads or at draw time.
 */
#include "text/Label.h"

#include <algorithm>
#include <new>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/base/StringFormat.h"
#include "core/base/StringUtils.h"
#include "core/event/EventCustom.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerCustom.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/math/SafeFloat.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/Sprite.h"
#include "text/Font.h"
#include "text/FontAtlasCache.h"
#include "text/LabelTextFormatter.h"

namespace mica {

namespace {

float contentScaleFactor() { return Director::getInstance()->getContentScaleFactor(); }

// Shader uniforms take channels from 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
Color4F toColor4F(const Color4B& color)
{
    return Color4F(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
}

// Builds a label without an atlas and lets `init` fill it in. A label whose `init` returns false
// is deleted before it is autoreleased, so the pool never holds a pointer to it and the caller
// gets null.
template <typename Init>
Label* createLabel(TextHAlignment hAlignment, TextVAlignment vAlignment, Init init)
{
    auto* label = new (std::nothrow) Label(nullptr, hAlignment, vAlignment);
    if (!label)
        return nullptr;
    if (!init(label)) {
        delete label;
        return nullptr;
    }
    label->autorelease();
    return label;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

Label* Label::create()
{
    return createLabel(TextHAlignment::LEFT, TextVAlignment::TOP, [](Label*) { return true; });
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    return createLabel(hAlignment, vAlignment, [&](Label* label) {
        // Asking for the name and size that `reset` already put in place leaves
        // `m_systemFontDirty` unset. The text is still drawn with the system font, because a label
        // without an atlas goes that way in `updateContentNow`.
        label->setSystemFontName(font);
        label->setSystemFontSize(fontSize);
        label->setDimensions(saturatedUnsigned(dimensions.width), saturatedUnsigned(dimensions.height));
        label->setString(text);
        return true;
    });
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    return createLabel(hAlignment, vAlignment, [&](Label* label) {
        // A missing file ends the creation here, before the atlas cache is asked for anything.
        if (!FileUtils::getInstance()->isFileExist(fontFile))
            return false;
        const TTFConfig config(fontFile.c_str(), saturatedInt(fontSize), GlyphCollection::DYNAMIC);
        if (!label->setTTFConfig(config))
            return false;
        label->setDimensions(saturatedUnsigned(dimensions.width), saturatedUnsigned(dimensions.height));
        label->setString(text);
        return true;
    });
}

Label* Label::createWithTTF(const TTFConfig& ttfConfig, const std::string& text, TextHAlignment alignment,
                            int maxLineWidth)
{
    return createLabel(alignment, TextVAlignment::TOP, [&](Label* label) {
        if (!FileUtils::getInstance()->isFileExist(ttfConfig.fontFilePath) || !label->setTTFConfig(ttfConfig))
            return false;
        // With 0 there is no limit: `alignText` runs its line-breaking pass for a width above
        // zero.
        label->setMaxLineWidth(static_cast<unsigned int>(maxLineWidth));
        label->setString(text);
        return true;
    });
}

Label* Label::createWithBMFont(const std::string& bmfontFilePath, const std::string& text,
                               const TextHAlignment& alignment, int maxLineWidth, const Vec2& imageOffset)
{
    return createLabel(alignment, TextVAlignment::TOP, [&](Label* label) {
        if (!label->setBMFontFilePath(bmfontFilePath, imageOffset))
            return false;
        label->setMaxLineWidth(static_cast<unsigned int>(maxLineWidth));
        label->setString(text);
        return true;
    });
}

Label* Label::createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    return createLabel(TextHAlignment::LEFT, TextVAlignment::TOP, [&](Label* label) {
        return label->setCharMap(charMapFile, itemWidth, itemHeight, startCharMap);
    });
}

Label* Label::createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    return createLabel(TextHAlignment::LEFT, TextVAlignment::TOP, [&](Label* label) {
        return label->setCharMap(texture, itemWidth, itemHeight, startCharMap);
    });
}

Label* Label::createWithCharMap(const std::string& plistFile)
{
    return createLabel(TextHAlignment::LEFT, TextVAlignment::TOP,
                       [&](Label* label) { return label->setCharMap(plistFile); });
}

Label::Label(FontAtlas* atlas, TextHAlignment hAlignment, TextVAlignment vAlignment, bool useDistanceField,
             bool useA8Shader)
    : m_fontAtlas(atlas), m_hAlignment(hAlignment), m_vAlignment(vAlignment), m_useDistanceField(useDistanceField),
      m_useA8Shader(useA8Shader)
{
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    // The atlas given here is the caller's; reset hands atlases back to the cache, so start clean.
    m_fontAtlas = nullptr;
    // Besides the defaults, this puts the label into `m_batchNodes` as page 0, which the layout
    // and drawing loops count on.
    reset();
    if (atlas)
        setFontAtlas(atlas, useDistanceField, useA8Shader);

    // The event carries the purged atlas as its user data, and `onFontAtlasPurged` ignores atlases
    // other than this label's. The callback captures the label itself, so the listener is
    // registered with the label as its node.
    m_purgeTextureListener = EventListenerCustom::create(FontAtlas::EVENT_PURGE_TEXTURES, [this](EventCustom* event) {
        onFontAtlasPurged(static_cast<FontAtlas*>(event->getUserData()));
    });
    if (m_eventDispatcher)
        m_eventDispatcher->addEventListenerWithSceneGraphPriority(m_purgeTextureListener, this);
}

// Gives back the references the label holds: the atlas to its cache, then the letter sprite and
// the program state retained in `setFontAtlas` and `queueLetters`.
Label::~Label()
{
    if (m_fontAtlas)
        FontAtlasCache::releaseFontAtlas(m_fontAtlas);
    m_fontAtlas = nullptr;
    if (m_reusedLetter)
        m_reusedLetter->release();
    if (m_letterProgramState)
        m_letterProgramState->release();
}

// Returns to a plain system-font label with white text, no effect and no shadow. The string,
// alignment, dimensions and line width are kept, so a label whose new font could not be loaded
// still has its text.
void Label::reset()
{
    m_fontConfig = TTFConfig();
    m_fontConfigGlyphs.clear();
    m_systemFontDirty = false;
    m_systemFont = "Helvetica";
    m_systemFontSize = 12.0f;

    m_fontAtlasDeferred = false;
    // This must come before the children are removed: page nodes are taken out one by one through
    // `m_batchNodes`, whose pointers could refer to destroyed nodes once the children were gone.
    releaseFontAtlas();
    m_currentLabelType = LabelType::STRING_TEXTURE;
    m_currLabelEffect = LabelEffect::NORMAL;
    m_shadowBlurRadius = 0;

    SpriteBatchNode::removeAllChildrenWithCleanup(true);
    m_textSprite = nullptr;
    m_shadowNode = nullptr;

    if (m_reusedLetter) {
        m_reusedLetter->release();
        m_reusedLetter = nullptr;
    }

    m_textColor = Color4B(255, 255, 255, 255);
    m_textColorF = Color4F(1.0f, 1.0f, 1.0f, 1.0f);
    setColor(Color3B::WHITE);

    m_shadowEnabled = false;
    m_clipEnabled = false;
    m_blendFuncDirty = false;
}

// Entry 0 of `m_batchNodes` is the label itself and must not be removed as its own child, so the
// loop starts at 1. Afterwards the list holds just the label again. Quads already in the label's
// own texture atlas stay; callers that will not lay out letters next clear them.
void Label::releaseFontAtlas()
{
    for (size_t i = 1; i < m_batchNodes.size(); ++i)
        Node::removeChild(m_batchNodes[i], true);
    m_batchNodes.assign(1, this);
    if (m_fontAtlas) {
        FontAtlasCache::releaseFontAtlas(m_fontAtlas);
        m_fontAtlas = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Fonts

int Label::maxOutlineSize()
{
    // A negative setting counts as 0, which refuses any outline wider than 0.
    return std::max(0, Settings::getInstance()->getInt(kMaxOutlineSizeSetting, kDefaultMaxOutlineSize));
}

namespace {

bool allowedOutline(int outlineSize, const char* caller)
{
    if (outlineSize <= Label::maxOutlineSize())
        return true;
    log("Label: %s: an outline of %d is wider than %d (setting \"%s\")", caller, outlineSize,
        Label::maxOutlineSize(), Label::kMaxOutlineSizeSetting);
    return false;
}

} // namespace

// The two failures differ: a refused outline leaves the label as it was, while an atlas that
// cannot be made resets it to a system-font label.
bool Label::setTTFConfig(const TTFConfig& ttfConfig)
{
    if (!allowedOutline(ttfConfig.outlineSize, "setTTFConfig"))
        return false;
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(ttfConfig);
    if (!atlas) {
        reset();
        return false;
    }

    m_systemFontDirty = false;
    // Set before `setFontAtlas`, which drops the current effect and picks a program itself for
    // labels that are not of type TTF.
    m_currentLabelType = LabelType::TTF;
    setFontAtlas(atlas, ttfConfig.distanceFieldEnabled, true);
    // Follows `setFontAtlas`, which may set the distance-field and A8 flags from its arguments;
    // for an outlined font this call has to switch both off again.
    applyTTFConfig(ttfConfig);
    return true;
}

// Records the configuration without asking the cache for an atlas; `takeDeferredFontAtlas` does
// that at the first layout or the first getter that needs it. True therefore means that the
// outline was accepted, not that the font can be opened.
bool Label::setTTFConfigDeferred(const TTFConfig& ttfConfig)
{
    if (!allowedOutline(ttfConfig.outlineSize, "setTTFConfig"))
        return false;
    // The atlas held until then is the previous font's: a layout takes the new one first.
    m_fontAtlasDeferred = true;
    m_systemFontDirty = false;
    m_currentLabelType = LabelType::TTF;
    // No `setFontAtlas` call happens yet, so the flags that choose the program and the scale are
    // set here.
    m_useDistanceField = ttfConfig.distanceFieldEnabled;
    m_useA8Shader = true;
    m_contentDirty = true;
    applyTTFConfig(ttfConfig);
    return true;
}

void Label::applyTTFConfig(const TTFConfig& ttfConfig)
{
    // The configuration may be our own (effects re-apply it): copy the glyph text first.
    std::string glyphs = ttfConfig.customGlyphs ? ttfConfig.customGlyphs : "";
    const bool hasGlyphs = ttfConfig.customGlyphs != nullptr;
    m_fontConfig = ttfConfig;
    m_fontConfigGlyphs = std::move(glyphs);
    // Points into the label's own string, so the caller's buffer need not outlive the call. It has
    // to be set after the move, which replaces the text the pointer refers to. Null stays null, so
    // "no custom glyphs" is kept apart from an empty list.
    m_fontConfig.customGlyphs = hasGlyphs ? m_fontConfigGlyphs.c_str() : nullptr;

    // An outline wins over a distance field: when a configuration asks for both, the field is
    // switched off, and the stored configuration says so too.
    if (m_fontConfig.outlineSize > 0) {
        m_fontConfig.distanceFieldEnabled = false;
        m_useDistanceField = false;
        m_useA8Shader = false;
        m_currLabelEffect = LabelEffect::OUTLINE;
        updateShaderProgram();
    } else {
        m_currLabelEffect = LabelEffect::NORMAL;
        updateShaderProgram();
        if (m_fontConfig.distanceFieldEnabled) {
            // Distance-field letters are made at `DistanceFieldFontSize` and scaled to the
            // requested size. A font size of twice that, at a content scale of 1, gives a scale of
            // 2. `Node::setScale` is called directly because the label's own `setScale` multiplies
            // by `m_fontScale` again and would store 4.
            m_fontScale = m_fontConfig.fontSize / DistanceFieldFontSize * contentScaleFactor();
            Node::setScale(m_fontScale);
        }
    }
}

// Effects change the font through here so that a label keeps the way its font was set: one still
// waiting for its atlas goes on waiting, and one that has its atlas gets the new one at once.
void Label::reapplyTTFConfig(const TTFConfig& ttfConfig)
{
    if (m_fontAtlasDeferred)
        setTTFConfigDeferred(ttfConfig);
    else
        setTTFConfig(ttfConfig);
}

void Label::takeDeferredFontAtlas()
{
    // A system font asked for since wins; updateFont drops the configuration.
    if (!m_fontAtlasDeferred || m_systemFontDirty)
        return;
    // Cleared before the attempt, so each deferral is tried once and a font that cannot be opened
    // is not asked for again at every layout.
    m_fontAtlasDeferred = false;
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(m_fontConfig);
    if (!atlas) {
        log("Label: no glyph atlas can be made from \"%s\" at size %d: the system font is drawn instead",
            m_fontConfig.fontFilePath.c_str(), m_fontConfig.fontSize);
        // The letters of the previous font must not be drawn beside the system text, so its atlas
        // is handed back and the quads are emptied. Clearing the type and the flags then makes the
        // label behave like one created with a system font.
        releaseFontAtlas();
        if (m_textureAtlas)
            m_textureAtlas->removeAllQuads();
        m_fontConfig = TTFConfig();
        m_fontConfigGlyphs.clear();
        m_currentLabelType = LabelType::STRING_TEXTURE;
        m_useDistanceField = false;
        m_useA8Shader = false;
        // Glow needs a distance-field font and is dropped. An outline is kept, since the system
        // text can draw it as a stroke.
        if (m_currLabelEffect == LabelEffect::GLOW)
            m_currLabelEffect = LabelEffect::NORMAL;
        updateShaderProgram();
        m_contentDirty = true;
        return;
    }
    // A first atlas initialises the batch node, which sets its own program and blend function.
    const BlendFunc blendFunc = m_blendFunc;
    setFontAtlas(atlas, m_useDistanceField, m_useA8Shader);
    // A blend function chosen through `setBlendFunc` is put back; without one, the function that
    // came with the atlas texture stands.
    if (m_blendFuncDirty)
        m_blendFunc = blendFunc;
    // `setFontAtlas` leaves the program of a TTF label alone, so it is chosen here from the effect
    // recorded while the atlas was pending.
    updateShaderProgram();
}

// Although const, this may load the font: a pending atlas is taken first, so that the caller does
// not get the previous font's atlas.
FontAtlas* Label::getFontAtlas() const
{
    const_cast<Label*>(this)->takeDeferredFontAtlas();
    return m_fontAtlas;
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasFNT(bmfontFilePath, imageOffset);
    if (!atlas) {
        reset();
        return false;
    }
    m_bmFontPath = bmfontFilePath;
    // The type is set before `setFontAtlas`, which for anything but TTF puts the effect back to
    // NORMAL and selects the program. The character-map setters below follow the same order, and
    // on failure they too reset the label.
    m_currentLabelType = LabelType::BMFONT;
    setFontAtlas(atlas, false, false);
    return true;
}

bool Label::setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(charMapFile, itemWidth, itemHeight, startCharMap);
    if (!atlas) {
        reset();
        return false;
    }
    m_currentLabelType = LabelType::CHARMAP;
    setFontAtlas(atlas, false, false);
    return true;
}

bool Label::setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(texture, itemWidth, itemHeight, startCharMap);
    if (!atlas) {
        reset();
        return false;
    }
    m_currentLabelType = LabelType::CHARMAP;
    setFontAtlas(atlas, false, false);
    return true;
}

bool Label::setCharMap(const std::string& plistFile)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(plistFile);
    if (!atlas) {
        reset();
        return false;
    }
    m_currentLabelType = LabelType::CHARMAP;
    setFontAtlas(atlas, false, false);
    return true;
}

// Takes over the caller's reference to `atlas` and makes it the label's font. A pending deferred
// font is forgotten, so a later layout cannot replace the atlas given here.
void Label::setFontAtlas(FontAtlas* atlas, bool distanceFont, bool useA8Shader)
{
    m_fontAtlasDeferred = false;
    // The label already holds a reference to this atlas, so the one that came with the call goes
    // back to the cache. Layout, line height and flags stay as they are.
    if (atlas == m_fontAtlas) {
        FontAtlasCache::releaseFontAtlas(atlas);
        return;
    }
    releaseFontAtlas();
    m_fontAtlas = atlas;
    if (!atlas)
        return;

    Texture2D* page0 = atlas->getTexture(0);
    // The first atlas sets up the batch node; later ones just exchange its texture. Page 0 is
    // drawn by the label itself, the other pages by nodes that `alignText` adds.
    if (m_textureAtlas)
        SpriteBatchNode::setTexture(page0);
    else
        initWithTexture(page0, 30);

    // A single sprite serves as the pen with which `updateQuads` writes the letters, which saves
    // making a sprite per letter. Its top-left anchor matches the letter positions, which name the
    // top-left corner. It is retained because `create` returns it autoreleased.
    if (!m_reusedLetter) {
        m_reusedLetter = Sprite::create();
        m_reusedLetter->setOpacityModifyRGB(m_isOpacityModifyRGB);
        m_reusedLetter->retain();
        m_reusedLetter->setAnchorPoint(Vec2::ANCHOR_TOP_LEFT);
    }
    m_reusedLetter->setBatchNode(this);

    m_commonLineHeight = atlas->getCommonLineHeight();
    m_contentDirty = true;
    m_useDistanceField = distanceFont;
    m_useA8Shader = useA8Shader;
    // Bitmap and character-map fonts start without an effect. For TTF the callers choose the
    // program after this call, once the outline and distance-field settings are known.
    if (m_currentLabelType != LabelType::TTF) {
        m_currLabelEffect = LabelEffect::NORMAL;
        updateShaderProgram();
    }
}

// Only notes the change. `updateFont`, run by the next `visit` or `getContentSize`, drops the
// atlas and so turns a TTF or bitmap label into a system-font one.
void Label::setSystemFontName(const std::string& systemFont)
{
    if (systemFont != m_systemFont) {
        m_systemFont = systemFont;
        m_systemFontDirty = true;
    }
}

void Label::setSystemFontSize(float fontSize)
{
    if (m_systemFontSize != fontSize) {
        m_systemFontSize = fontSize;
        m_systemFontDirty = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Text and layout

int Label::maxLength()
{
    // Read on every new text: the key is made once rather than as a new string each time.
    static const std::string key(kMaxLengthSetting);
    return std::max(0, Settings::getInstance()->getInt(key, kDefaultMaxLength));
}

// Stores the text and asks for a layout; a text over the limit is logged and the old one stays.
// With a limit of 100, 303 bytes are refused unconverted, since 303 / 3 is 101. 302 bytes pass
// that first test and are converted, and if they are all ASCII the 302 units are then refused by
// the second test.
void Label::setString(const std::string& text)
{
    if (text == m_originalUTF8String)
        return;
    // A UTF-8 text has at least a third as many UTF-16 units as bytes: a longer one is refused
    // before it is converted.
    const auto cap = static_cast<size_t>(maxLength());
    const bool converted = text.size() / 3 <= cap && StringUtils::UTF8ToUTF16(text, m_utf16Scratch);
    if (text.size() / 3 > cap || (converted && m_utf16Scratch.size() > cap)) {
        log("Label: a text of %zu bytes is longer than %zu characters (setting \"%s\")", text.size(), cap,
            kMaxLengthSetting);
        return;
    }
    m_originalUTF8String = text;
    m_contentDirty = true;
    // Swapping hands the old text's buffer to the scratch string, so the next conversion can reuse
    // its memory.
    if (converted)
        m_currentUTF16String.swap(m_utf16Scratch);
}

int Label::getStringNumLines()
{
    if (m_contentDirty)
        updateContent();
    return m_currNumLines;
}

// Counts line breaks but leaves out the last character, so a closing newline does not open another
// line: "a\nb" and "a\nb\n" both give 2, and "\n" gives 1. The empty text is handled first because
// `end() - 1` needs at least one character.
void Label::computeStringNumLines()
{
    if (m_currentUTF16String.empty()) {
        m_currNumLines = 0;
        return;
    }
    const auto last = m_currentUTF16String.end() - 1;
    m_currNumLines = 1 + static_cast<int>(std::count(m_currentUTF16String.begin(), last, u'\n'));
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    if (hAlignment != m_hAlignment || vAlignment != m_vAlignment) {
        m_hAlignment = hAlignment;
        m_vAlignment = vAlignment;
        m_contentDirty = true;
    }
}

void Label::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    if (breakWithoutSpace != m_lineBreakWithoutSpaces) {
        m_lineBreakWithoutSpaces = breakWithoutSpace;
        m_contentDirty = true;
    }
}

// Ignored while the label has a fixed width, because `setDimensions` has then made that width the
// wrapping limit.
void Label::setMaxLineWidth(unsigned int maxLineWidth)
{
    if (m_labelWidth == 0 && m_maxLineWidth != maxLineWidth) {
        m_maxLineWidth = maxLineWidth;
        m_contentDirty = true;
    }
}

// A new width also becomes the wrapping limit, so a width going back to 0 lifts it. Calling with
// unchanged dimensions does nothing and leaves a limit from `setMaxLineWidth` in place.
void Label::setDimensions(unsigned int width, unsigned int height)
{
    if (width != m_labelWidth || height != m_labelHeight) {
        m_labelWidth = width;
        m_labelHeight = height;
        m_labelDimensions = Size(static_cast<float>(width), static_cast<float>(height));
        m_maxLineWidth = width;
        m_contentDirty = true;
    }
}

void Label::setLineHeight(float height)
{
    // Taking the atlas later would put its own line height back.
    takeDeferredFontAtlas();
    if (m_commonLineHeight != height) {
        m_commonLineHeight = height;
        m_contentDirty = true;
    }
}

float Label::getLineHeight() const
{
    // The line height belongs to the atlas, so a pending one is taken before the value is read.
    // System text reports 0, as its lines are laid out inside one texture.
    const_cast<Label*>(this)->takeDeferredFontAtlas();
    return m_textSprite ? 0.0f : m_commonLineHeight;
}

void Label::setAdditionalKerning(float space)
{
    if (m_additionalKerning != space) {
        m_additionalKerning = space;
        m_contentDirty = true;
    }
}

void Label::updateContent()
{
    // Laying out walks the label's own children: their readers must not lay it out again.
    m_updatingContent = true;
    updateContentNow();
    m_updatingContent = false;
}

// Does one whole layout: settles the font, refreshes the text and kernings, removes the old
// sprites, then builds either letter quads or a text sprite.
void Label::updateContentNow()
{
    // Has to come first, because it decides whether there is an atlas and so which of the two ways
    // below is taken.
    takeDeferredFontAtlas();
    // Starts again from the original bytes, so that changes made to the UTF-16 copy since
    // `setString` do not carry over into this layout.
    if (StringUtils::UTF8ToUTF16(m_originalUTF8String, m_utf16Scratch))
        m_currentUTF16String.swap(m_utf16Scratch);
    computeStringNumLines();

    if (m_fontAtlas)
        m_fontAtlas->getFont()->getHorizontalKerningForTextUTF16(m_currentUTF16String, m_horizontalKernings);

    removeTextAndShadowSprites();

    if (m_fontAtlas) {
        alignText();
    } else {
        if (m_compatibleMode) {
            // The definition is used as given, except that the text colour stays its fill.
            m_fontDefinition.fontFillColor = Color3B(m_textColor.r, m_textColor.g, m_textColor.b);
        } else {
            m_fontDefinition.fontName = m_systemFont;
            m_fontDefinition.fontSize = saturatedInt(m_systemFontSize);
            m_fontDefinition.alignment = m_hAlignment;
            m_fontDefinition.vertAlignment = m_vAlignment;
            m_fontDefinition.dimensions = Size(static_cast<float>(m_labelWidth), static_cast<float>(m_labelHeight));
            // The colour becomes part of the rendered texture, which is why `drawTextSprite`
            // compares it with the text colour and lays out again when they differ.
            m_fontDefinition.fontFillColor = Color3B(m_textColor.r, m_textColor.g, m_textColor.b);
            // The label draws its shadow as a second sprite behind the text; one inside the
            // texture would come on top of that.
            m_fontDefinition.shadow.shadowEnabled = false;
            if (m_currLabelEffect == LabelEffect::OUTLINE && m_outlineSize > 0) {
                m_fontDefinition.stroke.strokeEnabled = true;
                m_fontDefinition.stroke.strokeSize = static_cast<float>(m_outlineSize);
                m_fontDefinition.stroke.strokeColor = Color3B(m_effectColor.r, m_effectColor.g, m_effectColor.b);
            } else {
                m_fontDefinition.stroke.strokeEnabled = false;
            }
        }
        createSpriteWithFontDefinition();
    }
    // Cleared last, because steps above set it again: taking a deferred atlas marks the content
    // dirty whether it succeeds or fails, and the next `visit` would otherwise repeat the layout.
    m_contentDirty = false;
}

// Both sprites were added through `Node::addChild` and own no quad in the texture atlas, so they
// leave through `Node::removeChild` rather than the batch node's version. The shadow goes with the
// text because it shows the same texture.
void Label::removeTextAndShadowSprites()
{
    if (m_textSprite) {
        Node::removeChild(m_textSprite, true);
        m_textSprite = nullptr;
    }
    if (m_shadowNode) {
        Node::removeChild(m_shadowNode, true);
        m_shadowNode = nullptr;
    }
}

// Lays the text out as letter quads: prepares the glyphs, provides a batch node for each page,
// positions the letters, then writes and colours the quads. An empty text stops here, and `visit`
// does not draw one either.
void Label::alignText()
{
    if (!m_fontAtlas || m_currentUTF16String.empty())
        return;

    // `updateQuads` appends to each page, so letters left from the previous layout would stay in
    // front of the new ones.
    for (SpriteBatchNode* batchNode : m_batchNodes)
        batchNode->getTextureAtlas()->removeAllQuads();

    // Must run before the pages are counted, since preparing new letters can add pages to the
    // atlas.
    m_fontAtlas->prepareLetterDefinitions(m_currentUTF16String);

    const size_t pages = m_fontAtlas->getTextureCount();
    // Pages that already have a node keep it: with one node and three pages, nodes are added for
    // pages 1 and 2. If a node cannot be made the loop stops instead of skipping it, so a node's
    // index always equals its page; `updateQuads` leaves out letters on pages without a node.
    for (size_t page = m_batchNodes.size(); page < pages; ++page) {
        SpriteBatchNode* batchNode = SpriteBatchNode::createWithTexture(m_fontAtlas->getTexture(static_cast<int>(page)));
        if (!batchNode)
            break;
        batchNode->setAnchorPoint(Vec2::ANCHOR_TOP_LEFT);
        batchNode->setPosition(Vec2::ZERO);
        batchNode->setCameraMask(m_cameraMask, false);
        // `Node::addChild` is needed because the label's own `addChild` does nothing. The tag -1
        // tells page nodes from letter sprites, whose tags are letter indexes from 0 up.
        Node::addChild(batchNode, 0, -1);
        m_batchNodes.push_back(batchNode);
    }

    LabelTextFormatter::createStringSprites(this);
    // The first pass measures the text. Only when it is wider than the limit are lines broken, and
    // the letters are then positioned a second time.
    if (m_maxLineWidth > 0 && m_contentSize.width > m_maxLineWidth && LabelTextFormatter::multilineText(this))
        LabelTextFormatter::createStringSprites(this);

    // Left-aligned text without a fixed width is already in place after the passes above.
    if (m_labelWidth > 0 || (m_currNumLines > 1 && m_hAlignment != TextHAlignment::LEFT))
        LabelTextFormatter::alignText(this);

    // Letters taken out with getLetter follow the new text; those beyond it go.
    const int textLength = static_cast<int>(m_currentUTF16String.length());
    for (SpriteBatchNode* batchNode : m_batchNodes) {
        // A copy of the list, because letters are removed from the node inside the loop.
        const Vector<Node*> children = batchNode->getChildren();
        for (Node* child : children) {
            const int tag = child->getTag();
            auto* letter = dynamic_cast<Sprite*>(child);
            if (tag < 0 || !letter || child == m_textSprite || child == m_shadowNode)
                continue;
            // A letter sprite goes when its index lies beyond the new text or the recorded
            // letters, when its character now has no glyph, or when that glyph sits on another
            // page than the node holding the sprite. A sprite for letter 5 is removed when the new
            // text has four characters.
            if (tag >= textLength || tag >= m_limitShowCount || !m_lettersInfo[tag].def.validDefinition ||
                m_lettersInfo[tag].def.textureID != static_cast<int>(std::find(m_batchNodes.begin(), m_batchNodes.end(),
                                                                                   batchNode) -
                                                                         m_batchNodes.begin())) {
                batchNode->removeSpriteWithoutQuad(letter, true);
                continue;
            }
            const FontLetterDefinition& def = m_lettersInfo[tag].def;
            const Rect rect(def.U, def.V, def.width, def.height);
            letter->setTextureRect(rect, false, rect.size);
        }
    }

    updateQuads();
    // The quads were written from the reused letter, which does not carry the label's colour, so
    // they are coloured after they exist.
    updateColor();
}

// Appends one quad per visible letter to its page and notes where it went. Indexes count
// separately on each page: letters on pages 0, 1 and 0 get the indexes 0, 0 and 1. Letters without
// a glyph take no quad, so a letter's index and its quad's index can differ.
void Label::updateQuads()
{
    for (int index = 0; index < m_limitShowCount; ++index) {
        LetterInfo& info = m_lettersInfo[index];
        if (!info.def.validDefinition)
            continue;
        const auto page = static_cast<size_t>(info.def.textureID);
        if (page >= m_batchNodes.size())
            continue;
        SpriteBatchNode* batchNode = m_batchNodes[page];
        m_reusedRect = Rect(info.def.U, info.def.V, info.def.width, info.def.height);
        // The sprite must belong to the batch node that takes its quad. Consecutive letters on the
        // same page skip the switch.
        if (m_reusedLetter->getBatchNode() != batchNode)
            m_reusedLetter->setBatchNode(batchNode);
        m_reusedLetter->setTextureRect(m_reusedRect, false, m_reusedRect.size);
        m_reusedLetter->setPosition(info.position);
        info.atlasIndex = static_cast<int>(batchNode->getTextureAtlas()->getTotalQuads());
        batchNode->insertQuadFromSprite(m_reusedLetter, info.atlasIndex);
    }
    // Page batch nodes come and go: the reused letter only ever points at the label between layouts.
    if (m_reusedLetter->getBatchNode() != this)
        m_reusedLetter->setBatchNode(this);

    // A letter sprite draws over its letter's quad, wherever the new layout put it.
    for (SpriteBatchNode* batchNode : m_batchNodes) {
        for (Node* child : batchNode->getChildren()) {
            auto* letter = dynamic_cast<Sprite*>(child);
            const int tag = child->getTag();
            if (!letter || tag < 0 || tag >= m_limitShowCount || child == m_textSprite || child == m_shadowNode)
                continue;
            letter->setAtlasIndex(m_lettersInfo[tag].atlasIndex);
            // Marked dirty so that the next `updateTransform` writes the sprite's own state into
            // the quad at its new index.
            letter->setDirty(true);
        }
    }
}

// Stores the glyph and position of one letter, growing the list when needed. The list is not
// shrunk here, so entries from `m_limitShowCount` on may be left over from a longer text, and
// readers must stop at that count. The result says whether the letter has a glyph.
bool Label::recordLetterInfo(const Vec2& point, const FontLetterDefinition& letterDef, int spriteIndex)
{
    if (static_cast<size_t>(spriteIndex) >= m_lettersInfo.size())
        m_lettersInfo.resize(static_cast<size_t>(spriteIndex) + 1);
    LetterInfo& info = m_lettersInfo[spriteIndex];
    info.def = letterDef;
    info.position = point;
    info.contentSize = Size(letterDef.width, letterDef.height);
    ++m_limitShowCount;
    return info.def.validDefinition;
}

// Keeps the list in step with the text for a character that draws nothing. Only the validity flag
// is written; the other fields may still describe an earlier letter, so readers check the flag
// first.
bool Label::recordPlaceholderInfo(int spriteIndex)
{
    if (static_cast<size_t>(spriteIndex) >= m_lettersInfo.size())
        m_lettersInfo.resize(static_cast<size_t>(spriteIndex) + 1);
    m_lettersInfo[spriteIndex].def.validDefinition = false;
    ++m_limitShowCount;
    return false;
}

// Gives out a sprite that stands for one letter, made on the first request and found again by its
// tag afterwards. Null is returned for system text, an index out of range, a character without a
// glyph, or a page that has no node.
Sprite* Label::getLetter(int letterIndex)
{
    if (m_systemFontDirty || m_currentLabelType == LabelType::STRING_TEXTURE)
        return nullptr;
    if (m_contentDirty)
        updateContent();
    // Checked after the layout, which may have turned the label into system text when a deferred
    // font could not be opened.
    if (m_textSprite || letterIndex < 0 || letterIndex >= m_limitShowCount)
        return nullptr;

    const LetterInfo& info = m_lettersInfo[letterIndex];
    if (!info.def.validDefinition)
        return nullptr;
    const auto page = static_cast<size_t>(info.def.textureID);
    if (page >= m_batchNodes.size())
        return nullptr;
    SpriteBatchNode* batchNode = m_batchNodes[page];
    if (Node* existing = batchNode->getChildByTag(letterIndex))
        return dynamic_cast<Sprite*>(existing);

    const Rect rect(info.def.U, info.def.V, info.def.width, info.def.height);
    Sprite* letter = Sprite::createWithTexture(m_fontAtlas->getTexture(info.def.textureID), rect);
    if (!letter)
        return nullptr;
    letter->setBatchNode(batchNode);
    // Stored positions name the top-left corner, whereas the sprite is placed by its centre: a 20
    // x 30 glyph at (100, 50) puts the sprite at (110, 35).
    letter->setPosition(info.position.x + rect.size.width / 2, info.position.y - rect.size.height / 2);
    letter->setOpacity(m_realOpacity);
    // The letter already has a quad, so the sprite takes over that index; adding it as an ordinary
    // child would draw the letter twice.
    batchNode->addSpriteWithoutQuad(letter, info.atlasIndex, letterIndex);
    return letter;
}

std::string Label::getDescription() const
{
    std::string text;
    StringUtils::UTF16ToUTF8(m_currentUTF16String, text);
    return StringUtils::format("<Label | Tag = %d, Label = '%s'>", m_tag, text.c_str());
}

const Size& Label::getContentSize() const
{
    // The size is not known before the layout, so this getter may run one. The font comes first
    // because `updateFont` marks the content dirty.
    auto* self = const_cast<Label*>(this);
    if (m_systemFontDirty)
        self->updateFont();
    if (m_contentDirty)
        self->updateContent();
    return Node::getContentSize();
}

Rect Label::getBoundingBox() const
{
    placeByOwner();
    syncContent();
    return Node::getBoundingBox();
}

// Lets the owner that places this label do so before a position is read. The flag stops recursion:
// the callback may read this label's position itself, which leads straight back here.
void Label::placeByOwner() const
{
    if (m_placedBy == nullptr || m_syncingPlacement)
        return;
    m_syncingPlacement = true;
    m_place(m_placedBy);
    m_syncingPlacement = false;
}

void Label::syncContent() const
{
    if (!m_updatingContent)
        getContentSize();
}

// The owner goes first, so that changes it makes to the label are included when the content is
// measured.
void Label::syncPlacement() const
{
    placeByOwner();
    // The anchor in points follows the measured size.
    syncContent();
}

// The position readers ask the owner but do not lay out the text, because a position does not
// depend on the measured size. The anchor in points and the transform do, and therefore use
// `syncPlacement`.
const Vec2& Label::getPosition() const
{
    placeByOwner();
    return Node::getPosition();
}

void Label::getPosition(float* x, float* y) const
{
    placeByOwner();
    Node::getPosition(x, y);
}

float Label::getPositionX() const
{
    placeByOwner();
    return Node::getPositionX();
}

float Label::getPositionY() const
{
    placeByOwner();
    return Node::getPositionY();
}

Vec3 Label::getPosition3D() const
{
    placeByOwner();
    return Node::getPosition3D();
}

const Vec2& Label::getAnchorPointInPoints() const
{
    syncPlacement();
    return Node::getAnchorPointInPoints();
}

const Mat4& Label::getNodeToParentTransform() const
{
    syncPlacement();
    return Node::getNodeToParentTransform();
}

// Children given from outside are ignored. The label adds its own page nodes and sprites through
// `Node::addChild`.
void Label::addChild(Node* /*child*/, int /*zOrder*/, int /*tag*/) {}

// Does nothing, so the quads keep the order `updateQuads` wrote them in, which the atlas indexes
// in `m_lettersInfo` rely on.
void Label::sortAllChildren() {}

void Label::removeChild(Node* child, bool cleanup)
{
    if (child == nullptr || child->getParent() != this)
        return;
    // The pointer is cleared along with the removal, or later drawing and colour updates would
    // reach a sprite that may be gone.
    if (child == m_textSprite)
        m_textSprite = nullptr;
    if (child == m_shadowNode)
        m_shadowNode = nullptr;
    // Only sprites leave this way; page nodes stay.
    SpriteBatchNode::removeChild(child, cleanup);
}

void Label::removeAllChildrenWithCleanup(bool cleanup)
{
    SpriteBatchNode::removeAllChildrenWithCleanup(cleanup);
    m_textSprite = nullptr;
    m_shadowNode = nullptr;
    // The pages went too: the next layout makes them again.
    if (m_batchNodes.size() > 1) {
        m_batchNodes.assign(1, this);
        m_contentDirty = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Scale: distance-field letters are made at one size and scaled to the asked one.

void Label::setScale(float scale) { Node::setScale(m_useDistanceField ? scale * m_fontScale : scale); }

// Callers see a scale without the font's own factor: with `m_fontScale` at 2, setting 1.5 stores
// 3, and the getters divide it back to 1.5. Other labels store the value as given.
void Label::setScale(float scaleX, float scaleY)
{
    if (m_useDistanceField)
        Node::setScale(scaleX * m_fontScale, scaleY * m_fontScale);
    else
        Node::setScale(scaleX, scaleY);
}

void Label::setScaleX(float scaleX) { Node::setScaleX(m_useDistanceField ? scaleX * m_fontScale : scaleX); }

void Label::setScaleY(float scaleY) { Node::setScaleY(m_useDistanceField ? scaleY * m_fontScale : scaleY); }

float Label::getScaleX() const { return m_useDistanceField ? m_scaleX / m_fontScale : m_scaleX; }

float Label::getScaleY() const { return m_useDistanceField ? m_scaleY / m_fontScale : m_scaleY; }

// ---------------------------------------------------------------------------------------------
// Colour

void Label::setTextColor(const Color4B& color)
{
    // No layout is needed: TTF letters take the colour as a uniform when drawn, and
    // `drawTextSprite` notices a difference from the colour in its texture.
    m_textColor = color;
    m_textColorF = toColor4F(color);
}

// Multiplies the label's own colour by its parent's and drops the fraction: 200 under a parent's
// 128 gives 100. Letter quads are recoloured through `updateColor`, while the text and shadow
// sprites are told directly.
void Label::updateDisplayedColor(const Color3B& parentColor)
{
    m_displayedColor.r = static_cast<uint8_t>(m_realColor.r * parentColor.r / 255.0);
    m_displayedColor.g = static_cast<uint8_t>(m_realColor.g * parentColor.g / 255.0);
    m_displayedColor.b = static_cast<uint8_t>(m_realColor.b * parentColor.b / 255.0);
    updateColor();
    if (m_textSprite) {
        m_textSprite->updateDisplayedColor(m_displayedColor);
        if (m_shadowNode)
            m_shadowNode->updateDisplayedColor(m_displayedColor);
    }
}

void Label::updateDisplayedOpacity(uint8_t parentOpacity)
{
    m_displayedOpacity = static_cast<uint8_t>(m_realOpacity * parentOpacity / 255.0);
    updateColor();
    if (m_textSprite) {
        m_textSprite->updateDisplayedOpacity(m_displayedOpacity);
        if (m_shadowNode)
            m_shadowNode->updateDisplayedOpacity(m_displayedOpacity);
    }
}

void Label::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    if (isOpacityModifyRGB != m_isOpacityModifyRGB) {
        m_isOpacityModifyRGB = isOpacityModifyRGB;
        updateColor();
    }
}

// Writes the displayed colour and opacity straight into the existing quads of each page, so a
// colour change costs no layout. Before a first atlas there is no texture atlas and nothing to
// colour.
void Label::updateColor()
{
    if (!m_textureAtlas)
        return;
    Color4B color(m_displayedColor.r, m_displayedColor.g, m_displayedColor.b, m_displayedOpacity);
    // The colour is weighed by its opacity beforehand: a channel of 250 at opacity 51 becomes 50.
    if (m_isOpacityModifyRGB) {
        color.r = static_cast<uint8_t>(color.r * m_displayedOpacity / 255.0f);
        color.g = static_cast<uint8_t>(color.g * m_displayedOpacity / 255.0f);
        color.b = static_cast<uint8_t>(color.b * m_displayedOpacity / 255.0f);
    }
    for (SpriteBatchNode* batchNode : m_batchNodes) {
        TextureAtlas* atlas = batchNode->getTextureAtlas();
        if (!atlas)
            continue;
        V3F_C4B_T2F_Quad* quads = atlas->getQuads();
        const ssize_t count = atlas->getTotalQuads();
        for (ssize_t i = 0; i < count; ++i) {
            quads[i].bl.colors = color;
            quads[i].br.colors = color;
            quads[i].tl.colors = color;
            quads[i].tr.colors = color;
        }
        // The vertices were changed in place, so the atlas has to be told to send them to the GPU
        // again.
        if (count > 0)
            atlas->setDirty(true);
    }
}

void Label::setBlendFunc(const BlendFunc& blendFunc)
{
    m_blendFunc = blendFunc;
    // Stays set so that text and shadow sprites made by later layouts get this function, and so
    // that taking a deferred atlas does not lose it.
    m_blendFuncDirty = true;
    if (m_textSprite) {
        m_textSprite->setBlendFunc(blendFunc);
        if (m_shadowNode)
            m_shadowNode->setBlendFunc(blendFunc);
    }
}

// ---------------------------------------------------------------------------------------------
// Atlas purge

void Label::onFontAtlasPurged(FontAtlas* atlas)
{
    if (!atlas || atlas != m_fontAtlas || m_currentLabelType != LabelType::TTF)
        return;
    // Quads and letter sprites refer to glyph places the purge has emptied, so the pages and any
    // sprites from `getLetter` go. The base version is called because the label's own would also
    // mark the content dirty when there are several pages.
    SpriteBatchNode::removeAllChildrenWithCleanup(true);
    m_textSprite = nullptr;
    m_shadowNode = nullptr;
    m_batchNodes.assign(1, this);
    // Unless something else has changed, the text and kernings still hold, and `alignText` alone
    // prepares the glyphs again and rebuilds the pages.
    if (m_contentDirty)
        updateContent();
    else
        alignText();
}

// ---------------------------------------------------------------------------------------------
// Shader and effects

void Label::updateShaderProgram()
{
    // Stays null when glow is asked for without a distance-field font, and the current program is
    // then kept. For plain text the distance-field flag is tested before the A8 flag, so it
    // decides when both are set.
    const char* programName = nullptr;
    bool effectUniform = false;
    switch (m_currLabelEffect) {
    case LabelEffect::NORMAL:
        programName = m_useDistanceField ? GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL
                      : m_useA8Shader    ? GLProgram::SHADER_NAME_LABEL_NORMAL
                                         : GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR;
        break;
    case LabelEffect::OUTLINE:
        programName = GLProgram::SHADER_NAME_LABEL_OUTLINE;
        effectUniform = true;
        break;
    case LabelEffect::GLOW:
        if (m_useDistanceField) {
            programName = GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
            effectUniform = true;
        }
        break;
    case LabelEffect::SHADOW:
        return;
    }
    if (programName)
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(programName));
    GLProgram* program = getGLProgram();
    if (!program)
        return;
    // Uniform locations belong to one program, so `onDraw` can use the stored ones only if they
    // are read again whenever the program changes.
    if (effectUniform)
        m_uniformEffectColor = program->getUniformLocation("u_effectColor");
    m_uniformTextColor = program->getUniformLocation("u_textColor");
}

void Label::enableGlow(const Color4B& glowColor)
{
    if (m_currentLabelType != LabelType::TTF)
        return;
    // Glow is computed from a distance field, so a font without one is replaced. The outline must
    // be 0 in the new configuration, as `applyTTFConfig` would otherwise switch the distance field
    // off again.
    if (!m_fontConfig.distanceFieldEnabled) {
        TTFConfig config = m_fontConfig;
        config.outlineSize = 0;
        config.distanceFieldEnabled = true;
        reapplyTTFConfig(config);
        m_contentDirty = true;
    }
    // Set after the font change, which puts the effect back to NORMAL.
    m_currLabelEffect = LabelEffect::GLOW;
    m_effectColor = glowColor;
    m_effectColorF = toColor4F(glowColor);
    updateShaderProgram();
}

// The colour is stored even for a size of 0 or less, but the effect and the font then stay as they
// are.
void Label::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    if (!allowedOutline(outlineSize, "enableOutline"))
        return;
    m_effectColor = outlineColor;
    m_effectColorF = toColor4F(outlineColor);
    if (outlineSize <= 0)
        return;
    m_outlineSize = outlineSize;
    // A TTF outline is rasterised together with the glyphs, so another width needs another atlas.
    // System text needs just `m_outlineSize`, which the next layout passes on as the stroke width.
    if (m_currentLabelType == LabelType::TTF && m_fontConfig.outlineSize != outlineSize) {
        TTFConfig config = m_fontConfig;
        config.outlineSize = outlineSize;
        reapplyTTFConfig(config);
        updateShaderProgram();
    }
    m_currLabelEffect = LabelEffect::OUTLINE;
    m_contentDirty = true;
}

// Records the shadow for both kinds of text: `drawTextSprite` makes a sprite from these values,
// and letter quads are drawn a second time by `drawShadowWithoutBlur`. The offset is multiplied by
// the content scale, so (2, -2) at a scale of 2 becomes (4, -4).
void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int /*blurRadius*/)
{
    m_shadowDirty = true;
    m_shadowEnabled = true;
    m_shadowColor = Color3B(shadowColor.r, shadowColor.g, shadowColor.b);
    m_shadowOpacity = shadowColor.a / 255.0f;
    const float scale = contentScaleFactor();
    m_shadowOffset = Size(offset.width * scale, offset.height * scale);
    // Blurred shadows are not drawn: every shadow is sharp.
    m_shadowBlurRadius = 0;
    if (m_shadowNode) {
        m_shadowNode->setColor(m_shadowColor);
        // The shadow fades with its label: a shadow opacity of 0.5 on a label displayed at 200
        // gives 100.
        m_shadowNode->setOpacity(static_cast<uint8_t>(m_shadowOpacity * m_displayedOpacity));
        m_shadowNode->setPosition(m_shadowOffset.width, m_shadowOffset.height);
    }
}

void Label::disableEffect()
{
    // An outline is part of the glyphs and needs the font without it. Glow only needs another
    // program, so a label that glowed keeps its distance-field font.
    if (m_currentLabelType == LabelType::TTF && m_currLabelEffect == LabelEffect::OUTLINE) {
        TTFConfig config = m_fontConfig;
        config.outlineSize = 0;
        reapplyTTFConfig(config);
    }
    m_currLabelEffect = LabelEffect::NORMAL;
    updateShaderProgram();
    m_contentDirty = true;
    m_shadowEnabled = false;
    if (m_shadowNode) {
        Node::removeChild(m_shadowNode, true);
        m_shadowNode = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// System-font text

void Label::setFontDefinition(const FontDefinition& textDefinition)
{
    // Keeps the definition for `updateContentNow`, which uses it when the label has no atlas. Its
    // shadow is taken out and handed to `enableShadow`, so the label draws it and it can change
    // without a new texture.
    m_fontDefinition = textDefinition;
    if (textDefinition.shadow.shadowEnabled) {
        m_fontDefinition.shadow.shadowEnabled = false;
        // Brought into 0 to 255 before the narrowing cast, where a larger value would not fit: 0.5
        // gives 127.
        const float opacity = clampFloat(textDefinition.shadow.shadowOpacity * 255, 0.0f, 255.0f);
        enableShadow(Color4B(0, 0, 0, static_cast<uint8_t>(opacity)), textDefinition.shadow.shadowOffset,
                     saturatedInt(textDefinition.shadow.shadowBlur));
    }
    // The fill colour is the text colour from now on, so that the texture is not redrawn each frame.
    const Color3B& fill = textDefinition.fontFillColor;
    // The definition's fill has no alpha here, so the text colour keeps the one it had.
    setTextColor(Color4B(fill.r, fill.g, fill.b, m_textColor.a));
    m_compatibleMode = true;
    m_contentDirty = true;
}

// Renders the whole text into one texture and shows it with a child sprite, whose size becomes the
// label's. If the texture or the sprite cannot be made, the size is zero and `m_textSprite` stays
// null, which later code must check.
void Label::createSpriteWithFontDefinition()
{
    m_currentLabelType = LabelType::STRING_TEXTURE;
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture)
        return;
    if (!texture->initWithString(m_originalUTF8String.c_str(), m_fontDefinition)) {
        texture->release();
        setContentSize(Size::ZERO);
        return;
    }
    m_textSprite = Sprite::createWithTexture(texture);
    // The sprite holds its own reference to the texture, so the one from `new` is given up whether
    // or not the sprite was made.
    texture->release();
    if (!m_textSprite) {
        setContentSize(Size::ZERO);
        return;
    }
    m_textSprite->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    setContentSize(m_textSprite->getContentSize());
    if (m_blendFuncDirty)
        m_textSprite->setBlendFunc(m_blendFunc);
    // Made after the label's mask was set: it must draw for the same cameras.
    m_textSprite->setCameraMask(m_cameraMask, false);
    Node::addChild(m_textSprite, 0, -1);
    // The sprite is new and has missed earlier colour and opacity changes, so the current values
    // are passed on at once.
    m_textSprite->updateDisplayedColor(m_displayedColor);
    m_textSprite->updateDisplayedOpacity(m_displayedOpacity);
}

// Switches to the system font by dropping the atlas, pending or held; the following layout then
// finds none and makes a text sprite. The quads are emptied so that no old letters remain to be
// drawn.
void Label::updateFont()
{
    m_fontAtlasDeferred = false;
    if (m_fontAtlas) {
        releaseFontAtlas();
        if (m_textureAtlas)
            m_textureAtlas->removeAllQuads();
    }
    m_contentDirty = true;
    m_systemFontDirty = false;
}

void Label::drawTextSprite(Renderer* renderer, uint32_t parentFlags)
{
    // The fill colour is part of the texture, so a changed text colour means rendering it again.
    // That replaces `m_textSprite` and removes the shadow, hence the null check and the shadow
    // being made afterwards.
    if (m_fontDefinition.fontFillColor != Color3B(m_textColor.r, m_textColor.g, m_textColor.b)) {
        updateContent();
        if (!m_textSprite)
            return;
    }
    if (m_shadowEnabled && !m_shadowNode) {
        m_shadowNode = Sprite::createWithTexture(m_textSprite->getTexture());
        if (m_shadowNode) {
            if (m_blendFuncDirty)
                m_shadowNode->setBlendFunc(m_blendFunc);
            m_shadowNode->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
            m_shadowNode->setColor(m_shadowColor);
            m_shadowNode->setOpacity(static_cast<uint8_t>(m_shadowOpacity * m_displayedOpacity));
            m_shadowNode->setPosition(m_shadowOffset.width, m_shadowOffset.height);
            m_shadowNode->setCameraMask(m_cameraMask, false);
            Node::addChild(m_shadowNode, 0, -1);
        }
    }
    // The shadow is visited first so that it lies under the text.
    if (m_shadowNode)
        m_shadowNode->visit(renderer, m_modelViewTransform, parentFlags);
    m_textSprite->visit(renderer, m_modelViewTransform, parentFlags);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void Label::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!m_visible || m_originalUTF8String.empty() || !isVisitableByVisitingCamera())
        return;
    // The order matters: `updateFont` marks the content dirty, and the layout must be finished
    // before the flags and transforms below are computed, as it can change the label's size.
    if (m_systemFontDirty)
        updateFont();
    if (m_contentDirty)
        updateContent();

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    if (m_shadowEnabled && m_shadowBlurRadius <= 0 && (m_shadowDirty || (flags & FLAGS_DIRTY_MASK))) {
        // Visited again with its matrices put back after a pass, a label the frame drew under a
        // matrix other than its parent's is given none: the one its model-view was computed
        // under is taken from that.
        Mat4 parent = parentTransform;
        if (m_revisiting && !m_modelViewFromParent) {
            // The model-view is the parent's matrix times the label's own, so multiplying it by
            // the inverse of the label's own gives the parent's back. If that matrix cannot be
            // inverted, the parent passed in is used.
            Mat4 toParent = getNodeToParentTransform();
            if (toParent.inverse())
                parent = m_modelViewTransform * toParent;
        }
        const Vec2 position = m_position;
        // The label is moved by the shadow's offset just long enough to compute a transform there:
        // at (100, 50) with an offset of (2, -2) it is measured at (102, 48) and put back.
        Node::setPosition(position.x + m_shadowOffset.width, position.y + m_shadowOffset.height);
        m_shadowTransform = transform(parent);
        Node::setPosition(position);
        m_shadowDirty = false;
    }

    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, m_modelViewTransform);
    if (m_textSprite)
        drawTextSprite(renderer, flags);
    else
        draw(renderer, m_modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // A new layout changes the size the visibility test used, as a move does.
    if ((flags & FLAGS_DIRTY_MASK) || m_insideBoundsContext != renderer->getVisibilityContext()) {
        m_insideBounds = renderer->checkVisibility(transform, m_contentSize);
        m_insideBoundsContext = renderer->getVisibilityContext();
    }
    if (!m_insideBounds)
        return;
    // A shadow draws the same letter quads twice in two colours: it keeps drawing them itself.
    if (!(m_shadowEnabled && m_shadowBlurRadius <= 0)) {
        queueLetters(renderer, transform);
        return;
    }
    const bool transformUpdated = (flags & FLAGS_TRANSFORM_DIRTY) != 0;
    m_customCommand.init(m_globalZOrder);
    // The command runs later, when the renderer works through its queue, so the transform is
    // copied into a member; the argument may be gone by then.
    m_drawTransform = transform;
    m_drawTransformUpdated = transformUpdated;
    m_customCommand.func = [this] { onDraw(m_drawTransform, m_drawTransformUpdated); };
    renderer->addCommand(&m_customCommand);
}

void Label::onDraw(const Mat4& transform, bool /*transformUpdated*/)
{
    if (!m_textureAtlas || (m_batchNodes.size() == 1 && m_textureAtlas->getTotalQuads() == 0))
        return;
    GLProgram* program = getGLProgram();
    if (!program)
        return;
    program->use();
    // As the letters queued as triangles blend: a target's picture carries its alpha already.
    Texture2D* letters = m_textureAtlas->getTexture();
    const BlendFunc blend = Texture2D::drawnBlend(letters ? letters->getName() : 0, m_blendFunc);
    GL::blendFunc(blend.src, blend.dst);

    if (m_currentLabelType == LabelType::TTF)
        program->setUniformLocationWith4f(m_uniformTextColor, m_textColorF.r, m_textColorF.g, m_textColorF.b,
                                          m_textColorF.a);
    if (m_currLabelEffect == LabelEffect::OUTLINE || m_currLabelEffect == LabelEffect::GLOW)
        program->setUniformLocationWith4f(m_uniformEffectColor, m_effectColorF.r, m_effectColorF.g,
                                          m_effectColorF.b, m_effectColorF.a);

    // Drawn before the letters so that it lies under them.
    if (m_shadowEnabled && m_shadowBlurRadius <= 0)
        drawShadowWithoutBlur();

    // Comes after the shadow pass, which sets the built-in matrices to the shadow's transform.
    program->setUniformsForBuiltins(transform);
    for (SpriteBatchNode* batchNode : m_batchNodes) {
        for (Node* child : batchNode->getChildren()) {
            // Letter sprites write their changes into their quads here. Page nodes and the like
            // have negative tags and are passed over.
            if (child->getTag() >= 0)
                child->updateTransform();
        }
    }
    // A source factor other than the label's own means `drawnBlend` replaced it, and the letters'
    // alpha must then be applied to their colours.
    drawLetterQuads(blend.src != m_blendFunc.src);
}

void Label::drawLetterQuads(bool weighed)
{
    // ONE in place of SRC_ALPHA: the letters' alpha weighs their colours instead.
    for (SpriteBatchNode* batchNode : m_batchNodes) {
        if (weighed)
            batchNode->getTextureAtlas()->drawQuadsWeighedByAlpha();
        else
            batchNode->getTextureAtlas()->drawQuads();
    }
}

// Copies the letter quads into a triangle queue, already transformed on the CPU, instead of
// drawing them with a command of its own. Nothing is queued for a label whose single page is
// empty.
void Label::queueLetters(Renderer* renderer, const Mat4& transform)
{
    if (!m_textureAtlas || (m_batchNodes.size() == 1 && m_textureAtlas->getTotalQuads() == 0))
        return;
    GLProgram* program = getGLProgram();
    if (!program)
        return;
    // The label has a program state of its own because its text and effect colours are stored in
    // it as uniforms. It is made again when an effect or font change selects another program, and
    // the old one is released after the new one is secured.
    if (!m_letterProgramState || m_letterProgramState->getGLProgram() != program) {
        GLProgramState* state = GLProgramState::create(program);
        if (!state)
            return;
        state->retain();
        if (m_letterProgramState)
            m_letterProgramState->release();
        m_letterProgramState = state;
    }
    if (m_currentLabelType == LabelType::TTF)
        m_letterProgramState->setUniformVec4("u_textColor",
                                             Vec4(m_textColorF.r, m_textColorF.g, m_textColorF.b, m_textColorF.a));
    if (m_currLabelEffect == LabelEffect::OUTLINE || m_currLabelEffect == LabelEffect::GLOW)
        m_letterProgramState->setUniformVec4(
            "u_effectColor", Vec4(m_effectColorF.r, m_effectColorF.g, m_effectColorF.b, m_effectColorF.a));

    m_letterTriangles.begin(*renderer);
    std::vector<V3F_C4B_T2F>& vertices = m_letterTriangles.vertices();
    std::vector<unsigned short>& indices = m_letterTriangles.indices();
    // A quad takes four vertices, so this is the number of quads that fit one run. Longer texts
    // are split: if 100 fitted, 250 quads would go in as 100, 100 and 50.
    constexpr ssize_t kRunQuads = static_cast<ssize_t>(TrianglesQueue::kRunVertices / 4);
    for (SpriteBatchNode* batchNode : m_batchNodes) {
        for (Node* child : batchNode->getChildren()) {
            if (child->getTag() >= 0)
                child->updateTransform();
        }
        TextureAtlas* atlas = batchNode->getTextureAtlas();
        const ssize_t total = atlas->getTotalQuads();
        const V3F_C4B_T2F_Quad* quads = atlas->getQuads();
        const unsigned int texture = atlas->getTexture() ? atlas->getTexture()->getName() : 0;
        for (ssize_t first = 0; first < total; first += kRunQuads) {
            const auto count = static_cast<std::size_t>(std::min(total - first, kRunQuads));
            // `base` is the index of the first reserved vertex within its run, and the indices
            // below count from there.
            const std::size_t base = m_letterTriangles.reserve(texture, m_blendFunc, count * 4, count * 6);
            for (std::size_t q = 0; q < count; ++q) {
                const auto* corners = reinterpret_cast<const V3F_C4B_T2F*>(&quads[first + static_cast<ssize_t>(q)]);
                for (int c = 0; c < 4; ++c) {
                    // The vertex is copied before it is transformed, so the quads in the atlas
                    // stay in the label's own coordinates and can be used again next frame.
                    V3F_C4B_T2F& v = vertices.emplace_back(corners[c]);
                    transform.transformPoint(&v.vertices);
                }
                // The atlas's own order of the two triangles.
                const auto v = static_cast<unsigned short>(base + q * 4);
                // Two triangles share the corners 1 and 2: a quad whose first vertex is 8 gives 8,
                // 9, 10 and 11, 10, 9.
                for (const unsigned short corner : {0, 1, 2, 3, 2, 1})
                    indices.push_back(static_cast<unsigned short>(v + corner));
            }
        }
    }
    m_letterTriangles.queue(renderer, m_globalZOrder, m_letterProgramState);
}

// Draws the same letter quads in the shadow's colour, opacity and transform, then restores the
// label's own so that `onDraw` can draw the text over them.
void Label::drawShadowWithoutBlur()
{
    const uint8_t displayedOpacity = m_displayedOpacity;
    const Color3B color = m_realColor;
    // Set before `setColor`, because recolouring the quads reads the displayed opacity. The
    // restore at the end keeps the same order for the same reason.
    m_displayedOpacity = static_cast<uint8_t>(m_shadowOpacity * m_displayedOpacity);
    setColor(m_shadowColor);

    getGLProgram()->setUniformsForBuiltins(m_shadowTransform);
    for (SpriteBatchNode* batchNode : m_batchNodes) {
        for (Node* child : batchNode->getChildren()) {
            if (child->getTag() >= 0)
                child->updateTransform();
        }
    }
    Texture2D* letters = m_textureAtlas->getTexture();
    drawLetterQuads(Texture2D::weighsVertexColours(letters ? letters->getName() : 0, m_blendFunc));

    m_displayedOpacity = displayedOpacity;
    setColor(color);
}

} // namespace mica
