/*
 * Reads TMX text into tileset, layer and object group records through SAX events that arrive in
 * document order. startElement routes each known tag to a method that appends a record or fills
 * the newest one, and m_parentElement remembers which record a following property belongs to. Tile
 * numbers are either written at once from tile elements or gathered as base64 text and unpacked
 * when the data element ends. An external tileset is read by a nested parser that reports to the
 * same object, so it shares the reading state. A layer that cannot be read stays in the list
 * without tiles.
 */
#include "effects/TMXXMLParser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/support/Base64.h"
#include "platform/linux/FileUtilsLinux.h"

namespace mica {
namespace {

// Attribute readers: an absent attribute reads as "", 0 or false, never as an error.
std::string attrText(const ValueMap& attributes, const char* name)
{
    auto it = attributes.find(name);
    return it == attributes.end() ? std::string() : it->second.asString();
}

// The leading decimal number, fractions cut off, as the low 32 bits (so flag bits written as large
// decimal numbers survive).
int attrInt(const ValueMap& attributes, const char* name)
{
    const std::string text = attrText(attributes, name);
    // strtoll gives 0 for text without digits. 2147483649 does not fit an int, so it passes
    // through 32 unsigned bits and comes out negative; cast back to uint32_t it is the top bit and
    // tile 1 again.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

float attrFloat(const ValueMap& attributes, const char* name)
{
    return static_cast<float>(std::strtod(attrText(attributes, name).c_str(), nullptr));
}

bool attrBool(const ValueMap& attributes, const char* name)
{
    // Only "0" and "false" read as false. Empty text reads as true, so callers check with count
    // that the attribute is there before they ask.
    const std::string text = attrText(attributes, name);
    return !(text == "0" || text == "false");
}

Value attrValue(const ValueMap& attributes, const char* name)
{
    // A null value, unlike the empty text of attrText, lets a stored key tell a missing attribute
    // from an empty one.
    auto it = attributes.find(name);
    return it == attributes.end() ? Value() : it->second;
}

// A float that is cut to an int without undefined behaviour; out of range or NaN gives 0.
int cutToInt(double value)
{
    // Negated so that NaN, for which both comparisons are false, is caught as well. Inside the
    // range 63.75 gives 63 and -2.5 gives -2.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return 0;
    return static_cast<int>(value);
}

/// Folds "." and ".." out of a path lexically; false when ".." climbs above its start.
bool normalisePath(const std::string& path, std::string* out)
{
    // Empty parts and "." vanish, so "/a//b/./../c" gives "/a/c". The leading slash is remembered
    // apart because the split drops it.
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            // Nothing is written to out in this case, so callers test the result before they use
            // it.
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i)
        result += (i ? "/" : "") + parts[i];
    *out = result;
    return true;
}

bool isInside(const std::string& path, const std::string& folder)
{
    std::string root;
    // The file system's root is no resource folder (TMX text read without resources names "/").
    if (!normalisePath(folder, &root) || root.empty() || root == "/")
        return false;
    // The slash after the root keeps "/res/mapsold/a.png" out of "/res/maps", which a bare prefix
    // test would let in. The path must already be normalised; the folder itself does not count as
    // inside.
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

/**
 * A path named inside a map: the folder of the file that names it followed by the source. It may
 * go up out of that folder only as far as it stays inside `alsoAllowed` (the map's folder) or a
 * resource folder. Empty when refused.
 */
std::string resolveInsideResources(const std::string& folder, const std::string& source,
                                   const std::string& alsoAllowed = "")
{
    std::string joined;
    // With the folder "/res/maps/" the source "../tiles/a.png" becomes "/res/tiles/a.png". That
    // lies outside the folder, so it passes only when alsoAllowed or a search path such as "/res"
    // holds it.
    if (!normalisePath(folder + source, &joined) || joined.empty()) {
        log("TMX: '%s%s' leads out of the resource folders, refused", folder.c_str(), source.c_str());
        return "";
    }
    if (joined[0] != '/')
        return joined; // relative names stay inside the search paths (FileUtils refuses climbing)
    if (isInside(joined, folder) || (!alsoAllowed.empty() && isInside(joined, alsoAllowed)))
        return joined;
    for (const std::string& searchPath : FileUtils::getInstance()->getSearchPaths()) {
        // Search paths may be relative; they are put under the resource root first, because joined
        // is absolute here.
        const std::string root =
            !searchPath.empty() && searchPath[0] == '/' ? searchPath : FileUtilsLinux::getResourceRoot() + searchPath;
        if (isInside(joined, root))
            return joined;
    }
    log("TMX: '%s' lies outside the resource folders, refused", joined.c_str());
    return "";
}

uint32_t readLittleEndian32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
           | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

/**
 * Inflates a zlib or gzip stream into `out`, stopping once `outLength` bytes are there: what a
 * layer cannot hold is never inflated. False for a corrupt or truncated stream; a shorter complete
 * stream leaves the rest of `out` as it was.
 */
bool inflateAtMost(const unsigned char* in, size_t inLength, unsigned char* out, size_t outLength)
{
    // The zeroed fields make zlib use its default allocator.
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 32) != Z_OK) // 32: the header says zlib or gzip
        return false;
    stream.next_in = const_cast<unsigned char*>(in);
    // zlib counts in 32 bits, so a longer length is capped instead of losing its high bits.
    stream.avail_in = static_cast<uInt>(std::min<size_t>(inLength, UINT32_MAX));
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(std::min<size_t>(outLength, UINT32_MAX));
    int status = Z_OK;
    // Ends when the output is full, the stream ends or zlib reports an error. A truncated stream
    // runs out of input with output space left; inflate then makes no progress and returns
    // Z_BUF_ERROR, which counts as failure below.
    while (status == Z_OK && stream.avail_out > 0)
        status = inflate(&stream, Z_NO_FLUSH);
    inflateEnd(&stream);
    // Z_OK with a full output is success too: the stream may go on, but the caller has all the
    // bytes it asked for.
    return status == Z_STREAM_END || (status == Z_OK && stream.avail_out == 0);
}

int settingInRange(const char* name, int fallback, int highest)
{
    // A negative setting becomes 0, which refuses every layer or point list it governs; one above
    // the hard limit is lowered to it.
    return std::clamp(Settings::getInstance()->getInt(name, fallback), 0, highest);
}

} // namespace

