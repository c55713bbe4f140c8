/*
 * Writes a sprite's image reference into a FlatBuffers table from editor XML, and sets up a sprite
 * from such a table. NodeReader handles the common node properties in both directions, while
 * image, colour, opacity and flips are applied here on load. The XML path also appends to the
 * texture list of the shared FlatBuffersSerialize instance, so calling it has an effect beyond the
 * returned offset.
 */
#include "editor-support/studio/readers/SpriteReader.h"

#include <cstring>

#include "editor-support/studio/readers/NodeReader.h"
#include "editor-support/studio/readers/ReaderResources.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "scene/Sprite.h"

namespace studio {

MICA_STUDIO_SHARED_READER(SpriteReader)

int SpriteReader::getResourceType(std::string key) { return serializerResourceType(key); }

flatbuffers::Offset<flatbuffers::Table> SpriteReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                                   flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    XmlResource file;
    auto typeOf = [this](const std::string& type) { return getResourceType(type); };
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), "FileData") != 0)
            continue;
        // Values carry over between "FileData" elements; each lists the plist it names itself.
        std::string plist;
        for (const tinyxml2::XMLAttribute* attribute = child->FirstAttribute(); attribute != nullptr;
             attribute = attribute->Next()) {
            const std::string key = attribute->Name();
            if (key == "Path")
                file.path = attribute->Value();
            else if (key == "Type")
                file.resourceType = typeOf(attribute->Value());
            else if (key == "Plist")
                file.plistFile = plist = attribute->Value();
        }
        // Sprite frames need their plist, so its name goes on the shared list. The entry is an
        // offset into this builder and has no meaning in another one.
        if (file.resourceType == 1)
            FlatBuffersSerialize::getInstance()->getTextures().push_back(builder->CreateString(plist));
    }
    auto fileData = file.create(builder);
    auto options = fbs::CreateSpriteOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(nodeOptions.o), fileData);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void SpriteReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* sprite = dynamic_cast<mica::Sprite*>(node);
    if (sprite == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::SpriteOptions*>(options);
    const fbs::ResourceData* file = table->fileNameData();
    const std::string path = resourcePath(file);
    const int type = resourceType(file);
    // Type 1 treats the path as a sprite frame name, type 0 as a texture file. With an empty path
    // or another type the sprite keeps its current image.
    if (type == 1 && !path.empty())
        sprite->setSpriteFrame(path);
    else if (type == 0 && !path.empty())
        sprite->setTexture(path);

    const fbs::WidgetOptions* common = table->nodeOptions();
    NodeReader::getInstance()->setPropsWithFlatBuffers(sprite, reinterpret_cast<const flatbuffers::Table*>(common));
    // The common table is also the source of colour and flips, so without it there is nothing left
    // to apply.
    if (common == nullptr)
        return;
    // Full values are skipped, not written: a stored (255, 255, 255) with alpha 128 sets opacity
    // to 128 and leaves the colour alone. Likewise the flips are only ever switched on, so
    // applying a table to a sprite already in use does not reset these properties.
    if (const fbs::Color* color = common->color()) {
        if (color->a() != 255)
            sprite->setOpacity(color->a());
        if (color->r() != 255 || color->g() != 255 || color->b() != 255)
            sprite->setColor(mica::Color3B(color->r(), color->g(), color->b()));
    }
    if (common->flipX())
        sprite->setFlippedX(true);
    if (common->flipY())
        sprite->setFlippedY(true);
}

mica::Node* SpriteReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    mica::Sprite* sprite = mica::Sprite::create();
    if (sprite != nullptr)
        setPropsWithFlatBuffers(sprite, options);
    return sprite;
}

} // namespace studio
