#pragma once

#include <string>

#include "editor-support/studio/readers/WidgetReader.h"

namespace studio {

/// Reads a text input field (`mica::ui::TextField`) from the UI JSON, old binary and binary layout forms, and writes its
/// `TextFieldOptions` table from editor XML. A process-wide instance registered as "TextFieldReader".
class TextFieldReader : public WidgetReader {
public:
    static TextFieldReader* getInstance();
    /// The object-factory creator: the shared instance.
    static mica::Ref* createInstance();

    ~TextFieldReader() override = default;

    void setPropsFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(mica::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* node) override;
    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                         flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) override;
    mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;

protected:
    TextFieldReader() = default;
};

} // namespace studio
