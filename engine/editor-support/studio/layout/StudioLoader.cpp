/*
 * Loads a binary studio file and gives access to its node tree without building objects: nodes,
 * descriptors and strings are pointers into one body. ReadStudioBinBuff inflates, copies or
 * directly adopts that body, then checks the areas and each reachable node before it reports
 * success. The node methods hold just indexes and offsets and resolve them through the loader, so
 * they need the one that read the file. When the body is adopted, the caller's buffer must outlive
 * the loader's use.
 */
#include "editor-support/studio/layout/StudioLoader.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "core/base/Log.h"
#include "core/base/Settings.h"

namespace studio {

namespace {

// An object descriptor has its class name offset at byte 4 and the offset of its attributes at
// byte 8.
constexpr size_t kObjectDescriptorSize = 12;
// An attribute descriptor has its type letter at byte 0 and its name offset at byte 4.
constexpr size_t kAttributeDescriptorSize = 8;
constexpr size_t kNodeSize = sizeof(stExpStudioNode);
// The inflated-size cap shared with the other zlib readers.
constexpr const char* kInflateMaxLengthSetting = "zip.inflate_max_length";
constexpr int kDefaultInflateMaxLength = 256 * 1024 * 1024;
// Deflate never expands more than about 1032:1; a header claiming more cannot be honest.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Assembles little-endian bytes, so neither host byte order nor alignment matters: 10 27 00 00 in
// hex gives 10000. Going through unsigned char avoids sign extension of bytes from 0x80 up.
uint32_t readUint32(const char* p)
{
    unsigned char b[4];
    std::memcpy(b, p, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16)
        | (static_cast<uint32_t>(b[3]) << 24);
}

// Writable because GetValue returns a char*. It is shared by all nodes, which is why GetValue sets
// it back to empty before handing it out.
char g_emptyText[1] = {0};

bool isBooleanCode(int code) { return code == 1 || code == 2; }

} // namespace

// stExpStudioNode

int stExpStudioNode::GetType(StudioLoader* loader)
{
    if (m_objectIndex >= 0 && m_attributeIndex < 0)
        return 3;
    if (m_objectIndex < 0 && m_attributeIndex < 0)
        return 4;
    int code = 0;
    if (m_objectIndex >= 0) {
        const char letter = loader ? loader->attributeType(m_objectIndex, m_attributeIndex) : 0;
        // The code is the letter's distance from 'N': 'O' is 1, 'P' is 2, 'S' is 5.
        code = letter - 'N';
    } else {
        // A node with an attribute index but no object has no children; its child count field
        // carries the type code instead.
        code = m_childCount;
    }
    if (isBooleanCode(code)) {
        // For both boolean codes the text decides: a leading '0' gives 1, anything else 2. A
        // descriptor letter 'P' (2) with the value "0" thus reports 1.
        const char* text = loader ? loader->stringAt(m_valueOffset) : nullptr;
        return text != nullptr && text[0] == '0' ? 1 : 2;
    }
    return code;
}

const char* stExpStudioNode::GetName(StudioLoader* loader)
{
    if (loader == nullptr)
        return g_emptyText;
    const char* name = nullptr;
    if (m_objectIndex >= 0 && m_attributeIndex < 0) {
        name = loader->stringAt(m_valueOffset);
        // An object node without a name of its own goes by its class name.
        if (name == nullptr || name[0] == 0)
            name = loader->className(m_objectIndex);
    } else if (m_objectIndex >= 0) {
        name = loader->attributeName(m_objectIndex, m_attributeIndex);
    } else if (m_attributeIndex < 0) {
        name = loader->stringAt(m_valueOffset);
    } else {
        // In a plain element the value offset is taken by the value, so the name sits behind the
        // child offset.
        name = loader->stringAt(m_childOffset);
    }
    return name ? name : g_emptyText;
}

char* stExpStudioNode::GetValue(StudioLoader* loader)
{
    char* text = loader ? loader->stringAt(m_valueOffset) : nullptr;
    if (text == nullptr) {
        g_emptyText[0] = 0;
        return g_emptyText;
    }
    // The text "null" means an empty value for type 5 and stays as it is for other types. The
    // change is made in the body itself, so later reads see the empty string too.
    if (std::strcmp(text, "null") == 0 && GetType(loader) == 5)
        text[0] = 0;
    return text;
}

stExpStudioNode* stExpStudioNode::GetChildArray(StudioLoader* loader)
{
    // A plain element's child fields hold a name and a type code; read as an array they would
    // point at unrelated bytes.
    if (loader == nullptr || (m_objectIndex < 0 && m_attributeIndex >= 0))
        return nullptr;
    return loader->nodesAt(m_childOffset, m_childCount);
}

// StudioLoader

StudioLoader::~StudioLoader() { std::free(m_allocation); }

bool StudioLoader::ReadStudioBinBuff(char* buffer, size_t length)
{
    // A loader keeps the first file it read: a later call reports success and ignores its buffer.
    if (m_body != nullptr)
        return true;
    if (buffer == nullptr || length < kHeaderSize) {
        mica::log("StudioLoader: file too short for its %zu-byte header", kHeaderSize);
        return false;
    }
    const uint32_t inflatedSize = readUint32(buffer + 64);
    const uint32_t compressedSize = readUint32(buffer + 68);
    m_attributeArea = readUint32(buffer + 76);
    m_nodeArea = readUint32(buffer + 80);
    m_stringArea = readUint32(buffer + 84);
    char* const data = buffer + kHeaderSize;
    const size_t available = length - kHeaderSize;
    // Node records are read in place: the node area must start on a 4-byte boundary.
    const size_t shift = (4 - m_nodeArea % 4) % 4;

    if (compressedSize != 0) {
        int cap = mica::Settings::getInstance()->getInt(kInflateMaxLengthSetting, kDefaultInflateMaxLength);
        if (cap <= 0)
            cap = kDefaultInflateMaxLength;
        // Checked before allocating, so the header alone cannot demand a huge block. The product
        // is 64-bit and cannot wrap; a compressed body of 100 bytes may claim at most 103200.
        if (compressedSize > available || inflatedSize == 0 || inflatedSize > static_cast<uint32_t>(cap)
            || inflatedSize > compressedSize * kMaxDeflateRatio) {
            mica::log("StudioLoader: compressed body of %u bytes claims %u bytes inflated (at most %d): refused",
                     compressedSize, inflatedSize, cap);
            return false;
        }
        // The shift moves the body so that nodes land aligned: a node area at 10 gives shift 2 and
        // starts at byte 12 of the block.
        m_allocation = static_cast<char*>(std::malloc(inflatedSize + shift));
        if (m_allocation == nullptr)
            return false;
        uLongf inflated = inflatedSize;
        const int rc = uncompress(reinterpret_cast<Bytef*>(m_allocation + shift), &inflated,
                                  reinterpret_cast<const Bytef*>(data), compressedSize);
        if (rc != Z_OK) {
            mica::log("StudioLoader: the compressed body does not inflate (zlib error %d)", rc);
            std::free(m_allocation);
            m_allocation = nullptr;
            return false;
        }
        m_body = m_allocation + shift;
        // uncompress replaces the capacity with the size really produced, which may be below the
        // header's claim; the bounds checks must use the real one.
        m_bodySize = inflated;
    } else if ((reinterpret_cast<uintptr_t>(data) + m_nodeArea) % 4 != 0) {
        // The extra byte keeps the request above zero when the body is empty, as malloc(0) may
        // return null.
        m_allocation = static_cast<char*>(std::malloc(available + shift + 1));
        if (m_allocation == nullptr)
            return false;
        std::memcpy(m_allocation + shift, data, available);
        m_body = m_allocation + shift;
        m_bodySize = available;
    } else {
        // Nothing is allocated here, so m_allocation stays null and the destructor frees nothing.
        m_body = data;
        m_bodySize = available;
    }

    m_lastNul = 0;
    bool hasNul = false;
    // A string that starts at or before the last NUL ends inside the body, so this one scan spares
    // a search per string. If the last NUL is at 97 of 100 bytes, offsets 98 and 99 are refused.
    for (size_t i = m_bodySize; i-- > 0;) {
        if (m_body[i] == 0) {
            m_lastNul = i;
            hasNul = true;
            break;
        }
    }
    const bool areasFit = m_attributeArea <= m_bodySize && static_cast<uint64_t>(m_nodeArea) + kNodeSize <= m_bodySize
        && m_stringArea < m_bodySize && hasNul;
    if (areasFit) {
        m_objectDescriptors = m_body;
        // Set ahead of checkTree, which starts its walk from the root.
        m_root = reinterpret_cast<stExpStudioNode*>(m_body + m_nodeArea);
    }
    if (!areasFit || !checkTree()) {
        mica::log("StudioLoader: an area, offset or count of the file lies outside its %zu-byte body", m_bodySize);
        // Back to the unloaded state: with m_body null the lookups return null, and another file
        // can be tried.
        std::free(m_allocation);
        m_allocation = nullptr;
        m_body = nullptr;
        m_root = nullptr;
        m_objectDescriptors = nullptr;
        m_bodySize = 0;
        return false;
    }
    m_header = buffer;
    return true;
}

char* StudioLoader::stringAt(uint32_t offset) const
{
    // Added in 64 bits, since a large offset would wrap in 32 and appear to lie inside the body.
    const uint64_t at = static_cast<uint64_t>(m_stringArea) + offset;
    if (m_body == nullptr || at > m_lastNul)
        return nullptr;
    return m_body + at;
}

const char* StudioLoader::className(int index) const
{
    if (m_body == nullptr || index < 0)
        return nullptr;
    // Index 2, for example, is the record at byte 24, with its name offset in bytes 28 to 31.
    const uint64_t at = static_cast<uint64_t>(index) * kObjectDescriptorSize;
    if (at + kObjectDescriptorSize > m_bodySize)
        return nullptr;
    return stringAt(readUint32(m_body + at + 4));
}

char StudioLoader::attributeType(int index, int attribute) const
{
    if (m_body == nullptr || index < 0 || attribute < 0)
        return 0;
    const uint64_t object = static_cast<uint64_t>(index) * kObjectDescriptorSize;
    if (object + kObjectDescriptorSize > m_bodySize)
        return 0;
    // With an attribute offset of 40 in the object's record, attribute 3 lies at m_attributeArea +
    // 40 + 24.
    const uint64_t at = m_attributeArea + static_cast<uint64_t>(readUint32(m_body + object + 8))
        + static_cast<uint64_t>(attribute) * kAttributeDescriptorSize;
    if (at + kAttributeDescriptorSize > m_bodySize)
        return 0;
    return m_body[at];
}

const char* StudioLoader::attributeName(int index, int attribute) const
{
    if (m_body == nullptr || index < 0 || attribute < 0)
        return nullptr;
    const uint64_t object = static_cast<uint64_t>(index) * kObjectDescriptorSize;
    if (object + kObjectDescriptorSize > m_bodySize)
        return nullptr;
    const uint64_t at = m_attributeArea + static_cast<uint64_t>(readUint32(m_body + object + 8))
        + static_cast<uint64_t>(attribute) * kAttributeDescriptorSize;
    if (at + kAttributeDescriptorSize > m_bodySize)
        return nullptr;
    return stringAt(readUint32(m_body + at + 4));
}

stExpStudioNode* StudioLoader::nodesAt(uint32_t offset, uint32_t count) const
{
    const uint64_t at = static_cast<uint64_t>(m_nodeArea) + offset;
    // The node area is aligned, so an offset that is a multiple of 4 keeps each record aligned
    // too. An empty array may start exactly at the end of the body.
    if (m_body == nullptr || offset % 4 != 0 || at + static_cast<uint64_t>(count) * kNodeSize > m_bodySize
        || (count == 0 && at > m_bodySize))
        return nullptr;
    return reinterpret_cast<stExpStudioNode*>(m_body + at);
}

bool StudioLoader::checkTree() const
{
    // Every node reachable from the root, once: a file whose child links loop or share records
    // visits more nodes than the area holds and is refused.
    uint64_t budget = m_bodySize / kNodeSize + 1;
    // An explicit stack, so deeply nested files do not use up the call stack.
    std::vector<const stExpStudioNode*> pending{m_root};
    while (!pending.empty()) {
        const stExpStudioNode* node = pending.back();
        pending.pop_back();
        if (budget-- == 0)
            return false;
        const bool plainElement = node->m_objectIndex < 0 && node->m_attributeIndex >= 0;
        if (stringAt(node->m_valueOffset) == nullptr)
            return false;
        if (node->m_objectIndex >= 0 && className(node->m_objectIndex) == nullptr)
            return false;
        if (node->m_objectIndex >= 0 && node->m_attributeIndex >= 0
            && attributeName(node->m_objectIndex, node->m_attributeIndex) == nullptr)
            return false;
        if (plainElement) {
            // Here the child offset is a string, the element's name, and there are no children to
            // follow.
            if (stringAt(node->m_childOffset) == nullptr)
                return false;
            continue;
        }
        if (node->m_childCount == 0)
            continue;
        const stExpStudioNode* children = nodesAt(node->m_childOffset, node->m_childCount);
        // Every pending node costs one visit: a queue longer than the budget fails anyway, so a
        // file whose links fan out onto themselves is refused before the queue grows with it.
        if (children == nullptr || pending.size() + node->m_childCount > budget)
            return false;
        for (int i = 0; i < node->m_childCount; ++i)
            pending.push_back(children + i);
    }
    return true;
}

} // namespace studio