// ---- records ---------------------------------------------------------------------------------

TMXLayerInfo::~TMXLayerInfo()
{
    // The reader makes these arrays with calloc, hence free. With m_ownTiles false the array
    // belongs to someone else and is left alone.
    if (m_ownTiles)
        std::free(m_tiles);
}

int TMXLayerInfo::maxCells()
{
    return settingInRange(kMaxCellsSetting, kDefaultMaxCells, kMaxCells);
}

int TMXMapInfo::maxMapCells()
{
    return settingInRange(kMaxMapCellsSetting, kDefaultMaxMapCells, kMaxMapCells);
}

int TMXMapInfo::maxObjectPoints()
{
    return settingInRange(kMaxObjectPointsSetting, kDefaultMaxObjectPoints, kMaxObjectPoints);
}

int TMXLayerInfo::cellCount(const Size& layerSize)
{
    const double columns = layerSize.width, rows = layerSize.height;
    // Negated so that a NaN size gives 0 cells as well.
    if (!(columns >= 1 && rows >= 1))
        return 0;
    // Each side loses its fraction before the product, so 10.9 x 5.2 gives 50 cells. The product
    // stays a double, so a huge size is compared with the limit instead of overflowing an int.
    const double cells = std::floor(columns) * std::floor(rows);
    if (!(cells <= maxCells()))
        return 0;
    return static_cast<int>(cells);
}

Rect TMXTilesetInfo::getRectForGID(uint32_t gid) const
{
    // Flags are dropped first. A GID below m_firstGid wraps to a huge number here, so ask holdsGID
    // beforehand when the GID may belong to another tileset.
    const uint32_t local = (gid & kTMXFlippedMask) - m_firstGid;
    const float stride = m_tileSize.width + static_cast<float>(m_spacing);
    // A zero or negative stride fits no tile across: everything lies in the top row.
    uint32_t perRow = 0;
    if (stride > 0) {
        // The last tile of a row needs no spacing after it, so one spacing is added to the width.
        // An image 256 wide with tiles of 32, spacing 2 and margin 1 fits 256 / 34, cut to 7;
        // local tile 9 then lies in row 1, column 2, at x 69 and y 35.
        const double fit = (m_imageSize.width - 2.0 * m_margin + m_spacing) / stride;
        // The range is tested before the cast because converting a double that does not fit
        // uint32_t is undefined.
        perRow = fit >= 1 && fit < 4294967296.0 ? static_cast<uint32_t>(fit) : 0;
    }
    const uint32_t q = perRow ? local / perRow : 0;
    const uint32_t r = perRow ? local % perRow : local;
    return Rect(static_cast<float>(m_margin) + static_cast<float>(r) * stride,
                static_cast<float>(m_margin) + static_cast<float>(q) * (m_tileSize.height + static_cast<float>(m_spacing)),
                m_tileSize.width, m_tileSize.height);
}

uint32_t TMXTilesetInfo::getTileCount() const
{
    // Counts tiles along one axis by the formula getRectForGID uses for a row, so the two must
    // change together. An axis that fits no tile gives 0, and with it the whole tileset.
    auto fit = [](double image, int margin, int spacing, double tile) {
        const double stride = tile + spacing;
        const double count = stride > 0 ? std::floor((image - 2.0 * margin + spacing) / stride) : 0;
        return count >= 1 ? std::min(count, 4294967295.0) : 0.0;
    };
    const double count = fit(m_imageSize.width, m_margin, m_spacing, m_tileSize.width)
                         * fit(m_imageSize.height, m_margin, m_spacing, m_tileSize.height);
    return static_cast<uint32_t>(std::min(count, 4294967295.0));
}

bool TMXTilesetInfo::holdsGID(uint32_t gid) const
{
    const uint32_t tile = gid & kTMXFlippedMask;
    // The lower bound comes first because the subtraction would wrap for a smaller number. With
    // first GID 101 and 49 tiles, 149 is held and 150 is not.
    return tile >= m_firstGid && tile - m_firstGid < getTileCount();
}

void tmxReportTilesPastTileset(const std::string& layerName, const uint32_t* tiles, int cells,
                               const TMXTilesetInfo* tileset)
{
    if (!tiles || !tileset)
        return;
    int past = 0;
    for (int i = 0; i < cells; ++i) {
        const uint32_t tile = tiles[i] & kTMXFlippedMask;
        // Numbers below the first GID are not counted: if they belong to a tileset, it is another
        // one.
        if (tile >= tileset->m_firstGid && !tileset->holdsGID(tile))
            ++past;
    }
    if (past > 0)
        log("TMX: layer '%s' has %d tiles past the last tile of tileset '%s', not drawn", layerName.c_str(), past,
            tileset->m_name.c_str());
}

// ---- map description -------------------------------------------------------------------------

TMXMapInfo* TMXMapInfo::create(const std::string& tmxFile)
{
    auto* info = new (std::nothrow) TMXMapInfo();
    if (info && info->initWithTMXFile(tmxFile)) {
        info->autorelease();
        return info;
    }
    delete info;
    return nullptr;
}

