/*
 * Keeps a table from class name to node loader and answers lookups by exact name. The shared
 * instance fills itself with the built-in loaders when it is first asked for, and further loaders
 * join through the same registration call. A reference is taken on the way into the table and
 * given back by a releasing purge, which the destructor also runs.
 */
#include "editor-support/builder/NodeLoaderLibrary.h"

#include <new>

#include "editor-support/builder/ControlLoaders.h"
#include "editor-support/builder/LabelLoaders.h"
#include "editor-support/builder/LayerLoaders.h"
#include "editor-support/builder/MCBFile.h"
#include "editor-support/builder/MenuItemLoaders.h"
#include "editor-support/builder/NodeLoader.h"
#include "editor-support/builder/ParticleSystemQuadLoader.h"
#include "editor-support/builder/ScrollViewLoader.h"
#include "editor-support/builder/SpriteLoaders.h"

namespace builder {

NodeLoaderLibrary* sSharedNodeLoaderLibrary = nullptr;

NodeLoaderLibrary::~NodeLoaderLibrary()
{
    purge(true);
}

NodeLoaderLibrary* NodeLoaderLibrary::getInstance()
{
    if (!sSharedNodeLoaderLibrary) {
        // The nothrow form yields null when memory runs out; the caller then gets null and the
        // next call tries again.
        sSharedNodeLoaderLibrary = new (std::nothrow) NodeLoaderLibrary();
        if (sSharedNodeLoaderLibrary)
            sSharedNodeLoaderLibrary->registerDefaultNodeLoaders();
    }
    return sSharedNodeLoaderLibrary;
}

// The constructor does not call this, so a library made without getInstance() starts empty.
void NodeLoaderLibrary::registerDefaultNodeLoaders()
{
    registerNodeLoader("MCNode", NodeLoader::loader());
    registerNodeLoader("MCLayer", LayerLoader::loader());
    registerNodeLoader("MCLayerColor", LayerColorLoader::loader());
    registerNodeLoader("MCLayerGradient", LayerGradientLoader::loader());
    registerNodeLoader("MCSprite", SpriteLoader::loader());
    registerNodeLoader("MCLabelBMFont", LabelBMFontLoader::loader());
    registerNodeLoader("MCLabelTTF", LabelTTFLoader::loader());
    registerNodeLoader("MCScale9Sprite", Scale9SpriteLoader::loader());
    registerNodeLoader("MCScrollView", ScrollViewLoader::loader());
    registerNodeLoader("MCBFile", MCBFileLoader::loader());
    registerNodeLoader("MCMenu", MenuLoader::loader());
    registerNodeLoader("MCMenuItemImage", MenuItemImageLoader::loader());
    registerNodeLoader("MCControlButton", ControlButtonLoader::loader());
    registerNodeLoader("MCParticleSystemQuad", ParticleSystemQuadLoader::loader());
}

void NodeLoaderLibrary::registerNodeLoader(const char* className, NodeLoader* loader)
{
    // A null name cannot become a std::string key and a null loader cannot be retained, so either
    // one leaves the table as it was.
    if (!className || !loader)
        return;
    loader->retain();
    m_loaders.emplace(className, loader);
}

NodeLoader* NodeLoaderLibrary::getNodeLoader(const char* className) const
{
    if (!className)
        return nullptr;
    // No reference is added for the caller, so one that keeps the loader past a purge needs its
    // own.
    const auto it = m_loaders.find(className);
    return it == m_loaders.end() ? nullptr : it->second;
}

void NodeLoaderLibrary::purge(bool releaseNodeLoaders)
{
    // With false the entries go but the references taken at registration remain, so the loaders
    // stay alive.
    if (releaseNodeLoaders) {
        for (auto& entry : m_loaders)
            entry.second->release();
    }
    // Clearing after the releases leaves no stale pointers behind, and a second purge finds
    // nothing to release.
    m_loaders.clear();
}

} // namespace builder
