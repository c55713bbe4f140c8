#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include <uthash.h>

#include "core/base/Ref.h"
#include "core/math/Geometry.h"

namespace mica {

/// One character of a bitmap font: its rectangle in the image (pixels, y down) and its placement.
struct BMFontDef {
    unsigned int charID{0};
    Rect rect;
    short xOffset{0};
    short yOffset{0};
    short xAdvance{0};
};

/// Padding read from a descriptor (not used for layout).
struct BMFontPadding {
    int left{0};
    int top{0};
    int right{0};
    int bottom{0};
};

struct tFontDefHashElement {
    unsigned int key;
    BMFontDef fontDef;
    UT_hash_handle hh;
};

struct tKerningHashElement {
    /// (first & 0xFFFF) << 16 | (second & 0xFFFF)
    unsigned int key;
    int amount;
    UT_hash_handle hh;
};

/**
 * @brief A parsed bitmap-font descriptor, in its text form or its binary form ("BMF" first): the
 * characters, the kerning pairs, the line height, the padding and the glyph image's full path.
 *
 * Descriptors are outside input: a line without one of its keys leaves that value 0, and a binary
 * block that claims more bytes than the file holds is read only as far as the file goes. When a
 * character or kerning pair is listed twice, both entries are kept (in order). Main thread only.
 */
class BMFontConfiguration : public Ref {
public:
    /// Autoreleased; null when the file cannot be read or yields no character set.
    static BMFontConfiguration* create(const std::string& FNTfile);

    BMFontConfiguration() = default;
    ~BMFontConfiguration() override;
    BMFontConfiguration(const BMFontConfiguration&) = delete;
    BMFontConfiguration& operator=(const BMFontConfiguration&) = delete;

    bool initWithFNTfile(const std::string& FNTfile);

    /// Parses descriptor bytes as read from `controlFile` (whose folder the image name is relative to).
    /// Returns the character set, or null for empty input.
    std::set<unsigned int>* parseConfigData(const unsigned char* bytes, size_t size, const std::string& controlFile);

    std::set<unsigned int>* getCharacterSet() const { return m_characterSet.get(); }
    tFontDefHashElement* getFontDefDictionary() const { return m_fontDefDictionary; }
    tKerningHashElement* getKerningDictionary() const { return m_kerningDictionary; }
    int getCommonHeight() const { return m_commonHeight; }
    const BMFontPadding& getPadding() const { return m_padding; }
    const std::string& getAtlasName() const { return m_atlasName; }
    void setAtlasName(const std::string& atlasName) { m_atlasName = atlasName; }

    void purgeFontDefDictionary();
    void purgeKerningDictionary();

private:
    std::set<unsigned int>* parseConfigFile(const std::string& controlFile);
    std::set<unsigned int>* parseBinaryConfigFile(const unsigned char* data, size_t size, const std::string& controlFile);
    void parseTextConfig(const std::string& text, const std::string& controlFile);
    void parseInfoArguments(const std::string& line);
    void parseCommonArguments(const std::string& line);
    void parseImageFileName(const std::string& line, const std::string& fntFile);
    static std::string pagePath(const std::string& page, const std::string& fntFile);
    void parseCharacterDefinition(const std::string& line, BMFontDef& characterDefinition);
    void parseKerningEntry(const std::string& line);
    void addCharacter(const BMFontDef& definition);
    void addKerning(unsigned int first, unsigned int second, int amount);

    tFontDefHashElement* m_fontDefDictionary{nullptr};
    int m_commonHeight{0};
    BMFontPadding m_padding;
    std::string m_atlasName;
    tKerningHashElement* m_kerningDictionary{nullptr};
    std::unique_ptr<std::set<unsigned int>> m_characterSet;
};

} // namespace mica
