/*
 * Loads a bitmap font description, in text or binary form, into a table of glyph definitions, a
 * table of kerning amounts, the padding, the line height and the path of the page image. Loading
 * runs from the file through parseConfigData, which picks the parser by the first bytes; both
 * parsers feed the same addCharacter, addKerning and pagePath, so the results have one shape. Each
 * parser creates the character set before it reads any glyph, because addCharacter inserts into
 * it. The two hash tables own their elements and are emptied by hand in the destructor.
 */
#include "text/BMFontConfiguration.h"

#include <cstdio>
#include <cstring>

#include "core/base/Bytes.h"
#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/files/FileUtils.h"

namespace mica {
namespace {

// A line shorter than the prefix compares unequal, so short and empty lines need no check of their
// own.
bool startsWith(const std::string& line, const char* prefix) { return line.compare(0, std::strlen(prefix), prefix) == 0; }

// The item that starts at the first occurrence of `key` and runs to the next space; empty when the
// line lacks the key, so that the value keeps its default.
std::string itemOf(const std::string& line, const char* key)
{
    // The key is matched as plain text anywhere in the line, so a key must not also occur earlier
    // inside another item. "x=" is fine beside "xoffset=", which does not contain it.
    const auto start = line.find(key);
    if (start == std::string::npos)
        return {};
    const auto end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The format must repeat the key and fit the type of T, since sscanf writes through the pointer
// unchecked. When the item is missing or has no number after the key, value keeps what the caller
// put there.
template <typename T>
void readItem(const std::string& line, const char* key, const char* format, T& value)
{
    const std::string item = itemOf(line, key);
    if (!item.empty())
        std::sscanf(item.c_str(), format, &value);
}

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters:
// bytes 34 12 (hex) give 0x1234.
std::uint16_t readLE16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

} // namespace

BMFontConfiguration* BMFontConfiguration::create(const std::string& FNTfile)
{
    return autoreleaseIfInit(new BMFontConfiguration(), [&](BMFontConfiguration* c) { return c->initWithFNTfile(FNTfile); });
}

bool BMFontConfiguration::initWithFNTfile(const std::string& FNTfile)
{
    return parseConfigFile(FNTfile) != nullptr;
}

BMFontConfiguration::~BMFontConfiguration()
{
    purgeFontDefDictionary();
    purgeKerningDictionary();
}

void BMFontConfiguration::purgeFontDefDictionary()
{
    tFontDefHashElement* current = nullptr;
    tFontDefHashElement* next = nullptr;
    // HASH_ITER fetches the next element before the body runs, which is what allows the current
    // one to be unlinked and deleted here. Unlinking comes first because HASH_DEL still reads the
    // element's links.
    HASH_ITER(hh, m_fontDefDictionary, current, next)
    {
        HASH_DEL(m_fontDefDictionary, current);
        delete current;
    }
}

void BMFontConfiguration::purgeKerningDictionary()
{
    tKerningHashElement* current = nullptr;
    tKerningHashElement* next = nullptr;
    HASH_ITER(hh, m_kerningDictionary, current, next)
    {
        HASH_DEL(m_kerningDictionary, current);
        delete current;
    }
}

// The set returned belongs to this object and is replaced by the next parse, so callers must
// neither delete it nor keep it across one. Null means that the file could not be read or was
// empty, and makes initWithFNTfile fail.
std::set<unsigned int>* BMFontConfiguration::parseConfigFile(const std::string& controlFile)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(controlFile);
    const Data data = files->getDataFromFile(fullPath);
    if (data.isNull()) {
        log("BMFontConfiguration: cannot read %s", controlFile.c_str());
        return nullptr;
    }
    return parseConfigData(data.getBytes(), static_cast<size_t>(data.getSize()), controlFile);
}

std::set<unsigned int>* BMFontConfiguration::parseConfigData(const unsigned char* bytes, size_t size,
                                                             const std::string& controlFile)
{
    if (!bytes || size == 0)
        return nullptr;
    // The size is tested first so that memcmp stays inside a buffer of one or two bytes.
    if (size >= 3 && std::memcmp(bytes, "BMF", 3) == 0)
        return parseBinaryConfigFile(bytes, size, controlFile);
    // A text without any known line still returns a set, an empty one, so it counts as parsed.
    m_characterSet = std::make_unique<std::set<unsigned int>>();
    parseTextConfig(std::string(reinterpret_cast<const char*>(bytes), size), controlFile);
    return m_characterSet.get();
}

void BMFontConfiguration::parseTextConfig(const std::string& text, const std::string& controlFile)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its newline. It then ends at text.size(), and start moves past
        // the end, which stops the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;

