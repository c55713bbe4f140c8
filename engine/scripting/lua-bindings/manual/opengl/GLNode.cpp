#include "scripting/lua-bindings/manual/opengl/GLNode.h"

#include <new>

#include "core/base/ScriptEngineManager.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

namespace mica {

GLNode* GLNode::create()
{
    auto* node = new (std::nothrow) GLNode();
    if (node)
        node->autorelease();
    return node;
}

GLNode::~GLNode() = default;

void GLNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    m_command.init(m_globalZOrder);
    m_drawTransform = transform;
    m_drawFlags = flags;
    if (!m_command.func)
        m_command.func = [this] { onDraw(m_drawTransform, m_drawFlags); };
    // The renderer keeps the command's address until it executes it later in the frame.
    retain();
    autorelease();
    renderer->addCommand(&m_command);
}

void GLNode::onDraw(const Mat4& transform, uint32_t flags)
{
    const int handler =
        ScriptHandlerMgr::getInstance()->getObjectHandler(this, ScriptHandlerMgr::HandlerType::GL_NODE_DRAW);
    if (!handler)
        return;
    auto* lua = dynamic_cast<LuaEngine*>(ScriptEngineManager::getInstance()->getScriptEngine());
    LuaStack* stack = lua ? lua->getLuaStack() : nullptr;
    if (!stack)
        return;
    // The handler may let go of this node: it lives on until the frame's pool drain, never
    // ending while its own command runs.
    retain();
    autorelease();
    // The transform's table is built inside the call's protection: a finalizer may run in it.
    stack->callHandler(handler, [&transform, flags](LuaStack& s) {
        lua_State* L = s.getLuaState();
        lua_createtable(L, 16, 0);
        for (int i = 0; i < 16; ++i) {
            lua_pushnumber(L, transform.m[i]);
            lua_rawseti(L, -2, i + 1);
        }
        s.pushInt(static_cast<int>(flags));
    });
    // Whatever the handler did to GL, the next draw (and the next frame's clear) finds the
    // engine's state.
    GL::restoreAfterDirectUse();
}

} // namespace mica
