#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>

#include "core/base/WeakRef.h"
#include "editor-support/studio/layout/LayoutVerifier.h"
#include "scene/Node.h"
#include "widgets/Widget.h"

namespace mica {
class Component;
}

namespace studio {
namespace fbs {
struct NodeTree;
}
namespace timeline {
class ActionTimeline;
}

/**
 * @brief What a node implements to supply its layout's widget callbacks by name: derive from
 * `Node` (or a subclass) and from this interface, and load the layout with that node as its root.
 * Each finder returns an empty function when the handler has no callback of that name.
 */
class WidgetCallBackHandlerProtocol {
public:
    virtual ~WidgetCallBackHandlerProtocol() = default;

    virtual mica::ui::Widget::ccWidgetTouchCallback findTouchCallback(const std::string& /*callBackName*/) { return {}; }
    virtual mica::ui::Widget::ccWidgetClickCallback findClickCallback(const std::string& /*callBackName*/) { return {}; }
    virtual mica::ui::Widget::ccWidgetEventCallback findEventCallback(const std::string& /*callBackName*/) { return {}; }
};

} // namespace studio

namespace mica {

/**
 * @brief Turns an editor node file into a live node tree: ".csb" files (each node built by the
 * reader registered for its class), ".json"/".ExportJson" files (built by the loader table) and
 * editor project files converted in memory.
 *
 * Failures give null for the node concerned and the rest of the tree is still built. Files are
 * outside input: a ".csb" buffer is verified before any table is read (one that fails is left out
 * with a log line), a file that includes itself (directly or through others) is left out where it
 * is included, and files nest at most `csloader.max_file_depth` deep (a setting, default 16).
 * Nodes nest at most `csloader.max_node_depth` deep (a setting, default 128): a JSON file keeps
 * the nodes above that depth, a ".csb" file nested deeper fails its verification. One load reads at most
 * `csloader.max_nodes` nodes (a setting, default 100,000), those of its nested files included: a file that names
 * another many times over cannot multiply into an unbounded tree; the nodes past the cap are left out. Returned trees are autoreleased.
 * A plain singleton for the main thread; loads must not run concurrently.
 */
class CSLoader {
public:
    using NodeLoader = std::function<Node*(const rapidjson::Value&)>;
    using ComponentLoader = std::function<Component*(const rapidjson::Value&)>;

    /// A loader of its own: its JSON loader tables stay empty until `init`.
    CSLoader();

    static CSLoader* getInstance();
    /// Frees the loader, then the timeline cache (always); boxes scripts hold of the loader are
    /// disarmed. Called from a script while one of the singleton's loads runs (a script widget's
    /// creation), it lets the singleton go at once and frees it when that load ends.
    static void destroyInstance();

    /// Fills the JSON loader tables; a name registered before keeps its loader.
    void init();
    void purge() {}

    /// By the exact suffix: "csb", "json" or "ExportJson"; anything else gives null.
    static Node* createNode(const std::string& filename);
    /// The file's timeline from the timeline cache, by the same suffixes; a new clone, or null.
    static studio::timeline::ActionTimeline* createTimeline(const std::string& filename);

    Node* createNodeFromJson(const std::string& filename);
    Node* loadNodeWithFile(const std::string& fileName);
    Node* loadNodeWithContent(const std::string& content);

    Node* createNodeWithFlatBuffersFile(const std::string& filename);
    /// Leaves the callback handler of the load set for the next load (`createNode` clears it).
    Node* nodeWithFlatBuffersFile(const std::string& fileName);
    /// One node of a verified buffer and its subtree; null leaves the subtree out.
    Node* nodeWithFlatBuffers(const studio::fbs::NodeTree* nodeTree);

    /// Wires one widget callback found by name on `handler`; false when nothing was attached.
    bool bindCallback(const std::string& callbackName, const std::string& callbackType, ui::Widget* sender,
                      Node* handler);

    /// An editor project file (XML), converted in memory and built like a ".csb" file.
    Node* createNodeWithFlatBuffersForSimulator(const std::string& filename);
    Node* nodeWithFlatBuffersForSimulator(const studio::fbs::NodeTree* nodeTree);

