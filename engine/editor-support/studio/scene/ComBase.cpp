/*
 * Lets scene components read an entry the same way from either source form. `readEntryFile` takes
 * the JSON branch whenever a JSON value is present, and otherwise picks the binary children by
 * position, filling the same `EntryFile`. The lookup helpers turn an absent or mistyped piece into
 * null, so their callers test a pointer instead of repeating bounds and type checks.
 */
#include "editor-support/studio/scene/ComBase.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "editor-support/studio/layout/StudioLoader.h"

namespace studio::scene_detail {

stExpStudioNode* childAt(const SerializeSource& source, int index)
{
    // With 6 children, indexes 0 to 5 give a node and 6 gives null. This must precede the pointer
    // arithmetic, as nothing later checks the bound.
    if (source.binaryNode == nullptr || index < 0 || index >= source.binaryChildCount)
        return nullptr;
    return source.binaryNode + index;
}

const char* valueAt(const SerializeSource& source, int index)
{
    stExpStudioNode* child = childAt(source, index);
    return child ? child->GetValue(source.binaryLoader) : nullptr;
}

const char* nestedValue(StudioLoader* loader, stExpStudioNode* node, int index)
{
    if (node == nullptr || index < 0 || index >= node->GetChildNum())
        return nullptr;
    stExpStudioNode* children = node->GetChildArray(loader);
    return children ? children[index].GetValue(loader) : nullptr;
}

const char* jsonString(const rapidjson::Value& value, const char* key)
{
    if (!value.IsObject())
        return nullptr;
    auto it = value.FindMember(key);
    if (it == value.MemberEnd() || !it->value.IsString())
        return nullptr;
    return it->value.GetString();
}

std::string upperExtension(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos)
        return path;
    // The dot is kept: "ui/Hero.Png" gives ".PNG".
    std::string ext = path.substr(dot);
    // The parameter is unsigned char because std::toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext;
}

// Fields are filled as they are found, so `out` may be partly written when this returns false.
// Absent optional pieces leave the old values in place, so callers pass a fresh `EntryFile`.
bool readEntryFile(const SerializeSource& source, int fileChild, EntryFile& out)
{
    if (source.jsonValue != nullptr) {
        const rapidjson::Value& entry = *source.jsonValue;
        const char* className = jsonString(entry, "classname");
        if (className == nullptr)
            return false;
        out.className = className;
        if (const char* name = jsonString(entry, "name"))
            out.name = name;
        auto file = entry.FindMember("fileData");
        if (file == entry.MemberEnd() || !file->value.IsObject())
            return false;
        // An empty string still sets `hasPath`; a caller that needs a usable path also tests the
        // text, as `ComAudio::serialize` does.
        if (const char* path = jsonString(file->value, "path")) {
            out.hasPath = true;
            out.path = path;
        }
        if (const char* plist = jsonString(file->value, "plistFile")) {
            out.hasPlist = true;
            out.plist = plist;
        }
        auto type = file->value.FindMember("resourceType");
        if (type != file->value.MemberEnd() && type->value.IsInt())
            out.resourceType = type->value.GetInt();
        return true;
    }
    if (source.binaryNode == nullptr)
        return false;
    const char* className = valueAt(source, 1);
    // An empty class name is refused here, while the JSON branch accepts one.
    if (className == nullptr || className[0] == '\0')
        return false;
    out.className = className;
    if (const char* name = valueAt(source, 2))
        out.name = name;
    stExpStudioNode* file = childAt(source, fileChild);
    if (file == nullptr)
        return false;
    StudioLoader* loader = source.binaryLoader;
    if (const char* path = nestedValue(loader, file, 0)) {
        out.hasPath = true;
        out.path = path;
    }
    if (const char* plist = nestedValue(loader, file, 1); plist != nullptr && plist[0] != '\0') {
        out.hasPlist = true;
        out.plist = plist;
    }
    // std::atoi would turn empty text into 0, the type that `ComAttribute` and `ComAudio` accept,
    // so empty text keeps the -1 default instead.
    if (const char* type = nestedValue(loader, file, 2); type != nullptr && type[0] != '\0')
        out.resourceType = std::atoi(type);
    return true;
}

} // namespace studio::scene_detail
