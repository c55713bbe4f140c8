/*
 * Builds and refreshes the textured quads that show a text from a character-map image with cells
 * of one fixed size. The create functions allocate a label and run an initWithString overload; the
 * property-list overload leads to the image-file one, and that to the texture one, which sets up
 * the atlas and calls setString. From there updateAtlasValues writes texture coordinates, corners
 * and colours for each byte, while updateColor rewrites the colours alone. They share m_string and
 * the inherited texture atlas.
 */
#include "text/LabelAtlas.h"

#include <new>

#include "core/base/Log.h"
#include "core/base/StringFormat.h"
#include "core/base/Value.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

namespace mica {

namespace {

// The constructor is protected, so the static members do the allocation and hand the object in
// with its init call. A label whose init fails is deleted directly, which is right only because
// autorelease has not yet been called on it.
template <typename Init> LabelAtlas* createLabelAtlas(LabelAtlas* label, Init init)
{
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

LabelAtlas* LabelAtlas::create()
{
    auto* label = new (std::nothrow) LabelAtlas();
    if (label)
        label->autorelease();
    return label;
}

LabelAtlas* LabelAtlas::create(const std::string& text, const std::string& charMapFile, int itemWidth,
                               int itemHeight, int startCharMap)
{
    return createLabelAtlas(new (std::nothrow) LabelAtlas(), [&](LabelAtlas* label) {
        return label->initWithString(text, charMapFile, itemWidth, itemHeight, startCharMap);
    });
}

LabelAtlas* LabelAtlas::create(const std::string& text, const std::string& fntFile)
{
    return createLabelAtlas(new (std::nothrow) LabelAtlas(),
                            [&](LabelAtlas* label) { return label->initWithString(text, fntFile); });
}

bool LabelAtlas::initWithString(const std::string& text, const std::string& charMapFile, int itemWidth,
                                int itemHeight, int startCharMap)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(charMapFile) : nullptr;
    if (!texture) {
        log("LabelAtlas: cannot load the image %s", charMapFile.c_str());
        return false;
    }
    return initWithString(text, texture, itemWidth, itemHeight, startCharMap);
}

bool LabelAtlas::initWithString(const std::string& text, Texture2D* texture, int itemWidth, int itemHeight,
                                int startCharMap)
{
    if (!texture)
        return false;
    if (!AtlasNode::initWithTexture(texture, itemWidth, itemHeight, static_cast<int>(text.length())))
        return false;
    // setString lays out the cells at once and subtracts this value from each byte, so it has to
    // be set first.
    m_mapStartChar = startCharMap;
    setString(text);
    return true;
}

bool LabelAtlas::initWithString(const std::string& text, const std::string& fntFile)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(fntFile);
    const ValueMap dict = files->getValueMapFromFile(path);
    if (dict.empty()) {
        log("LabelAtlas: cannot read %s", fntFile.c_str());
        return false;
    }
    auto value = [&](const char* key) {
        auto it = dict.find(key);
        return it == dict.end() ? Value() : it->second;
    };
    // The image is looked up beside the property list. The slash is kept, so "fonts/digits.plist"
    // with "digits.png" gives "fonts/digits.png"; a path without a slash gives an empty folder.
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const float scale = Director::getInstance()->getContentScaleFactor();
    // The list holds pixels and the label works in points: 32 at a scale factor of 2 becomes 16,
    // and 33 also becomes 16 because the cast drops the fraction.
    const auto width = static_cast<unsigned>(static_cast<float>(value("itemWidth").asInt()) / scale);
    const auto height = static_cast<unsigned>(static_cast<float>(value("itemHeight").asInt()) / scale);
    return initWithString(text, folder + value("textureFilename").asString(), static_cast<int>(width),
                          static_cast<int>(height), value("firstChar").asInt());
}

void LabelAtlas::setString(const std::string& label)
{
    const auto length = static_cast<ssize_t>(label.length());
    // One quad a byte: a text the atlas may not hold is refused whole, the old one kept.
    if (length > TextureAtlas::maxQuads()) {
        log("LabelAtlas: %ld characters are more than %ld (setting \"%s\")", static_cast<long>(length),
            static_cast<long>(TextureAtlas::maxQuads()), TextureAtlas::kMaxQuadsSetting);
        return;
    }
    if (m_textureAtlas && length > m_textureAtlas->getTotalQuads())
        m_textureAtlas->resizeCapacity(length);
    m_string = label;
    updateAtlasValues();
    setContentSize(Size(static_cast<float>(length * m_itemWidth), static_cast<float>(m_itemHeight)));
    // The atlas keeps its larger quad count when the text gets shorter, so this number sets how
    // much is drawn: after "100" becomes "99" the atlas still has three quads, and two are to be
    // drawn.
    m_quadsToDraw = length;
}

void LabelAtlas::updateAtlasValues()
{
    // m_itemsPerRow divides the cell number below, so zero has to stop here.
    if (m_itemsPerRow == 0 || !m_textureAtlas)
        return;
    Texture2D* texture = m_textureAtlas->getTexture();
    if (!texture)
        return;
    const auto length = static_cast<ssize_t>(m_string.length());
    if (length > m_textureAtlas->getCapacity() && !m_textureAtlas->resizeCapacity(length))
        return;

    // Cell sizes are in points while the texture is measured in pixels, so they are scaled up
    // unless the node ignores the scale factor.
    const float scale = m_ignoreContentScaleFactor ? 1.0f : Director::getInstance()->getContentScaleFactor();
    const float itemWidthInPixels = m_itemWidth * scale;
    const float itemHeightInPixels = m_itemHeight * scale;
    const auto textureWide = static_cast<float>(texture->getPixelsWide());
    const auto textureHigh = static_cast<float>(texture->getPixelsHigh());
    const Color4B color(m_displayedColor.r, m_displayedColor.g, m_displayedColor.b, m_displayedOpacity);

    // Fetched after the resize above, since growing the atlas may move its quads.
    V3F_C4B_T2F_Quad* quads = m_textureAtlas->getQuads();
    for (ssize_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(m_string[static_cast<size_t>(i)]);
        // The subtraction wraps at 256, so a byte below the start character still gives a cell
        // from 0 to 255. With a start of 32, 'A' (65) is cell 33, and with 10 cells a row that is
        // row 3, column 3; byte 10 gives cell 234.
        const int cell = static_cast<int>(static_cast<unsigned char>(byte - m_mapStartChar));
        const int row = cell / m_itemsPerRow;
        const int column = cell % m_itemsPerRow;

        // Fractions of the texture: column 3 of 32-pixel cells in a texture 256 pixels wide runs
        // from 0.375 to 0.5.
        const float left = column * itemWidthInPixels / textureWide;
        const float right = left + itemWidthInPixels / textureWide;
        const float top = row * itemHeightInPixels / textureHigh;
        const float bottom = top + itemHeightInPixels / textureHigh;

        V3F_C4B_T2F_Quad& quad = quads[i];
        quad.tl.texCoords = Tex2F(left, top);
        quad.tr.texCoords = Tex2F(right, top);
        quad.bl.texCoords = Tex2F(left, bottom);
        quad.br.texCoords = Tex2F(right, bottom);

        // Cells sit side by side from x = 0 with their bottoms at y = 0: at 16 points wide, the
        // byte at index 2 spans 32 to 48.
        const auto x0 = static_cast<float>(i * m_itemWidth);
        const auto x1 = static_cast<float>((i + 1) * m_itemWidth);
        const auto h = static_cast<float>(m_itemHeight);
        quad.bl.vertices = Vec3(x0, 0, 0);
        quad.br.vertices = Vec3(x1, 0, 0);
        quad.tl.vertices = Vec3(x0, h, 0);
        quad.tr.vertices = Vec3(x1, h, 0);
        quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = color;
    }
    if (length > 0) {
        m_textureAtlas->setDirty(true);
        if (m_textureAtlas->getTotalQuads() < length)
            m_textureAtlas->increaseTotalQuadsWith(length - m_textureAtlas->getTotalQuads());
    }
}

void LabelAtlas::updateColor()
{
    if (!m_textureAtlas)
        return;
    Color4B color(m_displayedColor.r, m_displayedColor.g, m_displayedColor.b, m_displayedOpacity);
    // Where opacity modifies RGB, the channels are scaled by it: a red of 200 at opacity 128
    // becomes 100, with the fraction cut off.
    if (m_isOpacityModifyRGB) {
        color.r = static_cast<uint8_t>(color.r * m_displayedOpacity / 255.0f);
        color.g = static_cast<uint8_t>(color.g * m_displayedOpacity / 255.0f);
        color.b = static_cast<uint8_t>(color.b * m_displayedOpacity / 255.0f);
    }
    V3F_C4B_T2F_Quad* quads = m_textureAtlas->getQuads();
    // Capacity also bounds the loop, because m_string is stored before updateAtlasValues tries to
    // grow the atlas, and that attempt can fail.
    const auto length = std::min(static_cast<ssize_t>(m_string.length()), m_textureAtlas->getCapacity());
    for (ssize_t i = 0; i < length; ++i) {
        quads[i].bl.colors = quads[i].br.colors = quads[i].tl.colors = quads[i].tr.colors = color;
        m_textureAtlas->updateQuad(&quads[i], i);
    }
}

std::string LabelAtlas::getDescription() const
{
    return StringUtils::format("<LabelAtlas | Tag = %d, Label = '%s'>", m_tag, m_string.c_str());
}

} // namespace mica
