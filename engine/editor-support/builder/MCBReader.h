#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/Control.h"
#include "core/base/Data.h"
#include "core/base/Map.h"
#include "core/base/Ref.h"
#include "core/base/Value.h"
#include "core/base/Vector.h"
#include "core/math/Geometry.h"

namespace mica {
class Node;
class SpriteFrame;
}

namespace builder {

class MCBAnimationManager;
class MCBKeyframe;
class MCBMemberVariableAssigner;
class MCBSelectorResolver;
class MCBSequence;
class NodeLoader;
class NodeLoaderLibrary;
class NodeLoaderListener;

/**
 * @brief Reader of scene-builder documents (".mcbi"): builds the node tree of one document
 * through the node loaders, hands named nodes and callbacks to their owner (or, in
 * script-controlled documents, to lists the scripts read) and starts the auto-play timeline.
 *
 * Every read checks the data: a value that would run past the end, a cached-string index past the
 * string cache, an unknown property type, a nesting deeper than the cap ("builder.max_node_depth"),
 * more node records than the cap ("builder.max_nodes"), more document bytes than the cap
 * ("builder.max_bytes") or a document that embeds itself ends the read with null and one log
 * line. A read started while the same reader is reading (from one of its notices) is refused with
 * null. Each read starts with an empty string cache and, once a read has used it, a fresh
 * animation manager. Main thread only.
 */
class MCBReader : public mica::Ref {
public:
    /// How a stored point becomes a position inside its container.
    enum class PositionType : int {
        RELATIVE_BOTTOM_LEFT = 0,
        RELATIVE_TOP_LEFT = 1,
        RELATIVE_TOP_RIGHT = 2,
        RELATIVE_BOTTOM_RIGHT = 3,
        PERCENT = 4,
        MULTIPLY_RESOLUTION = 5,
    };

    /// How a stored scale becomes the node's scale.
    enum class ScaleType : int {
        ABSOLUTE = 0,
        MULTIPLY_RESOLUTION = 1,
    };

    /// The type numbers of properties in documents.
    enum class PropertyType : int {
        POSITION = 0,
        SIZE,
        POINT,
        POINT_LOCK,
        SCALE_LOCK,
        DEGREES,
        INTEGER,
        FLOAT,
        FLOAT_VAR,
        CHECK,
        SPRITEFRAME,
        TEXTURE,
        BYTE,
        COLOR3,
        COLOR4F_VAR,
        FLIP,
        BLEND_MODE,
        FNT_FILE,
        TEXT,
        FONT_TTF,
        INTEGER_LABELED,
        BLOCK,
        ANIMATION,
        MCB_FILE,
        STRING,
        BLOCK_CONTROL,
        FLOAT_SCALE,
        FLOAT_XY,
    };

    using AnimationManagerMap = mica::Map<mica::Node*, MCBAnimationManager*>;

    /// Settings key of the deepest node nesting a read accepts (embedded documents included).
    static constexpr const char* kMaxNodeDepthSetting = "builder.max_node_depth";
    static constexpr int kDefaultMaxNodeDepth = 256;
    /// Settings key of the most node records one read accepts, those of embedded documents
    /// included (a document embedding another many times would otherwise multiply its nodes).
    static constexpr const char* kMaxNodesSetting = "builder.max_nodes";
    static constexpr int kDefaultMaxNodes = 100000;
    /// Settings key of the most document bytes one read takes, embedded documents included
    /// (each embedding reads and parses its document again).
    static constexpr const char* kMaxBytesSetting = "builder.max_bytes";
    static constexpr int kDefaultMaxBytes = 64 * 1024 * 1024;

    /// The library must not be null; it is retained. The other three are not retained.
    MCBReader(NodeLoaderLibrary* library, MCBMemberVariableAssigner* assigner = nullptr,
              MCBSelectorResolver* resolver = nullptr, NodeLoaderListener* listener = nullptr);
    /// A sub-reader for an embedded document: shares the parent's library, assigner, resolver,
    /// listener, root path and loaded sprite sheets.
    explicit MCBReader(MCBReader* parent);
    /// Reads with the shared library's default loaders.
    MCBReader();
    ~MCBReader() override;

