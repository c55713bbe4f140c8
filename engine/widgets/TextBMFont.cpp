/*
 * Two widgets that each wrap one Label: one draws from a bitmap font file, the other from an image
 * of equally sized cells. Setters hand font and text to the label, pass its new size to the widget
 * and raise a dirty flag; adaptRenderers later has fitLabel scale and centre the label and lowers
 * the flag. The label made in initRenderer must exist before the setters and getters run. Text for
 * a bitmap font may come before the font, because it is stored and handed over again.
 */
#include "widgets/TextBMFont.h"

#include <new>

#include "text/Label.h"

namespace mica::ui {

namespace {

// Both labels are stretched the same way: scale 1 when following the label, otherwise the
// widget's size over the label's, centred.
void fitLabel(Label* label, const Size& size, bool ignoreSize)
{
    if (ignoreSize) {
        label->setScale(1.0f);
    } else {
        const Size textureSize = label->getContentSize();
        // An empty label has no size to divide by, so it gets scale 1 and keeps its position.
        if (textureSize.width <= 0.0f || textureSize.height <= 0.0f) {
            label->setScale(1.0f);
            return;
        }
        // A 100 by 25 label in a 200 by 50 widget gets scale 2 on both axes and is placed at (100,
        // 25).
        label->setScaleX(size.width / textureSize.width);
        label->setScaleY(size.height / textureSize.height);
    }
    label->setPosition(Vec2(size.width * 0.5f, size.height * 0.5f));
}

} // namespace

// ---- TextBMFont ----

ObjectFactory::TInfo TextBMFont::__Type("TextBMFont", &TextBMFont::createInstance);

TextBMFont::TextBMFont() = default;

TextBMFont::~TextBMFont() = default;

TextBMFont* TextBMFont::create()
{
    auto* widget = new (std::nothrow) TextBMFont();
    if (widget != nullptr && widget->init()) {
        widget->autorelease();
        return widget;
    }
    // After a failed init the object is not yet autoreleased, so it is deleted here; after a
    // failed allocation this deletes null, which does nothing.
    delete widget;
    return nullptr;
}

TextBMFont* TextBMFont::create(const std::string& text, const std::string& fntFile)
{
    TextBMFont* widget = create();
    if (widget != nullptr) {
        widget->setFntFile(fntFile);
        widget->setString(text);
    }
    return widget;
}

Ref* TextBMFont::createInstance()
{
    return create();
}

void TextBMFont::initRenderer()
{
    m_labelBMFontRenderer = Label::create();
    addProtectedChild(m_labelBMFontRenderer, -1, -1);
    keepRenderer(m_labelBMFontRenderer);
}

std::string TextBMFont::getDescription() const
{
    return "TextBMFont";
}

void TextBMFont::setFntFile(const std::string& fileName)
{
    if (fileName.empty())
        return;
    m_fntFileName = fileName;
    m_labelBMFontRenderer->setBMFontFilePath(fileName, Vec2::ZERO);
    // Raised before the setString below, which would otherwise only store the text and return.
    m_fntFileHasInit = true;
    // Show a text stored before the font was known.
    setString(m_stringValue);
}

void TextBMFont::setString(const std::string& text)
{
    // Compared with the label and not with m_stringValue: a text stored before the font already
    // equals m_stringValue but not the label's string, so the call from setFntFile gets through.
    if (text == m_labelBMFontRenderer->getString())
        return;
    m_stringValue = text;
    if (!m_fntFileHasInit)
        return;
    m_labelBMFontRenderer->setString(text);
    updateContentSizeWithTextureSize(m_labelBMFontRenderer->getContentSize());
    // The scale depends on the label's size too, so a new text needs a refit even when the widget
    // keeps its size.
    m_labelBMFontRendererAdaptDirty = true;
}

int TextBMFont::getStringLength() const
{
    return m_labelBMFontRenderer->getStringLength();
}

Node* TextBMFont::getVirtualRenderer()
{
    return m_labelBMFontRenderer;
}

Size TextBMFont::getVirtualRendererSize() const
{
    return m_labelBMFontRenderer->getContentSize();
}

void TextBMFont::onSizeChanged()
{
    Widget::onSizeChanged();
    m_labelBMFontRendererAdaptDirty = true;
}

void TextBMFont::adaptRenderers()
{
    if (m_labelBMFontRendererAdaptDirty) {
        labelBMFontScaleChangedWithSize();
        m_labelBMFontRendererAdaptDirty = false;
    }
}

void TextBMFont::labelBMFontScaleChangedWithSize()
{
    fitLabel(m_labelBMFontRenderer, getContentSize(), m_ignoreSize);
}

Widget* TextBMFont::createCloneInstance()
{
    return TextBMFont::create();
}

void TextBMFont::copySpecialProperties(Widget* model)
{
    auto* text = dynamic_cast<TextBMFont*>(model);
    if (text == nullptr)
        return;
    // A model without a font passes an empty name, which is ignored; its text is then only stored,
    // as in the model.
    setFntFile(text->m_fntFileName);
    setString(text->m_stringValue);
}

// ---- TextAtlas ----

ObjectFactory::TInfo TextAtlas::__Type("TextAtlas", &TextAtlas::createInstance);

TextAtlas::TextAtlas() = default;

TextAtlas::~TextAtlas() = default;

TextAtlas* TextAtlas::create()
{
    auto* widget = new (std::nothrow) TextAtlas();
    if (widget != nullptr && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

TextAtlas* TextAtlas::create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap)
{
    TextAtlas* widget = create();
    if (widget != nullptr)
        widget->setProperty(stringValue, charMapFile, itemWidth, itemHeight, startCharMap);
    return widget;
}

Ref* TextAtlas::createInstance()
{
    return create();
}

void TextAtlas::initRenderer()
{
    m_labelAtlasRenderer = Label::create();
    // fitLabel puts the label's anchor at the widget's middle, so the anchor has to be the label's
    // own middle for the text to be centred.
    m_labelAtlasRenderer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(m_labelAtlasRenderer, -1, -1);
    keepRenderer(m_labelAtlasRenderer);
}

std::string TextAtlas::getDescription() const
{
    return "TextAtlas";
}

void TextAtlas::setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                            int itemHeight, const std::string& startCharMap)
{
    m_stringValue = stringValue;
    m_charMapFileName = charMapFile;
    m_itemWidth = itemWidth;
    m_itemHeight = itemHeight;
    m_startCharMap = startCharMap;
    // The code of the first character as a signed byte, as the map's descriptors count it.
    const int first = startCharMap.empty() ? 0 : static_cast<int>(static_cast<signed char>(startCharMap[0]));
    // A map starting with '0' gives 48, an empty one 0; the rest of startCharMap is only kept for
    // clones. The map is set before the text so that the size read below belongs to the text in
    // the new cells.
    m_labelAtlasRenderer->setCharMap(charMapFile, itemWidth, itemHeight, first);
    m_labelAtlasRenderer->setString(stringValue);
    updateContentSizeWithTextureSize(m_labelAtlasRenderer->getContentSize());
    m_labelAtlasRendererAdaptDirty = true;
}

void TextAtlas::setString(const std::string& text)
{
    // Unlike in TextBMFont, a text that differs goes to the label at once, whether or not a map
    // has been set.
    if (text == m_labelAtlasRenderer->getString())
        return;
    m_stringValue = text;
    m_labelAtlasRenderer->setString(text);
    updateContentSizeWithTextureSize(m_labelAtlasRenderer->getContentSize());
    m_labelAtlasRendererAdaptDirty = true;
}

const std::string& TextAtlas::getString() const
{
    return m_labelAtlasRenderer->getString();
}

int TextAtlas::getStringLength() const
{
    return m_labelAtlasRenderer->getStringLength();
}

Node* TextAtlas::getVirtualRenderer()
{
    return m_labelAtlasRenderer;
}

Size TextAtlas::getVirtualRendererSize() const
{
    return m_labelAtlasRenderer->getContentSize();
}

void TextAtlas::onSizeChanged()
{
    Widget::onSizeChanged();
    m_labelAtlasRendererAdaptDirty = true;
}

void TextAtlas::adaptRenderers()
{
    if (m_labelAtlasRendererAdaptDirty) {
        labelAtlasScaleChangedWithSize();
        m_labelAtlasRendererAdaptDirty = false;
    }
}

void TextAtlas::labelAtlasScaleChangedWithSize()
{
    fitLabel(m_labelAtlasRenderer, getContentSize(), m_ignoreSize);
}

Widget* TextAtlas::createCloneInstance()
{
    return TextAtlas::create();
}

void TextAtlas::copySpecialProperties(Widget* model)
{
    auto* atlas = dynamic_cast<TextAtlas*>(model);
    if (atlas == nullptr)
        return;
    // Map and text are taken over in one call, from the values the model last stored.
    setProperty(atlas->m_stringValue, atlas->m_charMapFileName, atlas->m_itemWidth, atlas->m_itemHeight,
                atlas->m_startCharMap);
}

} // namespace mica::ui
