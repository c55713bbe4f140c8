#pragma once

#include <string>

#include "editor-support/studio/readers/WidgetReader.h"

namespace studio {

/// Reads a check box (`mica::ui::CheckBox`) from the UI JSON, old binary and binary layout forms, and writes its
/// `CheckBoxOptions` table from editor XML. A process-wide instance registered as "CheckBoxReader".
class CheckBoxReader : public WidgetReader {
public:
    static CheckBoxReader* getInstance();
    /// The object-factory creator: the shared instance.
    static mica::Ref* createInstance();

    ~CheckBoxReader() override = default;

    void setPropsFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(mica::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* node) override;
    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                         flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) override;
    mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;

    /// "Normal", "Default" and "MarkedSubImage": a file (0); anything else a sprite frame (1).
    virtual int getResourceType(std::string key);

protected:
    CheckBoxReader() = default;
};

} // namespace studio
