#pragma once

#include <functional>
#include <string>

#include "core/base/Ref.h"
#include "core/base/Types.h"
#include "core/math/Vec2.h"
#include "editor-support/studio/readers/NodeReaderProtocol.h"
#include "editor-support/studio/readers/WidgetReaderProtocol.h"
#include "widgets/Widget.h"

namespace studio {

// Keys of the common widget properties in the JSON and old binary layouts.
constexpr const char* P_IgnoreSize = "ignoreSize";
constexpr const char* P_SizeType = "sizeType";
constexpr const char* P_PositionType = "positionType";
constexpr const char* P_SizePercentX = "sizePercentX";
constexpr const char* P_SizePercentY = "sizePercentY";
constexpr const char* P_PositionPercentX = "positionPercentX";
constexpr const char* P_PositionPercentY = "positionPercentY";
constexpr const char* P_AdaptScreen = "adaptScreen";
constexpr const char* P_Width = "width";
constexpr const char* P_Height = "height";
constexpr const char* P_Tag = "tag";
constexpr const char* P_ActionTag = "actiontag";
constexpr const char* P_TouchAble = "touchAble";
constexpr const char* P_Name = "name";
constexpr const char* P_X = "x";
constexpr const char* P_Y = "y";
constexpr const char* P_ScaleX = "scaleX";
constexpr const char* P_ScaleY = "scaleY";
constexpr const char* P_Rotation = "rotation";
constexpr const char* P_Visbile = "visible";
constexpr const char* P_ZOrder = "ZOrder";
constexpr const char* P_LayoutParameter = "layoutParameter";
constexpr const char* P_Opacity = "opacity";
constexpr const char* P_ColorR = "colorR";
constexpr const char* P_ColorG = "colorG";
constexpr const char* P_ColorB = "colorB";
constexpr const char* P_AnchorPointX = "anchorPointX";
constexpr const char* P_AnchorPointY = "anchorPointY";
constexpr const char* P_FlipX = "flipX";
constexpr const char* P_FlipY = "flipY";
constexpr const char* P_ResourceType = "resourceType";
constexpr const char* P_Path = "path";

/**
 * @brief Reads the properties every widget has, from UI JSON, the old binary layout, editor XML
 * and `WidgetOptions`; the base of every widget reader.
 *
 * A process-wide instance registered as "WidgetReader". The old binary reading keeps the pending
 * values (size and position percent, size, colour, opacity, position, anchor) in the instance
 * between `beginSetBasicProperties` and `endSetBasicProperties`: one widget is read at a time, and
 * `beginSetBasicProperties` starts every widget from its own current values.
 */
class WidgetReader : public mica::Ref, public WidgetReaderProtocol, public NodeReaderProtocol {
public:
    using TexType = mica::ui::Widget::TextureResType;

    static WidgetReader* getInstance();
    /// The object-factory creator: the shared instance.
    static mica::Ref* createInstance();

    /// The directory (ending in "/", or empty) of the UI layout file being read; LOCAL resource
    /// names of the JSON and old binary forms are taken relative to it. Set by the UI file reader.
    static void setLayoutFilePath(const std::string& path);
    static const std::string& getLayoutFilePath();

    ~WidgetReader() override = default;

    void setPropsFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options) override;
    virtual void setColorPropsFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    void setPropsFromBinary(mica::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* node) override;

    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                         flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) override;
    mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;

    void beginSetBasicProperties(mica::ui::Widget* widget);
    void endSetBasicProperties(mica::ui::Widget* widget);
    void setAnchorPointForWidget(mica::ui::Widget* widget, const rapidjson::Value& options);

    /// The JSON string member `key` as a resource name: PLIST as given, LOCAL after the layout's
    /// directory, empty when missing or of another type.
    std::string getResourcePath(const rapidjson::Value& options, const std::string& key, TexType texType);
    /// `name` after the layout's directory; an empty name stays empty (it names no file).
    static std::string layoutRelative(const std::string& name);
    /// The path (first child) of an old binary resource node: empty when it has none or the value
    /// has at most 2 characters; otherwise as the JSON form.
    std::string getResourcePath(StudioLoader* loader, stExpStudioNode* node, TexType texType);

    /// The resource type (third child) of an old binary resource node; 0 when it has fewer children.
    int resourceTypeFromBinary(StudioLoader* loader, stExpStudioNode* node);

    /// Loads the image a JSON resource ("path", "resourceType") names through `load`, e.g.
    /// `&ImageView::loadTexture`.
    template <typename W, typename Owner>
    void loadImageFromJson(W* widget, void (Owner::*load)(const std::string&, TexType), const rapidjson::Value& data)
    {
        const TexType texType = imageTypeFromJson(data);
        (widget->*load)(getResourcePath(data, P_Path, texType), texType);
    }
    /// The same from an old binary resource node.
    template <typename W, typename Owner>
    void loadImageFromBinary(W* widget, void (Owner::*load)(const std::string&, TexType), StudioLoader* loader,
                             stExpStudioNode* node)
    {
        const auto texType = static_cast<TexType>(resourceTypeFromBinary(loader, node));
        (widget->*load)(getResourcePath(loader, node, texType), texType);
    }

    /// Old binary: applies `key` when it is one of the common keys (size, position, name, tag,
    /// layout parameter, ...) or, with `withColor`, the opacity, colour, anchor and flip keys that
    /// the widget readers read in their own loop. False for any other key.
    bool setBasicPropertyFromBinary(mica::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* child,
                                    const std::string& key, const char* value, bool withColor);
    using BinaryChildReader = std::function<void(stExpStudioNode* child, const std::string& key, const char* value)>;
    /// Old binary: hands each of `node`'s children to `read` with its key and value.
    static void forEachChildFromBinary(StudioLoader* loader, stExpStudioNode* node, const BinaryChildReader& read);
    /// Old binary: goes through `node`'s children, applying the common keys and the colour group
    /// (as setBasicPropertyFromBinary does); every other child goes to `read` with its key and value.
    void readChildrenFromBinary(mica::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* node,
                                const BinaryChildReader& read);

protected:
    WidgetReader();

    /// The `WidgetOptions` in slot 0 of a widget kind's option table (null when absent).
    static const flatbuffers::Table* widgetOptionsOf(const flatbuffers::Table* options);

    std::function<int(const std::string&)> valueToInt;
    std::function<bool(const std::string&)> valueToBool;
    std::function<float(const std::string&)> valueToFloat;

    float m_sizePercentX{0};
    float m_sizePercentY{0};
    float m_positionPercentX{0};
    float m_positionPercentY{0};
    float m_width{0};
    float m_height{0};
    mica::Color3B m_color{0, 0, 0};
    int m_opacity{255};
    mica::Vec2 m_position;
    bool m_isAdaptScreen{false};
    mica::Vec2 m_originalAnchorPoint;

private:
    TexType imageTypeFromJson(const rapidjson::Value& data);
    void setLayoutParameterFromBinary(mica::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* node);
};

} // namespace studio
