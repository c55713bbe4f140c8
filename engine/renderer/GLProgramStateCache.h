#pragma once

#include <cstddef>

#include "core/base/Map.h"
#include "renderer/GLProgramState.h"

namespace mica {

class GLProgram;

/**
 * @brief One shared program state per program: the state that every node taking a program by
 * name (or through `Node::setGLProgram`) uses, so uniform values set on it reach all of them.
 * Each cached state keeps its program alive until the cache is destroyed (the Director's purge).
 * Main thread only.
 */
class GLProgramStateCache {
public:
    static GLProgramStateCache* getInstance();
    static void destroyInstance();

    GLProgramStateCache(const GLProgramStateCache&) = delete;
    GLProgramStateCache& operator=(const GLProgramStateCache&) = delete;

    /// The program's shared state, created on first request.
    GLProgramState* getGLProgramState(GLProgram* program);

private:
    GLProgramStateCache() = default;
    ~GLProgramStateCache() = default;

    Map<GLProgram*, GLProgramState*> m_states;
};

} // namespace mica
