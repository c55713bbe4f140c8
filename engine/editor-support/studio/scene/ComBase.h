#pragma once

#include <string>

#include <rapidjson/document.h>

namespace studio {

class StudioLoader;
struct stExpStudioNode;

/**
 * @brief What a scene component's `serialize` reads: a JSON component entry, or the child array
 * of a binary one with the loader that owns it.
 */
struct SerializeSource {
    const rapidjson::Value* jsonValue{nullptr};
    stExpStudioNode* binaryNode{nullptr};
    StudioLoader* binaryLoader{nullptr};
    /// Children in `binaryNode`'s array: a child past it reads as absent.
    int binaryChildCount{0};
};

namespace scene_detail {

/// A binary entry's child at `index`, or null past its array.
stExpStudioNode* childAt(const SerializeSource& source, int index);
/// The value of that child, or null when the child is absent.
const char* valueAt(const SerializeSource& source, int index);
/// The value of child `index` of `node`'s child array, or null.
const char* nestedValue(StudioLoader* loader, stExpStudioNode* node, int index);
/// The JSON string member, or null when absent, null or not a string.
const char* jsonString(const rapidjson::Value& value, const char* key);
/// The extension from the last "." upper-cased; the whole path (unchanged) without a ".".
std::string upperExtension(const std::string& path);

/// The common head of an entry: class name, name, and the file data record's path, plist file
/// and resource type.
struct EntryFile {
    std::string className;
    std::string name;
    bool hasPath{false};
    std::string path;
    bool hasPlist{false};
    std::string plist;
    int resourceType{-1};
};

/// Reads the head; false when the class name or file data record is missing. `fileChild` is the
/// binary position of the file data record.
bool readEntryFile(const SerializeSource& source, int fileChild, EntryFile& out);

} // namespace scene_detail

} // namespace studio