        // The order of the tests matters: "chars count=95" also starts with "char" and would be
        // added as a glyph if the "chars c" test did not come first. A carriage return left at the
        // end of a line does no harm, as numbers stop before it and the page name is cut at its
        // quotes.
        if (startsWith(line, "info face")) {
            parseInfoArguments(line);
        } else if (startsWith(line, "common lineHeight")) {
            parseCommonArguments(line);
        } else if (startsWith(line, "page id")) {
            parseImageFileName(line, controlFile);
        } else if (startsWith(line, "chars c")) {
            // The character count: the table grows as characters come.
        } else if (startsWith(line, "char")) {
            BMFontDef definition;
            parseCharacterDefinition(line, definition);
            addCharacter(definition);
        } else if (startsWith(line, "kerning first")) {
            parseKerningEntry(line);
        }
    }
}

void BMFontConfiguration::addCharacter(const BMFontDef& definition)
{
    // The table stores the pointer itself, so the element stays allocated until
    // purgeFontDefDictionary deletes it.
    auto* element = new tFontDefHashElement{};
    element->key = definition.charID;
    element->fontDef = definition;
    HASH_ADD(hh, m_fontDefDictionary, key, sizeof(element->key), element);
    m_characterSet->insert(definition.charID);
}

void BMFontConfiguration::addKerning(unsigned int first, unsigned int second, int amount)
{
    auto* element = new tKerningHashElement{};
    // The pair is packed into one key with the first code in the high half: 65 and 86 give
    // 0x00410056. The masks keep the second code from spilling into the first one's half.
    element->key = (first & 0xFFFFu) << 16 | (second & 0xFFFFu);
    element->amount = amount;
    HASH_ADD(hh, m_kerningDictionary, key, sizeof(element->key), element);
}

void BMFontConfiguration::parseInfoArguments(const std::string& line)
{
    // The four numbers are separated by commas without spaces, so itemOf returns them as one item.
    // Their order is top, right, bottom, left: "padding=1,2,3,4" sets right to 2 and left to 4.
    const std::string item = itemOf(line, "padding=");
    if (!item.empty())
        std::sscanf(item.c_str(), "padding=%d,%d,%d,%d", &m_padding.top, &m_padding.right, &m_padding.bottom,
                    &m_padding.left);
}

void BMFontConfiguration::parseCommonArguments(const std::string& line)
{
    readItem(line, "lineHeight=", "lineHeight=%d", m_commonHeight);
    // scaleW, scaleH and pages are not used: the image tells its own size.
}

// The page image lies in the font's folder or below it: a name whose ".." parts climb out of that
// folder would reach files outside the resources. Empty when refused.
std::string BMFontConfiguration::pagePath(const std::string& page, const std::string& fntFile)
{
    int depth = 0;
    size_t start = 0;
    // The <= lets an empty name, or the empty part after a final slash, pass through as one more
    // part that changes nothing.
    while (start <= page.size()) {
        size_t end = page.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = page.size();
        const std::string part = page.substr(start, end - start);
        if (part == "..")
            --depth;
        else if (!part.empty() && part != ".")
            ++depth;
        // Tested after every part rather than at the end, since a later folder could hide the
        // climb: "../a/b" ends at depth 1 but is refused at -1, while "a/../b.png" goes 1, 0, 1
        // and is accepted.
        if (depth < 0) {
            log("BMFont: page '%s' lies outside the font's folder, refused", page.c_str());
            return "";
        }
        start = end + 1;
    }
    return FileUtils::getInstance()->fullPathFromRelativeFile(page, fntFile);
}

void BMFontConfiguration::parseImageFileName(const std::string& line, const std::string& fntFile)
{
    // The name is cut at its quotes instead of through itemOf, which would stop at the first space
    // inside it. A line lacking either quote leaves m_atlasName unchanged.
    const auto open = line.find('"');
    if (open == std::string::npos)
        return;
    const auto close = line.find('"', open + 1);
    if (close == std::string::npos)
        return;
    m_atlasName = pagePath(line.substr(open + 1, close - open - 1), fntFile);
}

