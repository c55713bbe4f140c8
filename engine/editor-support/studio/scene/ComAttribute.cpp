/*
 * Looks values up by key in two layers: a map filled by the setters, then the root object of a
 * parsed JSON document. The getters try the map first, so a value set at run time hides the file's
 * member of the same name without altering the document. `serialize` takes the file path from a
 * scene entry and hands it to `parse`, which replaces the document but leaves the map alone.
 * Before any parse, the getters see just the map and the caller's default.
 */
#include "editor-support/studio/scene/ComAttribute.h"

#include <new>

#include "core/base/ObjectFactory.h"
#include "core/files/FileUtils.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/scene/ComBase.h"

namespace studio {

namespace {
mica::ObjectFactory::TInfo g_comAttributeType("ComAttribute", &ComAttribute::createInstance);
}

ComAttribute::ComAttribute() { m_name = "MCComAttribute"; }

ComAttribute* ComAttribute::create()
{
    auto* component = new (std::nothrow) ComAttribute();
    if (component == nullptr)
        return nullptr;
    if (!component->init()) {
        delete component;
        return nullptr;
    }
    component->autorelease();
    return component;
}

mica::Ref* ComAttribute::createInstance() { return create(); }

bool ComAttribute::init() { return true; }

void ComAttribute::setInt(const std::string& key, int value) { m_dict[key] = mica::Value(value); }
void ComAttribute::setFloat(const std::string& key, float value) { m_dict[key] = mica::Value(value); }
void ComAttribute::setBool(const std::string& key, bool value) { m_dict[key] = mica::Value(value); }
void ComAttribute::setString(const std::string& key, const std::string& value) { m_dict[key] = mica::Value(value); }

// Returns the whole document, not the member, because the DictionaryHelper getters take the parent
// object together with the key. The IsObject test must come first: RapidJSON's FindMember requires
// an object, while the document is null until a parse and may have an array as its root.
const rapidjson::Value* ComAttribute::docMember(const std::string& key) const
{
    if (!m_doc.IsObject())
        return nullptr;
    auto it = m_doc.FindMember(key.c_str());
    return it == m_doc.MemberEnd() ? nullptr : &m_doc;
}

// With setInt("hp", 5) over a file holding {"hp": 3} this gives 5; with neither, getInt("hp", 7)
// gives 7. For a key the file does hold, the helper gets 0 as its fallback, not `def`.
int ComAttribute::getInt(const std::string& key, int def) const
{
    if (auto it = m_dict.find(key); it != m_dict.end())
        return it->second.asInt();
    if (const rapidjson::Value* doc = docMember(key))
        return DictionaryHelper::getInstance()->getIntValue_json(*doc, key.c_str(), 0);
    return def;
}

float ComAttribute::getFloat(const std::string& key, float def) const
{
    if (auto it = m_dict.find(key); it != m_dict.end())
        return it->second.asFloat();
    if (const rapidjson::Value* doc = docMember(key))
        return DictionaryHelper::getInstance()->getFloatValue_json(*doc, key.c_str(), 0.0f);
    return def;
}

bool ComAttribute::getBool(const std::string& key, bool def) const
{
    if (auto it = m_dict.find(key); it != m_dict.end())
        return it->second.asBool();
    if (const rapidjson::Value* doc = docMember(key))
        return DictionaryHelper::getInstance()->getBooleanValue_json(*doc, key.c_str(), false);
    return def;
}

std::string ComAttribute::getString(const std::string& key, const std::string& def) const
{
    if (auto it = m_dict.find(key); it != m_dict.end())
        return it->second.asString();
    if (const rapidjson::Value* doc = docMember(key)) {
        const char* text = DictionaryHelper::getInstance()->getStringValue_json(*doc, key.c_str(), "");
        // A std::string cannot be built from a null pointer, so null becomes an empty string.
        return text ? text : "";
    }
    return def;
}

bool ComAttribute::parse(const std::string& jsonFile)
{
    const std::string text = mica::FileUtils::getInstance()->getStringFromFile(jsonFile);
    // The iterative flag keeps nested values off the call stack, so a deeply nested file cannot
    // exhaust it. Empty text counts as a parse error.
    m_doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
    return !m_doc.HasParseError();
}

bool ComAttribute::serialize(void* data)
{
    if (data == nullptr)
        return false;
    const auto& source = *static_cast<const SerializeSource*>(data);
    scene_detail::EntryFile entry;
    // `resourceType` starts at -1, so an entry that gives no type is refused here as well.
    if (!scene_detail::readEntryFile(source, 3, entry) || !entry.hasPath || entry.resourceType != 0)
        return false;
    // The name is set before parsing and stays changed even when the parse fails.
    setName(entry.name.empty() ? entry.className : entry.name);
    return parse(mica::FileUtils::getInstance()->fullPathForFilename(entry.path));
}

} // namespace studio