TMXMapInfo* TMXMapInfo::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    auto* info = new (std::nothrow) TMXMapInfo();
    if (info && info->initWithXML(tmxString, resourcePath)) {
        info->autorelease();
        return info;
    }
    delete info;
    return nullptr;
}

TMXMapInfo::TMXMapInfo() = default;
TMXMapInfo::~TMXMapInfo() = default;

// Resets the reading state but not the lists of layers and tilesets, so one object reads one map;
// a second init would append to what the first one left.
void TMXMapInfo::internalInit(const std::string& tmxFileName, const std::string& resourcePath)
{
    if (!tmxFileName.empty())
        m_TMXFileName = FileUtils::getInstance()->fullPathForFilename(tmxFileName);
    if (!resourcePath.empty())
        m_resources = resourcePath;
    m_objectGroups.reserve(4);
    m_currentString.clear();
    m_storingCharacters = false;
    m_layerAttribs = TMXLayerAttribNone;
    m_parentElement = TMXPropertyNone;
    m_currentFirstGID = -1;
}

bool TMXMapInfo::initWithTMXFile(const std::string& tmxFile)
{
    internalInit(tmxFile, "");
    // Checked here so that the message names the map; parseXMLFile itself only reports a file that
    // is there but empty.
    if (m_TMXFileName.empty() || !FileUtils::getInstance()->isFileExist(m_TMXFileName)) {
        log("TMX: map '%s' is missing, not read", tmxFile.c_str());
        return false;
    }
    return parseXMLFile(m_TMXFileName);
}

bool TMXMapInfo::initWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    internalInit("", resourcePath);
    return parseXMLString(tmxString);
}

