#pragma once

#include <string>
#include <unordered_map>

#include "core/base/Ref.h"

namespace mica {

class GLProgram;

/**
 * @brief The registry of programs by name. The first `getInstance` builds the 21 built-in
 * programs (numbers 0 to 20 of `loadDefaultGLProgram`); engine code and scripts fetch programs by
 * name and may register their own. The cache holds one reference to each program. Lives until
 * `destroyInstance` (the Director's purge); main thread only, with the GL context current.
 */
class GLProgramCache : public Ref {
public:
    /// Number of built-in programs.
    static constexpr int kDefaultProgramCount = 21;

    static GLProgramCache* getInstance();
    static void destroyInstance();

    GLProgramCache() = default;
    ~GLProgramCache() override;

    /// Builds each built-in program not yet registered under its name.
    void loadDefaultGLPrograms();
    /// Initialises, links and sets up `program` as built-in number `type`; a number outside 0
    /// to 20 does nothing. A failure is logged and leaves a program without uniforms.
    void loadDefaultGLProgram(GLProgram* program, int type);
    /// Rebuilds the GL objects of the registered built-in programs in place (after a context
    /// loss): programs keep their identity, so states and nodes holding them stay valid.
    void reloadDefaultGLPrograms();

    /// The program registered under the name, or null.
    GLProgram* getGLProgram(const std::string& key) const;
    /// Registers the program under the name, releasing any other program held there.
    void addGLProgram(GLProgram* program, const std::string& key);

    /// The "#define MAX_..._LIGHT_NUM" lines of the light maxima of the Configuration.
    std::string getShaderMacrosForLight() const;

private:
    std::unordered_map<std::string, GLProgram*> m_programs;
};

} // namespace mica
