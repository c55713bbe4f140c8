#pragma once

#include <string>
#include <unordered_map>

#include <rapidjson/document.h>

#include "core/base/Value.h"
#include "scene/Component.h"

namespace studio {

/**
 * @brief Typed key/value attributes of a scene object: values set at run time, over the members
 * of the JSON attribute file the entry names.
 */
class ComAttribute : public mica::Component {
public:
    static ComAttribute* create();
    static mica::Ref* createInstance();

    bool init() override;
    bool serialize(void* data) override;

    void setInt(const std::string& key, int value);
    void setFloat(const std::string& key, float value);
    void setBool(const std::string& key, bool value);
    void setString(const std::string& key, const std::string& value);
    int getInt(const std::string& key, int def = 0) const;
    float getFloat(const std::string& key, float def = 0.0f) const;
    bool getBool(const std::string& key, bool def = false) const;
    std::string getString(const std::string& key, const std::string& def = "") const;

    /// Reads the attribute file into the document; false when it does not parse.
    bool parse(const std::string& jsonFile);

protected:
    ComAttribute();

private:
    const rapidjson::Value* docMember(const std::string& key) const;

    std::unordered_map<std::string, mica::Value> m_dict;
    rapidjson::Document m_doc;
};

} // namespace studio
