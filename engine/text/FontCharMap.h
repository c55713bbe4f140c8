#pragma once

#include <string>

#include "text/Font.h"

namespace mica {

class Texture2D;

/**
 * @brief A character map: an image cut into equal cells, one character per cell in code order
 * from the first character, row by row. Its atlas is the image as page 0. No kerning. Main thread
 * only.
 */
class FontCharMap : public Font {
public:
    /// From a property list ("textureFilename", "itemWidth", "itemHeight" in pixels, "firstChar").
    /// Autoreleased; null when the image does not load or the cells have no size.
    static FontCharMap* create(const std::string& plistFile);
    /// Cell sizes in points of the image's content size.
    static FontCharMap* create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    /// The texture is not retained by the font; the atlas retains it.
    static FontCharMap* create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

    void getHorizontalKerningForTextUTF16(const std::u16string& text, std::vector<int>& outKernings) const override;
    FontAtlas* createFontAtlas() override;

protected:
    FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

private:
    Texture2D* m_texture;
    int m_mapStartChar;
    int m_itemWidth;
    int m_itemHeight;
};

} // namespace mica
