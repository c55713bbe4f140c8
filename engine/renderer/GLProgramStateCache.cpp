/*
 * Looks a program's state up in a map held by a lazily built singleton, and on a miss creates,
 * initialises and stores one.
 */
#include "renderer/GLProgramStateCache.h"

#include <new>

#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"

namespace mica {

namespace {

GLProgramStateCache* s_instance = nullptr;

} // namespace

GLProgramStateCache* GLProgramStateCache::getInstance()
{
    if (!s_instance)
        s_instance = new GLProgramStateCache();
    return s_instance;
}

void GLProgramStateCache::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

GLProgramState* GLProgramStateCache::getGLProgramState(GLProgram* program)
{
    if (GLProgramState* state = m_states.at(program))
        return state;
    auto* state = new (std::nothrow) GLProgramState();
    if (!state)
        return nullptr;
    // A failed state is never inserted, so the next request for this program tries again.
    if (!state->init(program)) {
        delete state;
        return nullptr;
    }
    m_states.insert(program, state);
    // Drops the creation reference only after the insert, leaving the map as owner.
    state->release();
    return state;
}

} // namespace mica
