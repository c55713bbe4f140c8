#pragma once

#include <cstddef>
#include <cstdint>

namespace studio {

class StudioLoader;

/**
 * @brief One node of an older binary editor document: 16 bytes inside the loader's body, never
 * created by the program.
 *
 * Children of a node are the `GetChildNum()` records from `GetChildArray`; a plain array element
 * has none (its count byte is its type code).
 */
struct stExpStudioNode {
    int16_t m_objectIndex;
    int16_t m_attributeIndex;
    uint8_t m_childCount;
    uint8_t m_reserved[3];
    uint32_t m_valueOffset;
    uint32_t m_childOffset;

    /// RapidJSON's type codes: 0 null, 1 false, 2 true, 3 object, 4 array, 5 string, 6 number.
    int GetType(StudioLoader* loader);
    /// The member name, the class name of an unnamed object, or ""; points into the body.
    const char* GetName(StudioLoader* loader);
    /// The value text; a string whose text is "null" reads as "" from then on.
    char* GetValue(StudioLoader* loader);
    int GetChildNum() const { return m_childCount; }
    /// The first child, or null for a plain array element or when the children lie outside the body.
    stExpStudioNode* GetChildArray(StudioLoader* loader);
};
static_assert(sizeof(stExpStudioNode) == 16, "the node record is 16 bytes in the file");

/**
 * @brief Binds an older binary editor file (88-byte header, optionally zlib-compressed body) in
 * memory, for walking its document tree.
 *
 * The file is outside input: `ReadStudioBinBuff` checks the header, the areas, the inflated size
 * (against the setting `zip.inflate_max_length`) and every node reachable from the root before it
 * reports success; names and values are read only within the body. The caller keeps `buffer`
 * alive and writable while the loader and its nodes are used.
 */
class StudioLoader {
public:
    static constexpr size_t kHeaderSize = 88;

    StudioLoader() = default;
    ~StudioLoader();
    StudioLoader(const StudioLoader&) = delete;
    StudioLoader& operator=(const StudioLoader&) = delete;

    /// Binds `buffer` of `length` bytes; false for a file that fails a check. A bound loader
    /// keeps its first buffer and returns true.
    [[nodiscard]] bool ReadStudioBinBuff(char* buffer, size_t length);

    stExpStudioNode* GetRootNode() const { return m_root; }

    /// The NUL-terminated text at `offset` of the string area, or null when it lies outside.
    char* stringAt(uint32_t offset) const;
    /// The class name of object descriptor `index`, or null.
    const char* className(int index) const;
    /// The type letter of attribute `attribute` of class `index`, or 0.
    char attributeType(int index, int attribute) const;
    /// The name of attribute `attribute` of class `index`, or null.
    const char* attributeName(int index, int attribute) const;
    /// `count` node records from `offset` of the node area, or null when they do not fit.
    stExpStudioNode* nodesAt(uint32_t offset, uint32_t count) const;

private:
    bool checkTree() const;

    const char* m_header{nullptr};
    stExpStudioNode* m_root{nullptr};
    const char* m_objectDescriptors{nullptr};
    char* m_body{nullptr};
    // The inflated or realigned copy of the body, when the loader made one.
    char* m_allocation{nullptr};
    size_t m_bodySize{0};
    uint32_t m_attributeArea{0};
    uint32_t m_nodeArea{0};
    uint32_t m_stringArea{0};
    // Every string starting at or before this body offset ends inside the body.
    size_t m_lastNul{0};
};

} // namespace studio