    /// Makes a new animation manager the reader's; true.
    bool init();

    /// Null for a null or empty name, a missing file or a document that cannot be read.
    mica::Node* readNodeGraphFromFile(const char* fileName);
    mica::Node* readNodeGraphFromFile(const char* fileName, mica::Ref* owner);
    mica::Node* readNodeGraphFromFile(const char* fileName, mica::Ref* owner, const mica::Size& parentSize);
    mica::Node* readNodeGraphFromData(std::shared_ptr<mica::Data> data, mica::Ref* owner,
                                      const mica::Size& parentSize);
    /// The document body, read into the shared map of document roots and managers.
    mica::Node* readFileWithCleanUp(bool cleanUp, std::shared_ptr<AnimationManagerMap> managers);

    bool readHeader();
    bool readStringCache();
    bool readSequences();
    mica::Node* readNodeGraph(mica::Node* parent);
    bool readCallbackKeyframesForSeq(MCBSequence* seq);
    bool readSoundKeyframesForSeq(MCBSequence* seq);
    MCBKeyframe* readKeyframe(PropertyType type);
    void cleanUpNodeGraph(mica::Node* node);
    /// The frame named `file` in the sheet `sheet` (loaded once per read chain), or with an empty
    /// sheet the whole image `file`; both under the root path. Null when not found.
    mica::SpriteFrame* loadSpriteFrame(const std::string& sheet, const std::string& file);

    /// Primitive reads; past the end of the data they give 0 (or empty) and fail the read.
    int readInt(bool isSigned);
    float readFloat();
    bool readBool();
    unsigned char readByte();
    std::string readUTF8();
    /// An index past the string cache gives "" and fails the read.
    std::string readCachedString();
    bool getBit();
    /// Whether the current read has met bytes it cannot use.
    bool hasFailed() const { return m_failed; }
    /// Ends the current read: logs "MCBReader: <reason>" once; later reads give 0 or empty.
    void fail(const char* reason);
    /// Counts a document's bytes against the cap of the whole read; past it, fails the read and
    /// gives false.
    bool takeDocumentBytes(std::int64_t count);

    const std::string& getMCBRootPath() const { return m_mcbRootPath; }
    void setMCBRootPath(const char* path) { m_mcbRootPath = path ? path : ""; }

    MCBAnimationManager* getAnimationManager() const { return m_animationManager; }
    void setAnimationManager(MCBAnimationManager* manager);

    std::shared_ptr<AnimationManagerMap> getAnimationManagers() const { return m_animationManagers; }
    void setAnimationManagers(std::shared_ptr<AnimationManagerMap> managers)
    {
        m_animationManagers = std::move(managers);
    }

    /// The animated property names of the node record being read; null between records.
    std::set<std::string>* getAnimatedProperties() const { return m_animatedProps.get(); }
    std::set<std::string>& getLoadedSpriteSheet() { return m_loadedSpriteSheets; }

    mica::Ref* getOwner() const { return m_owner; }
    MCBSelectorResolver* getMCBSelectorResolver() const { return m_selectorResolver; }
    MCBMemberVariableAssigner* getMCBMemberVariableAssigner() const { return m_memberAssigner; }
    bool isJSControlled() const { return m_jsControlled; }

    void addOwnerCallbackName(const std::string& name);
    void addOwnerCallbackNode(mica::Node* node);
    void addOwnerCallbackControlEvents(mica::extension::Control::EventType events);
    mica::ValueVector getOwnerCallbackNames() const;
    mica::Vector<mica::Node*>& getOwnerCallbackNodes() { return m_ownerCallbackNodes; }
    mica::ValueVector& getOwnerCallbackControlEvents() { return m_ownerCallbackControlEvents; }

