// Reads arbitrary bytes as TMX map text and touches every record the reader made: each layer's
// tiles (exactly columns x rows of them), tile rectangles, objects and properties.
#include <cstdint>
#include <string>

#include "core/base/PoolManager.h"
#include "effects/TMXXMLParser.h"

namespace {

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
    }
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
