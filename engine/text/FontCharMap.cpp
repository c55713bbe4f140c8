/*
 * Describes an image of equal character cells and turns it into an atlas. The create functions
 * check the cell size and obtain the texture, and createFontAtlas then walks the grid and gives
 * consecutive character codes to the cells. Cell sizes are held in points, so the property list's
 * pixel sizes are divided by the content scale factor first. The font only borrows its texture,
 * which therefore has to stay alive until createFontAtlas has handed it to the atlas.
 */
#include "text/FontCharMap.h"

#include "core/base/Log.h"
#include "core/math/SafeFloat.h"
#include "core/base/Value.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "renderer/Texture2D.h"
#include "text/FontAtlas.h"
#include "text/detail/FontTexture.h"

namespace mica {
namespace {

// A cell without width or height would divide the image by zero.
bool cellsHaveSize(int itemWidth, int itemHeight)
{
    if (itemWidth > 0 && itemHeight > 0)
        return true;
    log("FontCharMap: cells of %d x %d", itemWidth, itemHeight);
    return false;
}

} // namespace

FontCharMap* FontCharMap::create(const std::string& plistFile)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(plistFile);
    const auto slash = path.rfind('/');
    // The image name is taken relative to the list's own folder: "fonts/digits.plist" gives
    // "fonts/".
    const std::string folder = (slash == std::string::npos ? path : path.substr(0, slash)) + "/";
    const ValueMap dict = files->getValueMapFromFile(path);
    if (dict.empty()) {
        log("FontCharMap: cannot read %s", plistFile.c_str());
        return nullptr;
    }
    // A missing key yields an empty Value, so each entry can be read without a separate check.
    auto value = [&](const char* key) {
        auto it = dict.find(key);
        return it == dict.end() ? Value() : it->second;
    };
    const float scale = Director::getInstance()->getContentScaleFactor();
    // Pixels to points, fraction dropped: 33 pixels at a scale of 2 become 16.
    const auto width = static_cast<int>(static_cast<unsigned>(static_cast<float>(value("itemWidth").asInt()) / scale));
    const auto height = static_cast<int>(static_cast<unsigned>(static_cast<float>(value("itemHeight").asInt()) / scale));
    // Checked after the division, because a small cell can vanish in it: 1 pixel at a scale of 2
    // becomes 0 and is refused.
    if (!cellsHaveSize(width, height))
        return nullptr;
    Texture2D* texture = detail::addFontImage(folder + value("textureFilename").asString());
    if (!texture)
        return nullptr;
    auto* font = new FontCharMap(texture, width, height, value("firstChar").asInt());
    font->autorelease();
    return font;
}

FontCharMap* FontCharMap::create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    if (!cellsHaveSize(itemWidth, itemHeight))
        return nullptr;
    Texture2D* texture = detail::addFontImage(charMapFile);
    if (!texture)
        return nullptr;
    auto* font = new FontCharMap(texture, itemWidth, itemHeight, startCharMap);
    font->autorelease();
    return font;
}

FontCharMap* FontCharMap::create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    // Both conditions matter to createFontAtlas, which reads the texture's size and divides by the
    // cell's.
    if (!texture || !cellsHaveSize(itemWidth, itemHeight))
        return nullptr;
    auto* font = new FontCharMap(texture, itemWidth, itemHeight, startCharMap);
    font->autorelease();
    return font;
}

FontCharMap::FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
    : m_texture(texture), m_mapStartChar(startCharMap), m_itemWidth(itemWidth), m_itemHeight(itemHeight)
{
}

void FontCharMap::getHorizontalKerningForTextUTF16(const std::u16string& text, std::vector<int>& outKernings) const
{
    // One zero per code unit, so the result has the text's length, and is empty for empty text.
    outKernings.assign(text.length(), 0);
}

FontAtlas* FontCharMap::createFontAtlas()
{
    auto* atlas = new FontAtlas(*this);
    atlas->setCommonLineHeight(static_cast<float>(m_itemHeight));

    const Size content = m_texture->getContentSize();
    // Only whole cells count: a content size of 100 x 50 with 16 x 16 cells gives 6 columns and 3
    // rows, and the strips left over at the right and bottom are ignored.
    const int columns = static_cast<int>(content.width / static_cast<float>(m_itemWidth));
    const int rows = static_cast<int>(content.height / static_cast<float>(m_itemHeight));
    // Saturated: a script's cell width times the scale factor may pass the int range.
    const int advance = saturatedInt(static_cast<double>(m_itemWidth) * Director::getInstance()->getContentScaleFactor());

    // One definition is reused for the whole grid; the loop changes just the code and the
    // position.
    FontLetterDefinition letter;
    letter.width = static_cast<float>(m_itemWidth);
    letter.height = static_cast<float>(m_itemHeight);
    letter.validDefinition = true;
    letter.xAdvance = advance;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // With 6 columns and first character 32, row 2, column 3 gets 32 + 15 = 47. The sum is
            // unsigned, so a large first character wraps instead of overflowing a signed int, and
            // the result is cut to 16 bits.
            letter.letterCharUTF16 = static_cast<unsigned short>(static_cast<unsigned>(m_mapStartChar) +
                                                                 static_cast<unsigned>(row * columns + column));
            // The cell's corner in points, the same unit as width and height; only the advance is
            // scaled to pixels.
            letter.U = static_cast<float>(column * m_itemWidth);
            letter.V = static_cast<float>(row * m_itemHeight);
            atlas->addLetterDefinition(letter);
        }
    }
    atlas->addTexture(m_texture, 0);
    return atlas;
}

} // namespace mica
