#pragma once

#include <string>

#include "editor-support/studio/readers/WidgetReader.h"

namespace studio {

/// Reads a slider (`mica::ui::Slider`) from the UI JSON, old binary and binary layout forms, and writes its
/// `SliderOptions` table from editor XML. A process-wide instance registered as "SliderReader".
class SliderReader : public WidgetReader {
public:
    static SliderReader* getInstance();
    /// The object-factory creator: the shared instance.
    static mica::Ref* createInstance();

    ~SliderReader() override = default;

    void setPropsFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(mica::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* node) override;
    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                         flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) override;
    mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;

    /// The serializer's mapping of an editor resource type (0 a file, 1 a sprite frame).
    int getResourceType(std::string key);

protected:
    SliderReader() = default;
};

} // namespace studio