// Also entered from startTileset while the outer parse is still running, so each call has a parser
// of its own, and all of them report to this object.
bool TMXMapInfo::parseXMLFile(const std::string& xmlFilename)
{
    const std::string path = FileUtils::getInstance()->fullPathForFilename(xmlFilename);
    const Data data = path.empty() ? Data() : FileUtils::getInstance()->getDataFromFile(path);
    if (data.isNull()) {
        if (!path.empty() && FileUtils::getInstance()->isFileExist(path) && FileUtils::getInstance()->getFileSize(path) == 0)
            log("TMX: '%s' is an empty file, not read", xmlFilename.c_str());
        return false;
    }
    SAXParser parser; // it reports malformed or empty text itself
    if (!parser.init("UTF-8"))
        return false;
    parser.setDelegator(this);
    return parser.parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

bool TMXMapInfo::parseXMLString(const std::string& xmlString)
{
    if (xmlString.empty()) {
        log("TMX: empty map text, not read");
        return false;
    }
    SAXParser parser;
    if (!parser.init("UTF-8"))
        return false;
    parser.setDelegator(this);
    return parser.parse(xmlString.c_str(), xmlString.size());
}

// The folder that names in the map are relative to: the map file's own, else the resource path.
// With neither, images get "" and stay relative names for FileUtils to look up, while tilesets get
// "/", which makes an absolute name that must then lie under a search path.
std::string TMXMapInfo::mapFolder(bool slashAfterEmptyResources) const
{
    const size_t slash = m_TMXFileName.find_last_of('/');
    if (slash != std::string::npos)
        return m_TMXFileName.substr(0, slash + 1);
    if (m_resources.empty())
        return slashAfterEmptyResources ? "/" : "";
    return m_resources + "/";
}

void TMXMapInfo::startElement(void* /*ctx*/, const char* name, const char** atts)
{
    ValueMap attributes;
    // The array runs name, value, name, value and ends with a null; the pointer itself may be null
    // as well.
    for (const char** a = atts; a && a[0] && a[1]; a += 2)
        attributes.emplace(a[0], Value(a[1]));
    const std::string element = name;

    if (element == "map")
        startMap(attributes);
    else if (element == "tileset")
        startTileset(attributes);
    else if (element == "tile")
        startTile(attributes);
    else if (element == "layer")
        startLayer(attributes);
    else if (element == "objectgroup")
        startObjectGroup(attributes);
    else if (element == "image")
        startImage(attributes);
    else if (element == "data")
        startData(attributes);
    else if (element == "object")
        startObject(attributes);
    else if (element == "property")
        startProperty(attributes);
    else if (element == "polygon")
        readPoints(attributes, "points");
    else if (element == "polyline")
        readPoints(attributes, "polylinePoints");
    else if (element == "group")
        startGroup(attributes);
    else if (element == "tileoffset") {
        if ((attrFloat(attributes, "x") != 0 || attrFloat(attributes, "y") != 0) && !m_tilesets.empty())
            noteNotDrawn("tileoffset", "a <tileoffset> (tileset '" + m_tilesets.back()->m_name + "')");
    } else if (element == "imagelayer")
        log("TMX: image layer '%s' is not drawn, left out", attrText(attributes, "name").c_str());
    else if (element == "chunk" && m_dataAttribs != 0 && !m_layers.empty()) {
        // refuseLayer clears m_dataAttribs, so the layer's further chunks fail the test above and
        // the message comes once per layer.
        log("TMX: layer '%s' is stored in chunks (an infinite map), which is not read; left out",
            m_layers.back()->m_name.c_str());
        refuseLayer();
    }
}

// Leaves the newest layer without tiles, for which tmxTilesetForLayer gives null, and makes the
// rest of its data pass unread: with the flags cleared, tile elements, text and the end of the
// data element do nothing. m_layers must not be empty.
void TMXMapInfo::refuseLayer()
{
    TMXLayerInfo* layer = m_layers.back();
    if (layer->m_ownTiles)
        std::free(layer->m_tiles);
    layer->m_tiles = nullptr;
    layer->m_ownTiles = true;
    m_layerRefused = true;
    m_dataAttribs = 0;
    m_storingCharacters = false;
}

void TMXMapInfo::startMap(const ValueMap& attributes)
{
    const std::string orientation = attrText(attributes, "orientation");
    if (orientation == "orthogonal")
        m_orientation = TMXOrientationOrtho;
    else if (orientation == "isometric")
        m_orientation = TMXOrientationIso;
    else if (orientation == "hexagonal")
        m_orientation = TMXOrientationHex;
    else if (orientation == "staggered")
        m_orientation = TMXOrientationStaggered;
    else
        log("TMX: map '%s' has orientation '%s', which is not known; drawn as orthogonal",
            m_TMXFileName.empty() ? "(text)" : m_TMXFileName.c_str(), orientation.c_str());
    // The map size counts tiles and the tile size pixels. startObject multiplies them to turn y
    // round, so both must be set before the first object is read.
    m_mapSize = Size(attrFloat(attributes, "width"), attrFloat(attributes, "height"));
    m_tileSize = Size(attrFloat(attributes, "tilewidth"), attrFloat(attributes, "tileheight"));
    m_parentElement = TMXPropertyMap;

    // Staggered maps are drawn with odd rows shifted, hexagonal ones with odd columns shifted and
    // sides half a tile long.
    // Absent, the editor reads stagger axis "y", index "odd" and side length 0.
    if (m_orientation == TMXOrientationStaggered || m_orientation == TMXOrientationHex) {
        const char* axis = m_orientation == TMXOrientationStaggered ? "y" : "x";
        const std::string staggerAxis = attrText(attributes, "staggeraxis");
        // An absent axis means "y", which is how staggered maps are drawn but not hexagonal ones,
        // so only the latter report it.
        if (staggerAxis.empty() && m_orientation == TMXOrientationHex)
            noteNotDrawn("staggeraxis", "stagger axis 'y' (the default)");
        else if (!staggerAxis.empty() && staggerAxis != axis)
            noteNotDrawn("staggeraxis", "stagger axis '" + staggerAxis + "'");
        const std::string staggerIndex = attrText(attributes, "staggerindex");
        if (!staggerIndex.empty() && staggerIndex != "odd")
            noteNotDrawn("staggerindex", "stagger index '" + staggerIndex + "'");
    }
    // For tiles 64 wide only a side length of 32 goes unreported.
    if (m_orientation == TMXOrientationHex && !attributes.count("hexsidelength"))
        noteNotDrawn("hexsidelength", "hex side length 0 (the default)");
    else if (m_orientation == TMXOrientationHex && attrFloat(attributes, "hexsidelength") != m_tileSize.width / 2)
        noteNotDrawn("hexsidelength", "hex side length " + attrText(attributes, "hexsidelength"));
    const std::string renderOrder = attrText(attributes, "renderorder");
    if (!renderOrder.empty() && renderOrder != "right-down")
        noteNotDrawn("renderorder", "render order '" + renderOrder + "'");
}

void TMXMapInfo::startGroup(const ValueMap& attributes)
{
    const std::string name = attrText(attributes, "name");
    // A group starts from the combined state of the groups round it, so the top of the stack alone
    // describes what a layer inherits. Opacity 0.5 inside a group of 0.5 gives 0.25, and a visible
    // group inside a hidden one stays hidden.
    LayerGroup group;
    if (!m_groups.empty())
        group = m_groups.back();
    if (attributes.count("visible"))
        group.visible = group.visible && attrBool(attributes, "visible");
    if (attributes.count("opacity")) {
        const float opacity = attrFloat(attributes, "opacity");
        group.opacity *= opacity >= 0 ? std::min(opacity, 1.0f) : 0.0f; // NaN gives 0
    }
    if (attrFloat(attributes, "offsetx") != 0 || attrFloat(attributes, "offsety") != 0)
        noteNotDrawn("groupoffset", "a group offset (group '" + name + "')");
    if (attributes.count("tintcolor"))
        noteNotDrawn("tintcolor", "a tint colour (group '" + name + "')");
    // Nesting deeper than the reader follows still reads the layers, with the deepest group's
    // visibility and opacity.
    if (m_groups.size() < kMaxGroupDepth)
        m_groups.push_back(group);
    else
        ++m_groupsPastDepth;
    // A group's own properties belong to no record the reader keeps.
    m_parentElement = TMXPropertyNone;
}

// Groups past the depth limit are the innermost and close first, so their count goes down before
// the stack is popped. Popping first would lose an outer group's state while its layers are still
// being read.
void TMXMapInfo::endGroup()
{
    if (m_groupsPastDepth > 0)
        --m_groupsPastDepth;
    else if (!m_groups.empty())
        m_groups.pop_back();
}

void TMXMapInfo::noteNotDrawn(const char* kind, const std::string& what)
{
    // insert tells whether the kind is new, so each kind is logged once per map, with the first
    // place it was met, however many layers use it.
    if (!m_notedNotDrawn.insert(kind).second)
        return;
    log("TMX: map '%s' uses %s, which is not drawn as the file asks", m_TMXFileName.empty() ? "(text)" : m_TMXFileName.c_str(),
        what.c_str());
}

// Only reports what a layer holds and changes no tile. It runs at the end of the layer element,
// when tile elements have been read and base64 data has been decoded.
void TMXMapInfo::checkLayerTiles()
{
    if (m_layers.empty() || m_layerRefused || !m_layers.back()->m_tiles)
        return;
    const TMXLayerInfo* layer = m_layers.back();
    std::vector<uint32_t> firstGids;
    for (const TMXTilesetInfo* tileset : m_tilesets)
        firstGids.push_back(tileset->m_firstGid);
    // upper_bound below needs ascending order, which the order of the tilesets in the file does
    // not promise.
    std::sort(firstGids.begin(), firstGids.end());
    const int cells = layer->getCellCount();
    // An index into the sorted firstGids: with 1 and 101 there, tile 100 gives 0 and tile 101
    // gives 1. It is -1 until a tile with a tileset is met.
    long usedTileset = -1;
    bool diagonal = false, twoTilesets = false;
    for (int cell = 0; cell < cells; ++cell) {
        const uint32_t gid = layer->m_tiles[cell];
        if (gid == 0)
            continue;
        diagonal = diagonal || (gid & kTMXTileDiagonalFlag) != 0;
        // The tileset a GID belongs to: the last one starting at or below it.
        const long tileset = std::upper_bound(firstGids.begin(), firstGids.end(), gid & kTMXFlippedMask) - firstGids.begin() - 1;
        if (usedTileset < 0)
            usedTileset = tileset;
        else if (tileset != usedTileset)
            twoTilesets = true;
    }
    if (twoTilesets)
        noteNotDrawn("tilesets", "tiles of more than one tileset in one layer (layer '" + layer->m_name + "')");
    // On hexagonal maps that bit turns a tile by 60 degrees; the layers flip it instead.
    if (diagonal && m_orientation == TMXOrientationHex)
        noteNotDrawn("hexrotation", "the hexagonal 60 degree rotation bit, drawn as a flip (layer '" + layer->m_name + "')");
}

// An element with a source makes no record: it opens the named file, whose own tileset element
// comes back through here and makes it. m_tilesetElements gets false for the reference and true
// for the record, because each end tag pops one entry.
void TMXMapInfo::startTileset(const ValueMap& attributes)
{
    const std::string source = attrText(attributes, "source");
    if (!source.empty()) {
        m_tilesetElements.push_back(false);
        // Stops tileset files that name each other in a circle from recursing without end.
        if (m_tilesetDepth >= kMaxTilesetDepth) {
            log("TMX: external tilesets nest deeper than %d, '%s' ignored", kMaxTilesetDepth, source.c_str());
            return;
        }
        // A name inside a tileset file is relative to that file. The map's folder is allowed as
        // well, so a tileset in a subfolder can point back up into it.
        const std::string path = resolveInsideResources(m_tilesetFolder.empty() ? mapFolder(true) : m_tilesetFolder,
                                                        source, mapFolder(true));
        if (path.empty())
            return;
        const int firstGid = attrInt(attributes, "firstgid");
        // The first GID is given by the reference and not by the tileset file, so it is kept here,
        // and m_recordFirstGID tells the nested tileset element to take it from here.
        m_currentFirstGID = firstGid < 0 ? 0 : firstGid;
        m_recordFirstGID = false;
        const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
        // The folder is swapped for the nested parse and put back afterwards, so that later names
        // in the outer file resolve against their own folder again.
        const std::string outerFolder = m_tilesetFolder;
        const size_t slash = fullPath.find_last_of('/');
        m_tilesetFolder = slash == std::string::npos ? "" : fullPath.substr(0, slash + 1);
        ++m_tilesetDepth;
        if (fullPath.empty() || !FileUtils::getInstance()->isFileExist(fullPath))
            log("TMX: tileset '%s' is missing, left out", source.c_str());
        else
            parseXMLFile(fullPath);
        --m_tilesetDepth;
        m_tilesetFolder = outerFolder;
        // A file without a tileset element must not hand its first GID to the next tileset.
        m_recordFirstGID = true;
        return;
    }
    auto* tileset = new (std::nothrow) TMXTilesetInfo();
    if (!tileset)
        return;
    tileset->m_name = attrText(attributes, "name");
    if (m_recordFirstGID) {
        const int firstGid = attrInt(attributes, "firstgid");
        tileset->m_firstGid = static_cast<uint32_t>(firstGid < 0 ? 0 : firstGid);
    } else {
        // Takes the first GID handed over by the reference. It is used once: the end tag makes the
        // next tileset read its own attribute again.
        tileset->m_firstGid = static_cast<uint32_t>(m_currentFirstGID < 0 ? 0 : m_currentFirstGID);
        m_currentFirstGID = 0;
    }
    tileset->m_spacing = attrInt(attributes, "spacing");
    tileset->m_margin = attrInt(attributes, "margin");
    tileset->m_tileSize = Size(attrFloat(attributes, "tilewidth"), attrFloat(attributes, "tileheight"));
    m_tilesets.pushBack(tileset);
    // Drops the reference from new; the list keeps the record, and later elements reach it as
    // m_tilesets.back().
    tileset->release();
    m_tilesetElements.push_back(true);
}

void TMXMapInfo::startTile(const ValueMap& attributes)
{
    // A tile element is either a cell in layer data or the description of one tile in a tileset;
    // m_parentElement tells which.
    if (m_parentElement == TMXPropertyLayer) {
        if (m_layers.empty())
            return;
        TMXLayerInfo* layer = m_layers.back();
        if (!layer->m_tiles || !(m_dataAttribs & TMXLayerAttribNone))
            return; // per-tile elements belong only to a plain XML data element
        // Cells fill in reading order. An element without a gid gives 0, an empty cell, and
        // elements past the last cell are dropped.
        if (m_xmlTileIndex < layer->getCellCount())
            layer->m_tiles[m_xmlTileIndex++] = static_cast<uint32_t>(attrInt(attributes, "gid"));
    } else {
        if (m_tilesets.empty())
            return;
        // The id counts from 0 within the tileset: first GID 101 and id 4 give GID 105.
        m_parentGID = static_cast<int>(m_tilesets.back()->m_firstGid + static_cast<uint32_t>(attrInt(attributes, "id")));
        // An empty map is stored at once because startProperty calls asValueMap on this entry
        // without checking its type.
        m_tileProperties[m_parentGID] = Value(ValueMap());
        m_parentElement = TMXPropertyTile;
        // Lets startImage tell the image of a single tile from the sheet of the whole tileset.
        m_inTilesetTile = !m_tilesetElements.empty() && m_tilesetElements.back();
    }
}

void TMXMapInfo::startLayer(const ValueMap& attributes)
{
    auto* layer = new (std::nothrow) TMXLayerInfo();
    if (!layer)
        return;
    layer->m_name = attrText(attributes, "name");
    layer->m_layerSize = Size(attrFloat(attributes, "width"), attrFloat(attributes, "height"));
    layer->m_visible = attributes.count("visible") ? attrBool(attributes, "visible") : true;
    // Inside groups: hidden when any of them is, dimmed by each one's opacity.
    const LayerGroup group = m_groups.empty() ? LayerGroup() : m_groups.back();
    layer->m_visible = layer->m_visible && group.visible;
    if (attributes.count("opacity")) {
        // Opacity 0.5 in a group of 0.5 gives 63.75, cut to 63.
        const double opacity = static_cast<double>(attrFloat(attributes, "opacity")) * 255.0 * group.opacity;
        layer->m_opacity = static_cast<unsigned char>(static_cast<unsigned int>(cutToInt(opacity)));
    } else {
        layer->m_opacity = static_cast<unsigned char>(cutToInt(255.0 * group.opacity));
    }
    if (attributes.count("tintcolor"))
        noteNotDrawn("tintcolor", "a tint colour (layer '" + layer->m_name + "')");
    layer->m_offset = Vec2(attrFloat(attributes, "x"), attrFloat(attributes, "y"));
    if (attrFloat(attributes, "offsetx") != 0 || attrFloat(attributes, "offsety") != 0)
        noteNotDrawn("offsetx", "a layer offset in pixels (layer '" + layer->m_name + "')");
    const double columns = layer->m_layerSize.width, rows = layer->m_layerSize.height;
    const double cells = std::floor(columns) * std::floor(rows);
    // Refused until every limit below is met. A refused layer still goes into the list, so that
    // its properties find their record, but startData gives it no tiles.
    m_layerRefused = true;
    if (!(columns >= 1 && rows >= 1))
        log("TMX: layer '%s' has no cells (size %g x %g), left out", layer->m_name.c_str(), columns, rows);
    else if (cells > TMXLayerInfo::maxCells())
        log("TMX: layer '%s' of %g cells is larger than %d (setting \"%s\"), left out", layer->m_name.c_str(), cells,
            TMXLayerInfo::maxCells(), TMXLayerInfo::kMaxCellsSetting);
    else if (m_mapCells + cells > maxMapCells())
        log("TMX: layer '%s' would bring the map past %d cells (setting \"%s\"), left out", layer->m_name.c_str(),
            maxMapCells(), kMaxMapCellsSetting);
    else
        m_layerRefused = false;
    // Only accepted layers use up the map's total, so one that is too large does not keep later,
    // smaller ones out.
    if (!m_layerRefused)
        m_mapCells += cells;
    m_layers.pushBack(layer);
    layer->release();
    m_parentElement = TMXPropertyLayer;
}

void TMXMapInfo::startObjectGroup(const ValueMap& attributes)
{
    auto* group = new (std::nothrow) TMXObjectGroup();
    if (!group)
        return;
    group->setGroupName(attrText(attributes, "name"));
    // x and y count tiles here: x 2 with tiles 32 wide gives an offset of 64 pixels.
    group->setPositionOffset(Vec2(attrFloat(attributes, "x") * m_tileSize.width,
                                  attrFloat(attributes, "y") * m_tileSize.height));
    m_objectGroups.pushBack(group);
    group->release();
    m_parentElement = TMXPropertyObjectGroup;
}

void TMXMapInfo::startImage(const ValueMap& attributes)
{
    // An image belongs to the tileset it is in; others (image layers) are not drawn.
    if (m_tilesets.empty() || m_tilesetElements.empty() || !m_tilesetElements.back())
        return;
    TMXTilesetInfo* tileset = m_tilesets.back();
    // One tile with an image of its own makes the whole tileset a collection, whose source is
    // cleared and stays empty.
    if (m_inTilesetTile) {
        const long index = static_cast<long>(m_tilesets.size()) - 1;
        // Holds the index of the tileset last reported, so the message comes once per tileset and
        // not once per tile.
        if (m_collectionReported != index)
            log("TMX: tileset '%s' has an image per tile, which is not drawn; left out", tileset->m_name.c_str());
        m_collectionReported = index;
        tileset->m_sourceImage.clear();
        return;
    }
    // A sheet image later in the same tileset must not bring back the source cleared above.
    if (m_collectionReported == static_cast<long>(m_tilesets.size()) - 1)
        return;
    if (!attrText(attributes, "trans").empty())
        noteNotDrawn("trans", "a transparent colour '" + attrText(attributes, "trans") + "' (tileset '" + tileset->m_name + "')");
    const std::string source = attrText(attributes, "source");
    // In an external tileset the name is relative to the tileset's file and may reach up into the
    // map's folder. A refused name leaves the source empty.
    tileset->m_sourceImage = m_tilesetFolder.empty()
                                 ? resolveInsideResources(mapFolder(false), source)
                                 : resolveInsideResources(m_tilesetFolder, source, mapFolder(true));
}

void TMXMapInfo::startData(const ValueMap& attributes)
{
    if (m_layers.empty() || m_parentElement != TMXPropertyLayer)
        return; // data needs the layer it fills
    TMXLayerInfo* layer = m_layers.back();
    const std::string encoding = attrText(attributes, "encoding");
    const std::string compression = attrText(attributes, "compression");
    // Cleared before the early return below: with no flag set, the tile elements and the end tag
    // of a refused layer's data do nothing.
    m_dataAttribs = 0;
    m_xmlTileIndex = 0;
    if (m_layerRefused)
        return;
    if (encoding.empty()) {
        m_dataAttribs = TMXLayerAttribNone;
        // For plain XML the array is made now and zero-filled, so cells without a tile element
        // stay empty. For base64 it is made in decodeTileData.
        const int cells = layer->getCellCount();
        if (layer->m_ownTiles)
            std::free(layer->m_tiles);
        layer->m_tiles = cells > 0 ? static_cast<uint32_t*>(std::calloc(static_cast<size_t>(cells), sizeof(uint32_t)))
                                   : nullptr;
        layer->m_ownTiles = true;
    } else if (encoding == "base64") {
        m_dataAttribs = TMXLayerAttribBase64;
        m_storingCharacters = true;
        // A layer whose data failed to decode leaves its text behind, which must not run into this
        // one's.
        m_currentString.clear();
        if (compression == "gzip") {
            m_dataAttribs |= TMXLayerAttribGzip;
        } else if (compression == "zlib") {
            m_dataAttribs |= TMXLayerAttribZlib;
        } else if (!compression.empty()) {
            log("TMX: layer '%s' holds data compressed as '%s', which is not read; left out", layer->m_name.c_str(),
                compression.c_str());
            refuseLayer();
            return;
        }
    } else {
        log("TMX: layer '%s' holds data encoded as '%s', which is not read; left out", layer->m_name.c_str(),
            encoding.c_str());
        refuseLayer();
    }
    // Gathers flags over the whole map, while m_dataAttribs describes the current data element
    // only.
    m_layerAttribs |= m_dataAttribs;
}

void TMXMapInfo::startObject(const ValueMap& attributes)
{
    const float scale = Director::getInstance()->getContentScaleFactor();
    if (m_objectGroups.empty())
        return;
    TMXObjectGroup* group = m_objectGroups.back();
    if (!attrText(attributes, "template").empty())
        noteNotDrawn("template", "object templates ('" + attrText(attributes, "template") + "')");
    ValueMap object;
    // Copied as the file has them, null when absent. Width and height are replaced by scaled
    // numbers below; name, type and gid keep these values.
    for (const char* key : {"name", "type", "width", "height", "gid"})
        object[key] = attrValue(attributes, key);
    // attrInt cuts fractions, so an object at 10.7 is placed at 10.
    const float x = static_cast<float>(attrInt(attributes, "x"));
    const float y = static_cast<float>(attrInt(attributes, "y"));
    const float h = static_cast<float>(attrInt(attributes, "height"));
    const Vec2 offset = group->getPositionOffset();
    // TMX y points down from the top of the map; ours points up to the object's lower-left.
    const float px = x + offset.x;
    // In a map 10 rows high with tiles of 32 and no group offset, an object at y 64 with height 32
    // gets 320 - 64 - 32 = 224, which is stored as 112 at scale 2.
    const float py = m_mapSize.height * m_tileSize.height - y - offset.y - h;
    object["x"] = Value(px / scale);
    object["y"] = Value(py / scale);
    object["width"] = Value(static_cast<float>(attrInt(attributes, "width")) / scale);
    object["height"] = Value(h / scale);
    group->getObjects().push_back(Value(std::move(object)));
    m_parentElement = TMXPropertyObject;
}

void TMXMapInfo::startProperty(const ValueMap& attributes)
{
    const std::string propertyName = attrText(attributes, "name");
    const Value value = attrValue(attributes, "value");
    // Of two properties with one name, maps, layers and object groups keep the first, since
    // emplace does not overwrite; objects and tiles keep the last.
    switch (m_parentElement) {
    case TMXPropertyMap:
        m_properties.emplace(propertyName, value);
        break;
    case TMXPropertyLayer:
        if (!m_layers.empty())
            m_layers.back()->getProperties().emplace(propertyName, value);
        break;
    case TMXPropertyObjectGroup:
        if (!m_objectGroups.empty())
            m_objectGroups.back()->getProperties().emplace(propertyName, value);
        break;
    case TMXPropertyObject:
        if (!m_objectGroups.empty() && !m_objectGroups.back()->getObjects().empty()) {
            // Properties share the map with the object's own fields, so one named "x" replaces the
            // position startObject stored.
            Value& object = m_objectGroups.back()->getObjects().back();
            if (object.getType() == Value::Type::MAP)
                object.asValueMap()[propertyName] = value;
        }
        break;
    case TMXPropertyTile: {
        Value& tile = m_tileProperties[m_parentGID];
        tile.asValueMap()[propertyName] = value;
        break;
    }
    // Inside a layer group, or after the end of a layer, object group or object, no record is open
    // to take the property, so it is dropped.
    default:
        break;
    }
}

// Stores the points under key in the newest object, as a list of maps. They are whole pixels with
// the group's offset added; unlike the object's own position they are neither turned upside down
// nor divided by the content scale.
void TMXMapInfo::readPoints(const ValueMap& attributes, const char* key)
{
    if (m_objectGroups.empty() || m_objectGroups.back()->getObjects().empty())
        return;
    TMXObjectGroup* group = m_objectGroups.back();
    Value& object = group->getObjects().back();
    if (object.getType() != Value::Type::MAP)
        return;
    const std::string text = attrText(attributes, "points");
    if (text.empty())
        return;
    // "0,0 32,16 64,0" has two spaces and gives 3. The split below also makes one entry per space
    // plus one, so the count agrees with it even for doubled spaces.
    const long count = static_cast<long>(std::count(text.begin(), text.end(), ' ')) + 1;
    // A list goes in whole or not at all. A refused one adds nothing to the total, so a shorter
    // list can still fit later.
    if (m_objectPoints + count > maxObjectPoints()) {
        if (!m_objectPointsReported)
            log("TMX: the map's objects hold more than %d points (setting \"%s\"), the rest are left out",
                maxObjectPoints(), kMaxObjectPointsSetting);
        m_objectPointsReported = true;
        return;
    }
    m_objectPoints += static_cast<int>(count);
    const Vec2 offset = group->getPositionOffset();
    ValueVector points;
    points.reserve(10);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        ValueMap point;
        const size_t comma = piece.find(',');
        // Without a comma this is the whole piece, since substr takes npos as "to the end"; the
        // point then has an x and no y.
        const std::string first = piece.substr(0, comma);
        // Added as doubles and cut by cutToInt, so a large number plus the offset cannot overflow
        // an int.
        point["x"] = Value(cutToInt(std::atoi(first.c_str()) + static_cast<double>(offset.x)));
        if (comma != std::string::npos) {
            const size_t second = piece.find(',', comma + 1);
            // Stops at a second comma: "5,7,9" gives y 7.
            const std::string part = piece.substr(comma + 1, second == std::string::npos ? std::string::npos : second - comma - 1);
            point["y"] = Value(cutToInt(std::atoi(part.c_str()) + static_cast<double>(offset.y)));
        }
        points.push_back(Value(std::move(point)));
        start = end + 1;
    }
    object.asValueMap()[key] = Value(points);
}

