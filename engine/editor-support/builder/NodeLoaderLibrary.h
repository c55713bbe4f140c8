#pragma once

#include <map>
#include <string>

#include "core/base/Ref.h"

namespace builder {

class NodeLoader;

/**
 * @brief Maps the class names written in scene-builder documents to their node loaders.
 *
 * The map holds one reference to each loader it lists; a name registered twice keeps its first
 * loader. Main thread only.
 */
class NodeLoaderLibrary : public mica::Ref {
public:
    NodeLoaderLibrary() = default;
    ~NodeLoaderLibrary() override;

    /// The shared library, made on first use with the default loaders; never destroyed.
    static NodeLoaderLibrary* getInstance();

    void registerDefaultNodeLoaders();
    /// Retains the loader; an existing name keeps its first loader.
    void registerNodeLoader(const char* className, NodeLoader* loader);
    /// Null for a name that is not registered.
    NodeLoader* getNodeLoader(const char* className) const;
    /// Empties the map, releasing each loader once when asked to.
    void purge(bool releaseNodeLoaders);

private:
    std::map<std::string, NodeLoader*> m_loaders;
};

/// The shared library; null until the first `NodeLoaderLibrary::getInstance()`.
extern NodeLoaderLibrary* sSharedNodeLoaderLibrary;

} // namespace builder