    void setRecordJsonPath(bool record) { m_recordJsonPath = record; }
    bool isRecordJsonPath() const { return m_recordJsonPath; }
    void setJsonPath(const std::string& jsonPath) { m_jsonPath = jsonPath; }
    const std::string& getJsonPath() const { return m_jsonPath; }

    /// The "micaVersion" of the last JSON document built.
    const std::string& getEditorEngineVersion() const { return m_editorEngineVersion; }

    static constexpr const char* kMaxFileDepthSetting = "csloader.max_file_depth";
    static constexpr int kDefaultMaxFileDepth = 16;
    static constexpr const char* kMaxNodeDepthSetting = studio::kMaxNodeDepthSetting;
    static constexpr int kDefaultMaxNodeDepth = studio::kDefaultMaxNodeDepth;
    static constexpr const char* kMaxNodesSetting = "csloader.max_nodes";
    static constexpr int kDefaultMaxNodes = 100000;

protected:
    Node* loadNode(const rapidjson::Value& json);
    Node* loadSimpleNode(const rapidjson::Value& json);
    Node* loadSubGraph(const rapidjson::Value& json);
    Node* loadSprite(const rapidjson::Value& json);
    Node* loadParticle(const rapidjson::Value& json);
    Node* loadTMXTiledMap(const rapidjson::Value& json);
    Node* loadWidget(const rapidjson::Value& json);

    Component* loadComponent(const rapidjson::Value& json);
    Component* loadComAudio(const rapidjson::Value& json);

    void initNode(Node* node, const rapidjson::Value& json);

    bool isWidget(const std::string& type) const;
    bool isCustomWidget(const std::string& type) const;
    static std::string getGUIClassName(const std::string& name);
    static std::string getWidgetReaderClassName(ui::Widget* widget);

private:
    /// Held by every load for as long as it runs: the last one to end frees a loader that
    /// `destroyInstance` let go meanwhile. The outermost load of all loaders sets the node budget.
    class LoadScope {
    public:
        explicit LoadScope(CSLoader& loader);
        ~LoadScope();
        LoadScope(const LoadScope&) = delete;
        LoadScope& operator=(const LoadScope&) = delete;

    private:
        CSLoader& m_loader;
    };

    /// Marks a file as being loaded for as long as it lives; `entered()` is false when the file is
    /// already in progress (it includes itself) or the nesting is too deep.
    class FileInProgress {
    public:
        FileInProgress(CSLoader& loader, const std::string& fileName);
        ~FileInProgress();
        FileInProgress(const FileInProgress&) = delete;
        FileInProgress& operator=(const FileInProgress&) = delete;
        bool entered() const { return m_entered; }

    private:
        CSLoader& m_loader;
        bool m_entered{false};
    };

    Node* callbackHandler() const { return m_callbackHandlerRoot.get(); }
    void setCallbackHandler(Node* node) { m_callbackHandlerRoot.reset(node); }
    /// The reader's node, its callback and the handler rule shared by both binary roads.
    Node* nodeFromReader(const std::string& className, const void* options);
    void addChildTo(Node* node, Node* child) const;
    /// One node of a verified buffer and its children; projectFiles: nested files are editor projects.
    Node* nodeFromTree(const studio::fbs::NodeTree* nodeTree, bool projectFiles);

    std::unordered_map<std::string, NodeLoader> m_nodeLoaders;
    std::unordered_map<std::string, ComponentLoader> m_componentLoaders;
    bool m_recordJsonPath{true};
    std::string m_jsonPath;
    std::string m_editorEngineVersion;
    // Weak: a handler freed between loads must read as none, not as a dangling node.
    WeakRef<Node> m_callbackHandlerRoot;
    std::vector<std::string> m_filesInProgress;
    int m_jsonDepth{0};
    int m_loadsRunning{0};
    bool m_freeWhenIdle{false};
};

} // namespace mica

namespace studio {
using mica::CSLoader;
}
