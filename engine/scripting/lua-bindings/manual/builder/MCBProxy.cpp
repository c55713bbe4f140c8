/*
 * Gives scripts scene-builder documents and ties Lua functions to the nodes read from them. A
 * reader from createMCBReader goes into readMCBFromFile, which yields the root; nodes of that tree
 * can then be named for Lua and given handlers. Handlers are filed in the shared ScriptHandlerMgr
 * by object and kind, so the proxy holds no record of them.
 */
#include "scripting/lua-bindings/manual/builder/MCBProxy.h"

#include <new>

#include "controls/Control.h"
#include "controls/ControlButton.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "effects/ParticleSystemQuad.h"
#include "scene/Menu.h"
#include "scene/MenuItem.h"
#include "scene/Sprite.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "text/Label.h"
#include "widgets/Scale9Sprite.h"

namespace mica {

MCBProxy* MCBProxy::create()
{
    auto* proxy = new (std::nothrow) MCBProxy();
    if (!proxy)
        return nullptr;
    // Until autorelease nothing else holds the object, so a failed init has to delete it here.
    if (!proxy->init()) {
        delete proxy;
        return nullptr;
    }
    proxy->autorelease();
    return proxy;
}

builder::MCBReader* MCBProxy::createMCBReader()
{
    auto* reader = new (std::nothrow) builder::MCBReader(builder::NodeLoaderLibrary::getInstance());
    if (reader)
        reader->autorelease();
    return reader;
}

Node* MCBProxy::readMCBFromFile(const char* fileName, builder::MCBReader* reader, bool setOwner)
{
    if (!reader || !fileName || !*fileName)
        return nullptr;
    return setOwner ? reader->readNodeGraphFromFile(fileName, this) : reader->readNodeGraphFromFile(fileName);
}

// The first cast that succeeds decides, so a new class must go above any base of its that is
// already listed. A class without an entry takes the name of a listed base: an MCBProxy, being a
// Layer, comes out as "mc.Layer".
const char* MCBProxy::getNodeTypeName(Node* node)
{
    if (!node)
        return nullptr;
    // Derived classes before their bases: a gradient is also a colour layer and a layer.
    if (dynamic_cast<Label*>(node))
        return "mc.Label";
    if (dynamic_cast<Sprite*>(node))
        return "mc.Sprite";
    if (dynamic_cast<extension::ControlButton*>(node))
        return "mc.ControlButton";
    if (dynamic_cast<LayerGradient*>(node))
        return "mc.LayerGradient";
    if (dynamic_cast<LayerColor*>(node))
        return "mc.LayerColor";
    if (dynamic_cast<ui::Scale9Sprite*>(node))
        return "mcui.Scale9Sprite";
    if (dynamic_cast<Menu*>(node))
        return "mc.Menu";
    if (dynamic_cast<MenuItemAtlasFont*>(node))
        return "mc.MenuItemAtlasFont";
    if (dynamic_cast<MenuItemFont*>(node))
        return "mc.MenuItemFont";
    if (dynamic_cast<MenuItemLabel*>(node))
        return "mc.MenuItemLabel";
    if (dynamic_cast<MenuItemImage*>(node))
        return "mc.MenuItemImage";
    if (dynamic_cast<MenuItemToggle*>(node))
        return "mc.MenuItemToggle";
    if (dynamic_cast<MenuItemSprite*>(node))
        return "mc.MenuItemSprite";
    if (dynamic_cast<MenuItem*>(node))
        return "mc.MenuItem";
    if (dynamic_cast<Layer*>(node))
        return "mc.Layer";
    if (dynamic_cast<ParticleSystemQuad*>(node))
        return "mc.ParticleSystemQuad";
    return "No Support";
}

void MCBProxy::setCallback(Node* node, int handler, int controlEvents)
{
    using Kind = ScriptHandlerMgr::HandlerType;
    ScriptHandlerMgr* handlers = ScriptHandlerMgr::getInstance();
    ScriptEngineProtocol* engine =
        ScriptEngineManager::hasInstance() ? ScriptEngineManager::getInstance()->getScriptEngine() : nullptr;
    // A menu item takes the id for one kind, and its mask goes unread.
    if (auto* item = dynamic_cast<MenuItem*>(node)) {
        handlers->addObjectHandler(item, handler, Kind::MENU_CLICKED);
        return;
    }
    bool kept = false;
    if (auto* control = dynamic_cast<extension::Control*>(node)) {
        // Bit i stands for the kind CONTROL_TOUCH_DOWN + i. With controlEvents 5, bits 0 and 2 are
        // set: the first kind takes the id passed in, the second a newly allocated one.
        for (int i = 0; i <= 8; ++i) {
            if (!(controlEvents & (1 << i)))
                continue;
            // One id per kind: replacing one kind's handler releases that id alone, and the
            // others still name the function.
            int id = handler;
            if (kept && handler > 0)
                id = engine ? engine->reallocateScriptHandler(handler) : 0;
            handlers->addObjectHandler(control, id > 0 ? id : 0,
                                       static_cast<Kind>(static_cast<int>(Kind::CONTROL_TOUCH_DOWN) + i));
            kept = true;
        }
    }
    // Still false for a null node, a node that is neither menu item nor control, or a mask without
    // any of bits 0 to 8. No kind holds the id then, so it is released here.
    if (!kept && handler > 0 && engine)
        engine->removeScriptHandler(handler);
}

} // namespace mica
