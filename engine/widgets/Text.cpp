/*
 * Shows a string through a single Label and keeps its font, box and scale in step with the widget.
 * Setters write to the label at once, and those that can alter its size also raise
 * m_labelRendererAdaptDirty, so that adaptRenderers does one fit however many setters ran. The
 * label itself holds the string, colour and alignment, while font name, size and kind are also
 * kept here, since the kind decides how a size is applied. The fit records the scale that the
 * press handlers start from.
 */
#include "widgets/Text.h"

#include <new>

#include "core/files/FileUtils.h"
#include "widgets/Helper.h"

namespace mica::ui {

ObjectFactory::TInfo Text::__Type("Text", &Text::createInstance);

Text::Text() = default;

Text::~Text() = default;

Text* Text::create()
{
    auto* widget = new (std::nothrow) Text();
    if (widget != nullptr && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

// Ownership is as in the plain create: the result is autoreleased, and null is returned when
// allocation or init fails.
Text* Text::create(const std::string& text, const std::string& fontName, int fontSize)
{
    auto* widget = new (std::nothrow) Text();
    if (widget != nullptr && widget->init(text, fontName, fontSize)) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

Ref* Text::createInstance()
{
    return create();
}

bool Text::init()
{
    return Widget::init();
}

bool Text::init(const std::string& text, const std::string& fontName, int fontSize)
{
    // Must succeed before the setters run, because they use m_labelRenderer without a null check.
    if (!Widget::init())
        return false;
    setString(text);
    // The name goes before the size: it settles m_type, which setFontSize uses to choose between
    // the TrueType config and the system font size.
    setFontName(fontName);
    setFontSize(fontSize);
    return true;
}

void Text::initRenderer()
{
    m_labelRenderer = Label::create();
    addProtectedChild(m_labelRenderer, -1, -1);
    keepRenderer(m_labelRenderer);
}

std::string Text::getDescription() const
{
    return "Label";
}

void Text::setString(const std::string& text)
{
    // An unchanged string costs no new measuring or fitting.
    if (text == m_labelRenderer->getString())
        return;
    m_labelRenderer->setString(text);
    markRendererSizeDirty();
    m_labelRendererAdaptDirty = true;
}

const std::string& Text::getString() const
{
    return m_labelRenderer->getString();
}

int Text::getStringLength() const
{
    return m_labelRenderer->getStringLength();
}

void Text::setFontName(const std::string& name)
{
    if (FileUtils::getInstance()->isFileExist(name)) {
        // The current config is copied and changed, so its other settings survive the new font.
        TTFConfig config = m_labelRenderer->getTTFConfig();
        config.fontFilePath = name;
        // The size may have been set while a system font was in use, when the config was not
        // updated.
        config.fontSize = m_fontSize;
        m_labelRenderer->setTTFConfigDeferred(config);
        m_type = Type::TTF;
    } else {
        // m_type still holds the previous kind until the end of this branch; the check below needs
        // it to ask for a refresh only when leaving a TrueType font.
        m_labelRenderer->setSystemFontName(name);
        if (m_type == Type::TTF)
            m_labelRenderer->requestSystemFontRefresh();
        m_type = Type::SYSTEM;
    }
    m_fontName = name;
    markRendererSizeDirty();
    m_labelRendererAdaptDirty = true;
}

void Text::setFontSize(int size)
{
    if (m_type == Type::TTF) {
        TTFConfig config = m_labelRenderer->getTTFConfig();
        config.fontSize = size;
        m_labelRenderer->setTTFConfigDeferred(config);
    } else {
        m_labelRenderer->setSystemFontSize(static_cast<float>(size));
    }
    // Remembered so that a later switch to a TrueType font can put it in the config.
    m_fontSize = size;
    markRendererSizeDirty();
    m_labelRendererAdaptDirty = true;
}

void Text::setTextAreaSize(const Size& size)
{
    m_labelRenderer->setDimensions(Helper::dimensionFromFloat(size.width), Helper::dimensionFromFloat(size.height));
    // With a fixed size the area also becomes the custom size; a widget that follows its label
    // keeps the one it had.
    if (!m_ignoreSize)
        m_customSize = size;
    markRendererSizeDirty();
    m_labelRendererAdaptDirty = true;
}

const Size& Text::getTextAreaSize() const
{
    return m_labelRenderer->getDimensions();
}

void Text::setTextHorizontalAlignment(TextHAlignment alignment)
{
    // The label takes both alignments together, so the vertical one is read back and passed
    // unchanged.
    m_labelRenderer->setAlignment(alignment, m_labelRenderer->getVerticalAlignment());
}

TextHAlignment Text::getTextHorizontalAlignment() const
{
    return m_labelRenderer->getHorizontalAlignment();
}

void Text::setTextVerticalAlignment(TextVAlignment alignment)
{
    m_labelRenderer->setAlignment(m_labelRenderer->getHorizontalAlignment(), alignment);
}

TextVAlignment Text::getTextVerticalAlignment() const
{
    return m_labelRenderer->getVerticalAlignment();
}

void Text::setTextColor(const Color4B& color)
{
    m_labelRenderer->setTextColor(color);
}

const Color4B& Text::getTextColor() const
{
    return m_labelRenderer->getTextColor();
}

void Text::enableShadow(const Color4B& color, const Size& offset, int blurRadius)
{
    m_labelRenderer->enableShadow(color, offset, blurRadius);
}

void Text::enableOutline(const Color4B& color, int outlineSize)
{
    m_labelRenderer->enableOutline(color, outlineSize);
}

void Text::enableGlow(const Color4B& color)
{
    if (m_type == Type::TTF)
        m_labelRenderer->enableGlow(color);
}

void Text::disableEffect()
{
    m_labelRenderer->disableEffect();
}

Node* Text::getVirtualRenderer()
{
    return m_labelRenderer;
}

Size Text::getVirtualRendererSize() const
{
    return m_labelRenderer->getContentSize();
}

void Text::onSizeChanged()
{
    Widget::onSizeChanged();
    m_labelRendererAdaptDirty = true;
}

void Text::adaptRenderers()
{
    if (m_labelRendererAdaptDirty) {
        labelScaleChangedWithSize();
        m_labelRendererAdaptDirty = false;
    }
}

// Either lets the label take its natural size at scale 1, or gives it the widget's box and
// stretches what comes out to fill the widget.
void Text::labelScaleChangedWithSize()
{
    const Size& size = getContentSize();
    if (m_ignoreSize) {
        m_labelRenderer->setDimensions(0, 0);
        m_labelRenderer->setScale(1.0f);
        m_normalScaleValueX = m_normalScaleValueY = 1.0f;
    } else {
        m_labelRenderer->setDimensions(Helper::dimensionFromFloat(size.width), Helper::dimensionFromFloat(size.height));
        // Measured after the box is set, since the box can change the label's size. If the widget
        // is 200 by 50 and the label comes out 100 by 25, both scales are 2.
        const Size textureSize = m_labelRenderer->getContentSize();
        // A label without area would mean dividing by zero; the position and the remembered scales
        // stay as they were.
        if (textureSize.width <= 0.0f || textureSize.height <= 0.0f) {
            m_labelRenderer->setScale(1.0f);
            return;
        }
        const float scaleX = size.width / textureSize.width;
        const float scaleY = size.height / textureSize.height;
        m_labelRenderer->setScaleX(scaleX);
        m_labelRenderer->setScaleY(scaleY);
        // Kept for the press handlers, which would otherwise lose the stretch when the press ends.
        m_normalScaleValueX = scaleX;
        m_normalScaleValueY = scaleY;
    }
    m_labelRenderer->setPosition(Vec2(size.width * 0.5f, size.height * 0.5f));
}

void Text::onPressStateChangedToNormal()
{
    if (!m_touchScaleChangeEnabled)
        return;
    m_labelRenderer->setScaleX(m_normalScaleValueX);
    m_labelRenderer->setScaleY(m_normalScaleValueY);
}

void Text::onPressStateChangedToPressed()
{
    if (!m_touchScaleChangeEnabled)
        return;
    // The offset is added, not multiplied: with 0.5 a scale of 1 becomes 1.5, but 2 becomes 2.5,
    // only a quarter larger. Starting from the stored scale keeps repeated presses from adding up.
    m_labelRenderer->setScaleX(m_normalScaleValueX + m_onSelectedScaleOffset);
    m_labelRenderer->setScaleY(m_normalScaleValueY + m_onSelectedScaleOffset);
}

Widget* Text::createCloneInstance()
{
    return Text::create();
}

void Text::copySpecialProperties(Widget* model)
{
    auto* text = dynamic_cast<Text*>(model);
    if (text == nullptr)
        return;
    // Name before size, as in init, so that the size is applied to the right kind of font.
    setFontName(text->m_fontName);
    setFontSize(text->m_fontSize);
    setString(text->getString());
    setTouchScaleChangeEnabled(text->m_touchScaleChangeEnabled);
    // The two alignment calls can run in either order, as each keeps the other axis.
    setTextHorizontalAlignment(text->getTextHorizontalAlignment());
    setTextVerticalAlignment(text->getTextVerticalAlignment());
    setTextAreaSize(text->getTextAreaSize());
    setContentSize(text->getContentSize());
}

} // namespace mica::ui
