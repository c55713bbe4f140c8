#pragma once

#include <array>
#include <cstddef>
#include <cstdlib>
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

/// The nine-slice settings of an editor XML image widget: the "Scale9Enable", "Scale9OriginX",
/// "Scale9OriginY", "Scale9Width" and "Scale9Height" attributes and, once enabled, the "Size"
/// element.
struct XmlScale9 {
    bool enabled{false};
    float capsX{0}, capsY{0}, capsWidth{0}, capsHeight{0};
    float width{0}, height{0};

    /// True when the attribute is one of the group's.
    bool readAttribute(const std::string& key, const char* value)
    {
        if (key == "Scale9Enable")
            enabled = enabled || std::strcmp(value, "True") == 0;
        else if (key == "Scale9OriginX")
            capsX = static_cast<float>(std::atof(value));
        else if (key == "Scale9OriginY")
            capsY = static_cast<float>(std::atof(value));
        else if (key == "Scale9Width")
            capsWidth = static_cast<float>(std::atof(value));
        else if (key == "Scale9Height")
            capsHeight = static_cast<float>(std::atof(value));
        else
            return false;
        return true;
    }

    /// True when the child is the "Size" element read here.
    bool readChild(const tinyxml2::XMLElement* child)
    {
        if (!enabled || std::strcmp(child->Name(), "Size") != 0)
            return false;
        if (const char* x = child->Attribute("X"))
            width = static_cast<float>(std::atof(x));
        if (const char* y = child->Attribute("Y"))
            height = static_cast<float>(std::atof(y));
        return true;
    }

    fbs::CapInsets capInsets() const { return fbs::CapInsets(capsX, capsY, capsWidth, capsHeight); }
    fbs::FlatSize size() const { return fbs::FlatSize(width, height); }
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
