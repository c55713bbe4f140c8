#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include <tinyxml2.h>

#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/layout/FlatBuffersSerialize.h"
#include "widgets/Widget.h"

namespace studio {

/// An image or font reference of editor XML ("Path", "Type", "Plist"), as the widget readers write it.
struct XmlResource {
    std::string path;
    std::string plistFile;
    int resourceType{0};

    /// Reads the element's "Path", "Type" (through `typeOf`, when given) and "Plist"; a sprite
    /// frame (type 1) lists its sheet in the conversion's textures, once per reference.
    void read(const tinyxml2::XMLElement* element, flatbuffers::FlatBufferBuilder* builder,
              const std::function<int(const std::string&)>& typeOf)
    {
        for (const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
             attribute = attribute->Next()) {
            const std::string key = attribute->Name();
            if (key == "Path")
                path = attribute->Value();
            else if (key == "Type" && typeOf)
                resourceType = typeOf(attribute->Value());
            else if (key == "Plist")
                plistFile = attribute->Value();
        }
        if (resourceType == 1)
            FlatBuffersSerialize::getInstance()->getTextures().push_back(builder->CreateString(plistFile));
    }

    flatbuffers::Offset<fbs::ResourceData> create(flatbuffers::FlatBufferBuilder* builder) const
    {
        auto pathOffset = builder->CreateString(path);
        auto plistOffset = builder->CreateString(plistFile);
        return fbs::CreateResourceData(*builder, pathOffset, plistOffset, resourceType);
    }
};

/// The resource tables of the child elements of `objectData` named by `images[i].element`, in
/// that order; a name no child has gives an empty table.
template <typename Image, std::size_t N>
std::array<flatbuffers::Offset<fbs::ResourceData>, N> createXmlResources(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder, const Image (&images)[N],
    const std::function<int(const std::string&)>& typeOf)
{
    XmlResource resources[N];
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (std::strcmp(child->Name(), images[i].element) == 0) {
                resources[i].read(child, builder, typeOf);
                break;
            }
        }
    }
    std::array<flatbuffers::Offset<fbs::ResourceData>, N> data;
    for (std::size_t i = 0; i < N; ++i)
        data[i] = resources[i].create(builder);
    return data;
}

/// The type of a resource reference of an editor layout: "Normal" and "Default" a file, anything else a sprite frame
/// ("MarkedSubImage" a file while converting for the simulator).
inline int serializerResourceType(const std::string& key)
{
    return FlatBuffersSerialize::getInstance()->getResourceType(key);
}

/// The path and type of an option table's resource; empty and 0 when the table is absent.
inline std::string resourcePath(const fbs::ResourceData* data)
{
    return data && data->path() ? data->path()->str() : std::string();
}

inline int resourceType(const fbs::ResourceData* data) { return data ? data->resourceType() : 0; }

/// Loads the image an option table's resource names through `load`, e.g. `&ImageView::loadTexture`.
template <typename W, typename Owner>
void loadImageFromTable(W* widget, void (Owner::*load)(const std::string&, mica::ui::Widget::TextureResType),
                        const fbs::ResourceData* data)
{
    (widget->*load)(resourcePath(data), static_cast<mica::ui::Widget::TextureResType>(resourceType(data)));
}

inline std::string stringOf(const flatbuffers::String* text) { return text ? text->str() : std::string(); }

} // namespace studio
