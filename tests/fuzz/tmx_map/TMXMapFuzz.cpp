// Reads arbitrary bytes as TMX map text and touches every record the reader made: each layer's
// tiles (exactly columns x rows of them), tile rectangles, objects and properties. Then builds
// both map node families from it as a game does, every tileset drawn from one small image of the
// fuzzer's own, and plays with each layer: GID queries and changes on a few cells, positions,
// a tile sprite, one frame of the layer and one of the whole map drawn through the renderer.
// Maps over 65536 cells are only read, to keep each run small.
// Watched: Renderer::render Renderer::drawBatchedTriangles BatchReorder TMXLayer::draw
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/image/Image.h"
#include "effects/FastTMXLayer.h"
#include "effects/FastTMXTiledMap.h"
#include "effects/TMXLayer.h"
#include "effects/TMXTiledMap.h"
#include "effects/TMXXMLParser.h"
#include "renderer/Renderer.h"
#include "scene/Sprite.h"

#include "../FuzzSupport.h"

namespace {

constexpr int kMaxPlayedCells = 65536;

/// A 64x64 image file every tileset is pointed at: the map's own image names resolve to nothing.
const std::string& tilesetImage()
{
    static const std::string path = [] {
        std::string written = mica::fuzz::writeInput("tileset.png", nullptr, 0);
        std::vector<unsigned char> pixels(64 * 64 * 4, 0x80);
        auto* image = new mica::Image();
        if (written.empty() || !image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 64, 64, 8) ||
            !image->saveToFile(written, false))
            std::abort();
        image->release();
        static std::string removed = written;
        std::atexit([] { unlink(removed.c_str()); });
        return written;
    }();
    return path;
}

/// Builds a map node from a parsed map, as `createWithXML` does.
template <class Map>
struct MapFromInfo : Map {
    static Map* build(mica::TMXMapInfo* info)
    {
        auto* map = new MapFromInfo();
        if (!map->init()) {
            map->release();
            return nullptr;
        }
        map->buildWithMapInfo(info);
        map->autorelease();
        return map;
    }
};

template <class Layer>
void play(Layer* layer, mica::Renderer* renderer)
{
    using mica::Vec2;
    const mica::Size size = layer->getLayerSize();
    const Vec2 cells[] = {Vec2(0, 0), Vec2(size.width - 1, size.height - 1), Vec2(size.width / 2, size.height / 3),
                          Vec2(-1, 0), Vec2(size.width, size.height)};
    volatile float sum = 0;
    for (const Vec2& cell : cells) {
        mica::TMXTileFlags flags = mica::TMXTileFlags(0);
        const uint32_t gid = layer->getTileGIDAt(cell, &flags);
        sum = sum + layer->getPositionAt(cell).x;
        layer->setTileGID(gid + 1, cell);
        layer->setTileGID(gid, cell, mica::kTMXTileHorizontalFlag);
        layer->getTileAt(cell);
    }
    layer->removeTileAt(cells[2]);
    layer->setTileGID(0, cells[1]);
    layer->draw(renderer, mica::Mat4::IDENTITY, 0);
    renderer->render();
}

template <class Map, class Layer>
void buildAndPlay(mica::TMXMapInfo* info, mica::Renderer* renderer)
{
    for (mica::TMXTilesetInfo* tileset : info->getTilesets())
        tileset->m_sourceImage = tilesetImage();
    Map* map = MapFromInfo<Map>::build(info);
    if (!map)
        return;
    for (mica::Node* child : map->getChildren()) {
        if (auto* layer = dynamic_cast<Layer*>(child))
            play(layer, renderer);
    }
    map->update(1.0f / 60);
    mica::fuzz::drawFrame(map);
}

size_t touch(const mica::Value& value)
{
    size_t sum = value.asString().size();
    if (value.getType() == mica::Value::Type::MAP) {
        for (const auto& entry : value.asValueMap())
            sum += entry.first.size() + touch(entry.second);
    } else if (value.getType() == mica::Value::Type::VECTOR) {
        for (const auto& entry : value.asValueVector())
            sum += touch(entry);
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    volatile size_t sum = 0;
    if (mica::TMXMapInfo* info = mica::TMXMapInfo::createWithXML(text, "fuzz")) {
        for (mica::TMXLayerInfo* layer : info->getLayers()) {
            if (!layer->m_tiles)
                continue;
            const int cells = layer->getCellCount();
            for (int i = 0; i < cells; ++i)
                sum = sum + layer->m_tiles[i];
            for (mica::TMXTilesetInfo* tileset : info->getTilesets()) {
                tileset->m_imageSize = mica::Size(256, 256);
                sum = sum + (tileset->getRectForGID(layer->m_tiles[0]).origin.x > 0 ? 1 : 0);
                sum = sum + (tileset->holdsGID(layer->m_tiles[0]) ? 1 : 0);
            }
        }
        for (mica::TMXObjectGroup* group : info->getObjectGroups()) {
            for (const auto& object : group->getObjects())
                sum = sum + touch(object);
        }
        for (const auto& tile : info->getTileProperties())
            sum = sum + touch(tile.second);

        long long cells = 0;
        for (mica::TMXLayerInfo* layer : info->getLayers())
            cells += layer->m_tiles ? layer->getCellCount() : 0;
        if (cells <= kMaxPlayedCells) {
            mica::Renderer* renderer = mica::fuzz::frameRenderer();
            // A layer takes its record's tiles over, so each family gets a map read afresh.
            buildAndPlay<mica::TMXTiledMap, mica::TMXLayer>(info, renderer);
            if (mica::TMXMapInfo* again = mica::TMXMapInfo::createWithXML(text, "fuzz"))
                buildAndPlay<mica::experimental::TMXTiledMap, mica::experimental::TMXLayer>(again, renderer);
        }
    }
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
