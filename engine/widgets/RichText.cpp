/*
 * Lays out a list of text, image and node elements as lines of renderers inside one container
 * child. Edits to the list and size changes merely set m_formatTextDirty; adaptRenderers later
 * calls formatText, which does the work in two passes. The first turns each element into renderers
 * and distributes them over m_elementRenders, one vector per line, with m_leftSpaceWidth tracking
 * the room left on the current line. The second, formarRenderers, measures the lines, positions
 * the renderers, adds them to the container and sets the sizes. The container must exist before
 * the anchor is set or the text is formatted.
 */
#include "widgets/RichText.h"

#include <algorithm>
#include <new>

#include "core/base/StringUtils.h"
#include "core/files/FileUtils.h"
#include "scene/Sprite.h"
#include "text/Label.h"
#include "widgets/Helper.h"

namespace mica::ui {

// ---- elements ----

bool RichElement::init(int tag, const Color3B& color, unsigned char opacity)
{
    m_tag = tag;
    m_color = color;
    m_opacity = opacity;
    return true;
}

RichElementText* RichElementText::create(int tag, const Color3B& color, unsigned char opacity,
                                         const std::string& text, const std::string& fontName, float fontSize)
{
    auto* element = new (std::nothrow) RichElementText();
    if (element == nullptr)
        return nullptr;
    // The result needs no check: this init returns true whatever it is given, and the same holds
    // for the image and custom node elements.
    element->init(tag, color, opacity, text, fontName, fontSize);
    element->autorelease();
    return element;
}

bool RichElementText::init(int tag, const Color3B& color, unsigned char opacity, const std::string& text,
                           const std::string& fontName, float fontSize)
{
    RichElement::init(tag, color, opacity);
    m_text = text;
    m_fontName = fontName;
    m_fontSize = fontSize;
    return true;
}

RichElementImage* RichElementImage::create(int tag, const Color3B& color, unsigned char opacity,
                                           const std::string& filePath)
{
    auto* element = new (std::nothrow) RichElementImage();
    if (element == nullptr)
        return nullptr;
    element->init(tag, color, opacity, filePath);
    element->autorelease();
    return element;
}

bool RichElementImage::init(int tag, const Color3B& color, unsigned char opacity, const std::string& filePath)
{
    RichElement::init(tag, color, opacity);
    m_filePath = filePath;
    return true;
}

RichElementCustomNode* RichElementCustomNode::create(int tag, const Color3B& color, unsigned char opacity,
                                                     Node* customNode)
{
    auto* element = new (std::nothrow) RichElementCustomNode();
    if (element == nullptr)
        return nullptr;
    element->init(tag, color, opacity, customNode);
    element->autorelease();
    return element;
}

bool RichElementCustomNode::init(int tag, const Color3B& color, unsigned char opacity, Node* customNode)
{
    RichElement::init(tag, color, opacity);
    // The new node is retained before the old one is released, so calling init again with the node
    // already held cannot drop its last reference in between. A null node is accepted, and
    // formatText then skips the element.
    if (customNode != nullptr)
        customNode->retain();
    if (m_customNode != nullptr)
        m_customNode->release();
    m_customNode = customNode;
    return true;
}

RichElementCustomNode::~RichElementCustomNode()
{
    if (m_customNode != nullptr)
        m_customNode->release();
}

// ---- RichText ----

RichText::RichText() = default;

RichText::~RichText()
{
    m_richElements.clear();
}

RichText* RichText::create()
{
    auto* widget = new (std::nothrow) RichText();
    if (widget != nullptr && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

bool RichText::init()
{
    return Widget::init();
}

void RichText::initRenderer()
{
    // A widget that draws nothing: a touch-enabled element (a link) passes its touches up through
    // it to the views and rows the rich text is in, and is hit only where those show it.
    m_elementRenderersContainer = Widget::create();
    m_elementRenderersContainer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(m_elementRenderersContainer, 0, -1);
    keepRenderer(m_elementRenderersContainer);
}

std::string RichText::getDescription() const
{
    return "RichText";
}

void RichText::insertElement(RichElement* element, int index)
{
    // An index equal to the element count is allowed and appends, whereas removeElement needs an
    // index strictly below the count.
    if (element == nullptr || index < 0 || index > getElementCount())
        return;
    m_richElements.insert(index, element);
    m_formatTextDirty = true;
}

void RichText::pushBackElement(RichElement* element)
{
    if (element == nullptr)
        return;
    m_richElements.pushBack(element);
    m_formatTextDirty = true;
}

void RichText::removeElement(int index)
{
    if (index < 0 || index >= getElementCount())
        return;
    m_richElements.erase(index);
    m_formatTextDirty = true;
}

void RichText::removeElement(RichElement* element)
{
    // The layout is marked dirty without checking whether the element was in the list, so a call
    // that removes nothing still costs a rebuild.
    m_richElements.eraseObject(element);
    m_formatTextDirty = true;
}

void RichText::setAnchorPoint(const Vec2& anchor)
{
    Widget::setAnchorPoint(anchor);
    // The container takes the same anchor before it is placed, because placeContainer computes a
    // position that fits only when both anchors are equal.
    m_elementRenderersContainer->setAnchorPoint(anchor);
    placeContainer();
}

void RichText::placeContainer()
{
    // The container shares the widget's anchor: at the same point of the widget's size it covers
    // the widget's own rectangle, whatever that anchor.
    const Size& size = getContentSize();
    const Vec2& anchor = getAnchorPoint();
    // For a 200 x 100 widget, anchor (0.5, 0.5) gives position (100, 50) and anchor (0, 1) gives
    // (0, 100). Both the size and the anchor enter the result, so this has to run again when
    // either changes.
    m_elementRenderersContainer->setPosition(Vec2(size.width * anchor.x, size.height * anchor.y));
}

void RichText::onSizeChanged()
{
    Widget::onSizeChanged();
    // Sized after a layout (a row measured, then fitted to its list): the lines wrap again in the
    // new rectangle. The container holds the size the lines were laid out in.
    if (!m_ignoreSize && m_elementRenderersContainer
        && !getContentSize().equals(m_elementRenderersContainer->getContentSize()))
        m_formatTextDirty = true;
}

void RichText::ignoreContentAdaptWithSize(bool ignore)
{
    // Lines built for one mode are wrong for the other, since one mode uses a single line and the
    // other wraps at m_customSize. Repeating the current value costs no rebuild.
    if (m_ignoreSize != ignore) {
        m_formatTextDirty = true;
        Widget::ignoreContentAdaptWithSize(ignore);
    }
}

Size RichText::getVirtualRendererSize() const
{
    // This is the size the last layout gave the container, so it is out of date while
    // m_formatTextDirty is set.
    return m_elementRenderersContainer->getContentSize();
}

void RichText::adaptRenderers()
{
    formatText();
}

Node* RichText::makeLabel(const std::string& text, const std::string& fontName, float fontSize) const
{
    // The font name is tried as a file first and is otherwise passed on as a system font name.
    // Either way the label may come back null, which callers have to check.
    Label* label = FileUtils::getInstance()->isFileExist(fontName)
                       ? Label::createWithTTF(text, fontName, fontSize, Size::ZERO, TextHAlignment::LEFT,
                                              TextVAlignment::TOP)
                       : Label::createWithSystemFont(text, fontName, fontSize, Size::ZERO, TextHAlignment::LEFT,
                                                     TextVAlignment::TOP);
    // Made when the text formats, after the game may have given the rich text its cameras.
    if (label)
        label->setCameraMask(getCameraMask(), true);
    return label;
}

void RichText::formatText()
{
    if (!m_formatTextDirty)
        return;
    // The previous renderers are dropped and built anew. A custom node survives this because its
    // element holds a reference, so the same node can be added again below.
    m_elementRenderersContainer->removeAllChildren();
    m_elementRenders.clear();
    // One line must exist before the first element: handleTextRenderer reads back() and
    // formarRenderers reads front(), even when there are no elements at all.
    addNewLine();
    for (RichElement* element : m_richElements) {
        switch (element->m_type) {
        case RichElement::Type::TEXT: {
            // The cast relies on m_type, which each element subclass fixes in its constructor and
            // nothing here changes afterwards.
            auto* text = static_cast<RichElementText*>(element);
            if (m_ignoreSize) {
                if (Node* renderer = makeLabel(text->m_text, text->m_fontName, text->m_fontSize)) {
                    renderer->setColor(element->m_color);
                    renderer->setOpacity(element->m_opacity);
                    pushToContainer(renderer);
                }
            } else {
                handleTextRenderer(text->m_text, text->m_fontName, text->m_fontSize, element->m_color,
                                   element->m_opacity);
            }
            break;
        }
        case RichElement::Type::IMAGE: {
            Node* renderer = Sprite::create(static_cast<RichElementImage*>(element)->m_filePath);
            if (renderer == nullptr)
                break;
            renderer->setCameraMask(getCameraMask(), true);
            if (m_ignoreSize) {
                renderer->setColor(element->m_color);
                renderer->setOpacity(element->m_opacity);
                pushToContainer(renderer);
            } else {
                handleCustomRenderer(renderer);
            }
            break;
        }
        case RichElement::Type::CUSTOM: {
            Node* renderer = static_cast<RichElementCustomNode*>(element)->m_customNode;
            if (renderer == nullptr)
                break;
            if (m_ignoreSize) {
                renderer->setColor(element->m_color);
                renderer->setOpacity(element->m_opacity);
                pushToContainer(renderer);
            } else {
                handleCustomRenderer(renderer);
            }
            break;
        }
        }
    }
    formarRenderers();
    // Cleared last, because formarRenderers sets the widget's size and onSizeChanged may mark the
    // text dirty again in response. Clearing it earlier could make a layout request another one.
    m_formatTextDirty = false;
}

void RichText::handleTextRenderer(const std::string& text, const std::string& fontName, float fontSize,
                                  const Color3B& color, unsigned char opacity)
{
    // A loop rather than a call per line: a long run in a narrow box makes many lines.
    std::string rest = text;
    // Each round measures all the remaining text. If it fits, it is placed and the run ends;
    // otherwise a head is cut off for this line, a new line starts and the rest goes round again.
    for (;;) {
        Node* label = makeLabel(rest, fontName, fontSize);
        if (label == nullptr)
            return;
        // The width is taken off first and the sign tested, so on overflow m_leftSpaceWidth is
        // negative by the amount that did not fit. Adding width back below recovers the room there
        // was.
        const float width = label->getContentSize().width;
        m_leftSpaceWidth -= width;
        if (m_leftSpaceWidth >= 0.0f) {
            label->setColor(color);
            label->setOpacity(opacity);
            pushToContainer(label);
            return;
        }
        // The room that was left is width - overflow: n x room / width is n x (1 - overflow / width)
        // without the rounding that loses a character when the run is an exact multiple.
        const float room = m_leftSpaceWidth + width;
        const long count = StringUtils::getCharacterCountInUTF8String(rest);
        long fit = 0;
        if (width > 0.0f) {
            // The estimate treats all characters as equally wide. Ten characters measuring 100
            // with 35 of room give 10 x 35 / 100 = 3.5, so 3 go on this line and 7 are carried
            // over. Negative room gives 0.
            const float estimate = static_cast<float>(count) * room / width;
            fit = estimate > 0.0f ? static_cast<long>(estimate) : 0;
        }
        // Not one character fits on an empty line: place one anyway, or the run never ends.
        if (fit == 0 && m_elementRenders.back().empty()) {
            // A single character wider than an empty line is placed as it is. With more than one
            // left, one is forced through, so each round on an empty line shortens the text.
            if (count <= 1) {
                label->setColor(color);
                label->setOpacity(opacity);
                pushToContainer(label);
                return;
            }
            fit = 1;
        }
        if (fit > 0) {
            const std::string head = Helper::getSubStringOfUTF8String(rest, 0, static_cast<std::string::size_type>(fit));
            if (Node* headLabel = makeLabel(head, fontName, fontSize)) {
                headLabel->setColor(color);
                headLabel->setOpacity(opacity);
                pushToContainer(headLabel);
            }
        }
        addNewLine();
        // When nothing fitted on a line that already held something, fit is 0 and the whole text
        // is tried again on the new, empty line.
        rest = Helper::getSubStringOfUTF8String(rest, static_cast<std::string::size_type>(fit),
                                                static_cast<std::string::size_type>(count - fit));
    }
}

void RichText::handleCustomRenderer(Node* renderer)
{
    const float width = renderer->getContentSize().width;
    m_leftSpaceWidth -= width;
    if (m_leftSpaceWidth < 0.0f) {
        addNewLine();
        pushToContainer(renderer);
        // The new line reset the room, so the width is charged again. With lines of 100 and 30
        // left, a node of 50 gives -20, wraps and leaves 50. A node wider than the line leaves a
        // negative rest, which pushes the next element to another line.
        m_leftSpaceWidth -= width;
    } else {
        pushToContainer(renderer);
    }
}

void RichText::addNewLine()
{
    m_leftSpaceWidth = m_customSize.width;
    m_elementRenders.emplace_back();
}

void RichText::pushToContainer(Node* renderer)
{
    if (m_elementRenders.empty())
        return;
    // This only queues the renderer on the current line. It joins the container in
    // formarRenderers, once the heights of the lines are known.
    m_elementRenders.back().pushBack(renderer);
}

void RichText::formarRenderers()
{
    if (m_ignoreSize) {
        float width = 0;
        float height = 0;
        // In this mode formatText started one line and nothing wrapped, so the front line holds
        // everything.
        for (Node* renderer : m_elementRenders.front()) {
            renderer->setAnchorPoint(Vec2::ZERO);
            renderer->setPosition(Vec2(width, 0));
            m_elementRenderersContainer->addChild(renderer, 1);
            const Size& size = renderer->getContentSize();
            width += size.width;
            height = std::max(height, size.height);
        }
        m_elementRenderersContainer->setContentSize(Size(width, height));
    } else {
        // Heights come first, because a line's baseline depends on its tallest renderer, which may
        // be the last one on it.
        std::vector<float> lineHeights;
        lineHeights.reserve(m_elementRenders.size());
        for (const Vector<Node*>& line : m_elementRenders) {
            float height = 0;
            for (Node* renderer : line)
                height = std::max(height, renderer->getContentSize().height);
            lineHeights.push_back(height);
        }
        float y = m_customSize.height;
        for (size_t i = 0; i < m_elementRenders.size(); ++i) {
            y -= lineHeights[i] + m_verticalSpace;
            float x = 0;
            for (Node* renderer : m_elementRenders[i]) {
                renderer->setAnchorPoint(Vec2::ZERO);
                renderer->setPosition(Vec2(x, y));
                m_elementRenderersContainer->addChild(renderer, 1);
                x += renderer->getContentSize().width;
            }
        }
        m_elementRenderersContainer->setContentSize(getContentSize());
    }
    m_elementRenders.clear();

    // With ignore size on, this reads back the container size set above, so the container must be
    // sized first. placeContainer comes last because it needs the final size.
    setContentSize(m_ignoreSize ? getVirtualRendererSize() : m_customSize);
    updateContentSizeWithTextureSize(getContentSize());
    placeContainer();
}

} // namespace mica::ui