void BMFontConfiguration::parseCharacterDefinition(const std::string& line, BMFontDef& characterDefinition)
{
    // "%d" needs an int to write to, so these three are read into ints and narrowed to the
    // definition's short fields afterwards.
    int xOffset = 0, yOffset = 0, xAdvance = 0;
    readItem(line, "id=", "id=%u", characterDefinition.charID);
    readItem(line, "x=", "x=%f", characterDefinition.rect.origin.x);
    readItem(line, "y=", "y=%f", characterDefinition.rect.origin.y);
    readItem(line, "width=", "width=%f", characterDefinition.rect.size.width);
    readItem(line, "height=", "height=%f", characterDefinition.rect.size.height);
    readItem(line, "xoffset=", "xoffset=%d", xOffset);
    readItem(line, "yoffset=", "yoffset=%d", yOffset);
    readItem(line, "xadvance=", "xadvance=%d", xAdvance);
    characterDefinition.xOffset = static_cast<short>(xOffset);
    characterDefinition.yOffset = static_cast<short>(yOffset);
    characterDefinition.xAdvance = static_cast<short>(xAdvance);
}

void BMFontConfiguration::parseKerningEntry(const std::string& line)
{
    int first = 0, second = 0, amount = 0;
    readItem(line, "first=", "first=%d", first);
    readItem(line, "second=", "second=%d", second);
    readItem(line, "amount=", "amount=%d", amount);
    addKerning(static_cast<unsigned int>(first), static_cast<unsigned int>(second), amount);
}

std::set<unsigned int>* BMFontConfiguration::parseBinaryConfigFile(const unsigned char* data, size_t size,
                                                                   const std::string& controlFile)
{
    m_characterSet = std::make_unique<std::set<unsigned int>>();
    size_t offset = 4; // "BMF" and the version
    while (offset < size) {
        // The loop condition keeps offset below size, so this subtraction cannot wrap. A block
        // header takes five bytes: one for the type and four for the little-endian block size.
        if (size - offset < 5) {
            log("BMFontConfiguration: %s ends inside a block header", controlFile.c_str());
            break;
        }
        const unsigned char blockType = data[offset];
        size_t blockSize = readLE32(data + offset + 1);
        offset += 5;
        // A block that claims more than the file holds is read as far as the file goes.
        if (blockSize > size - offset) {
            log("BMFontConfiguration: %s has a block of %zu bytes where %zu remain", controlFile.c_str(), blockSize,
                size - offset);
            // After the cut, offset lands exactly on size at the end of this round, so the loop
            // stops there. It also keeps every read below within the data.
            blockSize = size - offset;
        }
        const unsigned char* block = data + offset;

        switch (blockType) {
        case 1: // info
            // The padding bytes sit at 7 to 10, so a shorter block leaves the padding as it was.
            if (blockSize >= 11) {
                m_padding.top = block[7];
                m_padding.right = block[8];
                m_padding.bottom = block[9];
                m_padding.left = block[10];
            }
            break;
        case 2: // common
            if (blockSize >= 2)
                m_commonHeight = readLE16(block);
            break;
        case 3: { // pages: the first name only
            // The search is bounded by the block; a name with no zero byte runs to the block's
            // end.
            const auto* end = static_cast<const unsigned char*>(std::memchr(block, 0, blockSize));
            const size_t length = end ? static_cast<size_t>(end - block) : blockSize;
            if (blockSize > 0)
                m_atlasName = pagePath(std::string(reinterpret_cast<const char*>(block), length), controlFile);
            break;
        }
        case 4: // characters
            // Each record takes 20 bytes, of which the last two are not read. An incomplete record
            // at the end is dropped: a block of 50 bytes gives the glyphs at 0 and 20.
            for (size_t i = 0; i + 20 <= blockSize; i += 20) {
                const unsigned char* record = block + i;
                BMFontDef definition;
                definition.charID = readLE32(record);
                definition.rect.origin.x = readLE16(record + 4);
                definition.rect.origin.y = readLE16(record + 6);
                definition.rect.size.width = readLE16(record + 8);
                definition.rect.size.height = readLE16(record + 10);
                // Offsets and advance are signed: the cast to short turns 0xFFFE back into -2,
                // where the unsigned value would be 65534.
                definition.xOffset = static_cast<short>(readLE16(record + 12));
                definition.yOffset = static_cast<short>(readLE16(record + 14));
                definition.xAdvance = static_cast<short>(readLE16(record + 16));
                addCharacter(definition);
            }
            break;
        case 5: // kerning pairs
            for (size_t i = 0; i + 10 <= blockSize; i += 10) {
                const unsigned char* record = block + i;
                // A record is two 32-bit codes and a signed 16-bit amount. Without the cast to
                // short, a pair drawn closer by 1 would read as 65535.
                addKerning(readLE32(record), readLE32(record + 4), static_cast<short>(readLE16(record + 8)));
            }
            break;
        default:
            break;
        }
        // Advances by the block's size rather than by what was read, so unknown types and leftover
        // bytes are skipped and the next header is found.
        offset += blockSize;
    }
    return m_characterSet.get();
}

} // namespace mica