void TMXMapInfo::endElement(void* /*ctx*/, const char* name)
{
    const std::string element = name;
    if (element == "data") {
        // decodeTileData reads the compression flags in m_dataAttribs, so they are cleared only
        // after it.
        if (m_dataAttribs & TMXLayerAttribBase64) {
            m_storingCharacters = false;
            decodeTileData();
        }
        m_xmlTileIndex = 0;
        m_dataAttribs = 0;
    } else if (element == "map" || element == "layer" || element == "objectgroup" || element == "object") {
        // A refused layer has been logged with its own reason already, so it is not reported a
        // second time.
        if (element == "layer" && !m_layers.empty() && !m_layers.back()->m_tiles && !m_layerRefused) {
            log("TMX: layer '%s' has no tile data, left out", m_layers.back()->m_name.c_str());
            m_layerRefused = true;
        }
        if (element == "layer")
            checkLayerTiles();
        m_parentElement = TMXPropertyNone;
    } else if (element == "tileset") {
        m_recordFirstGID = true;
        // At the end of an external file's tileset this pops that tileset's entry; the entry of
        // the reference goes with the end tag in the file that named it.
        if (!m_tilesetElements.empty())
            m_tilesetElements.pop_back();
        m_inTilesetTile = false;
    } else if (element == "tile") {
        m_inTilesetTile = false;
    } else if (element == "group") {
        endGroup();
    }
}