    void addOwnerOutletName(std::string name);
    /// A null node is ignored.
    void addOwnerOutletNode(mica::Node* node);
    mica::ValueVector getOwnerOutletNames() const;
    mica::Vector<mica::Node*>& getOwnerOutletNodes() { return m_ownerOutletNodes; }

    void addDocumentCallbackName(const std::string& name);
    void addDocumentCallbackNode(mica::Node* node);
    void addDocumentCallbackControlEvents(mica::extension::Control::EventType events);

    mica::Vector<mica::Node*>& getNodesWithAnimationManagers() { return m_nodesWithAnimationManagers; }
    mica::Vector<MCBAnimationManager*>& getAnimationManagersForNodes() { return m_animationManagersForNodes; }

    /// Multiplies the positions, sizes and scales whose stored type asks for it; 1 at start.
    /// Main thread only: it is not guarded.
    static float getResolutionScale();
    static void setResolutionScale(float scale);

    static bool endsWith(const char* text, const char* suffix);
    static std::string lastPathComponent(const char* path);
    static std::string deletePathExtension(const char* path);

    /// Sub-file reading: takes the data with the cursor at its start and the owner (retained).
    void startSubRead(std::shared_ptr<mica::Data> data, mica::Ref* owner);
    /// Whether `fullPath` is a document this read is already inside (a document embedding itself).
    bool isReading(const std::string& fullPath) const;
    void setReadingPath(const std::string& fullPath) { m_readChain.push_back(fullPath); }

private:
    bool haveBytes(std::int64_t count);
    void setOwner(mica::Ref* owner);
    void freshReadState();
    bool refuseNestedRead() const;

    std::shared_ptr<mica::Data> m_data;
    unsigned char* m_bytes{nullptr};
    int m_currentByte{-1};
    int m_currentBit{-1};
    std::vector<std::string> m_stringCache;
    std::set<std::string> m_loadedSpriteSheets;
    mica::Ref* m_owner{nullptr};
    bool m_reading{false};
    MCBAnimationManager* m_animationManager{nullptr};
    std::shared_ptr<AnimationManagerMap> m_animationManagers;
    std::unique_ptr<std::set<std::string>> m_animatedProps;
    NodeLoaderLibrary* m_nodeLoaderLibrary{nullptr};
    NodeLoaderListener* m_nodeLoaderListener{nullptr};
    MCBMemberVariableAssigner* m_memberAssigner{nullptr};
    MCBSelectorResolver* m_selectorResolver{nullptr};
    std::vector<std::string> m_ownerOutletNames;
    mica::Vector<mica::Node*> m_ownerOutletNodes;
    mica::Vector<mica::Node*> m_nodesWithAnimationManagers;
    mica::Vector<MCBAnimationManager*> m_animationManagersForNodes;
    std::vector<std::string> m_ownerCallbackNames;
    mica::Vector<mica::Node*> m_ownerCallbackNodes;
    mica::ValueVector m_ownerCallbackControlEvents;
    std::string m_mcbRootPath;
    bool m_jsControlled{false};

    bool m_failed{false};
    /// The record just read was a sub-file whose document could not be read: it was left out.
    bool m_lastDropped{false};
    /// Set once a read has used the manager: the next read gets a fresh one.
    bool m_managerUsed{false};
    /// Node nesting of the current record, counted from the outermost document.
    int m_depth{0};
    /// What one read may still take, embedded documents included: the caps are read once per
    /// read, not per node record.
    struct ReadBudget {
        int nodes{0};
        int maxNodes{kDefaultMaxNodes};
        int maxDepth{kDefaultMaxNodeDepth};
        std::int64_t bytes{0};
        std::int64_t maxBytes{kDefaultMaxBytes};
    };
    /// Shared with the readers of embedded documents.
    std::shared_ptr<ReadBudget> m_budget{std::make_shared<ReadBudget>()};
    /// Full paths of the documents this read is inside, outermost first.
    std::vector<std::string> m_readChain;
};

} // namespace builder
