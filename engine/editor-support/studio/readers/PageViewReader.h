#pragma once

#include <string>

#include "editor-support/studio/readers/LayoutReader.h"

namespace studio {

/// Reads a page view (`mica::ui::PageView`: a layout showing one page at a time, no properties of its own) from
/// the UI JSON, old binary and binary layout forms, and writes its `PageViewOptions` table from editor XML. A
/// process-wide instance registered as "PageViewReader".
class PageViewReader : public LayoutReader {
public:
    static PageViewReader* getInstance();
    /// The object-factory creator: the shared instance.
    static mica::Ref* createInstance();

    ~PageViewReader() override = default;

    void setPropsFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(mica::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* node) override;
    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                         flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) override;
    mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;

    /// The serializer's mapping of an editor resource type (0 a file, 1 a sprite frame).
    int getResourceType(std::string key);

protected:
    PageViewReader() = default;
};

} // namespace studio