void TMXMapInfo::decodeTileData()
{
    if (m_layers.empty())
        return;
    TMXLayerInfo* layer = m_layers.back();
    // base64Decode allocates this buffer, and each way out after a successful decode has to free
    // it.
    unsigned char* decoded = nullptr;
    const int decodedLength = base64Decode(reinterpret_cast<const unsigned char*>(m_currentString.data()),
                                           static_cast<unsigned int>(m_currentString.size()), &decoded);
    if (!decoded) {
        log("TMX: layer '%s' has corrupt or truncated base64 data, left out", layer->m_name.c_str());
        refuseLayer();
        return;
    }
    const int cells = layer->getCellCount();
    // The layer nodes read exactly columns x rows GIDs: short data is zero-filled, extra bytes dropped.
    uint32_t* tiles = cells > 0 ? static_cast<uint32_t*>(std::calloc(static_cast<size_t>(cells), sizeof(uint32_t))) : nullptr;
    if (tiles && (m_dataAttribs & (TMXLayerAttribGzip | TMXLayerAttribZlib))) {
        // The stream is unpacked straight into the tile array, which spares a second buffer; the
        // loop below then turns every four little-endian bytes into a number of the host.
        auto* bytes = reinterpret_cast<unsigned char*>(tiles);
        if (!inflateAtMost(decoded, static_cast<size_t>(decodedLength), bytes, static_cast<size_t>(cells) * 4)) {
            std::free(tiles);
            std::free(decoded);
            // Logged before refuseLayer, which clears the flags this message reads.
            log("TMX: layer '%s' has corrupt or truncated %s data, left out", layer->m_name.c_str(),
                (m_dataAttribs & TMXLayerAttribGzip) ? "gzip" : "zlib");
            refuseLayer();
            return;
        }
        // In place: each GID is read before its own four bytes are written.
        for (int i = 0; i < cells; ++i)
            tiles[i] = readLittleEndian32(bytes + static_cast<size_t>(i) * 4);
    } else if (tiles) {
        // 10 decoded bytes hold two whole GIDs and the last two bytes are dropped; the minimum
        // keeps longer data inside the array.
        const long count = std::min<long>(decodedLength / 4, cells);
        for (long i = 0; i < count; ++i)
            tiles[i] = readLittleEndian32(decoded + i * 4);
    }
    std::free(decoded);
    // Frees the array of an earlier data element in the same layer; null is fine for free.
    if (layer->m_ownTiles)
        std::free(layer->m_tiles);
    layer->m_tiles = tiles;
    layer->m_ownTiles = true;
    m_currentString.clear();
}

void TMXMapInfo::textHandler(void* /*ctx*/, const char* text, int length)
{
    if (!m_storingCharacters || !text || length <= 0)
        return;
    // A SAX parser may deliver one run of text in several pieces, so they are appended. strnlen
    // ends a piece at a zero byte and never reads past length, as the text need not be terminated.
    m_currentString.append(text, strnlen(text, static_cast<size_t>(length)));
}

} // namespace mica
