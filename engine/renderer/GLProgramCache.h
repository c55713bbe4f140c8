#pragma once

#include <string>
#include <unordered_map>

#include "core/base/Ref.h"

namespace mica {

class GLProgram;

/**
 * @brief The registry of programs by name. The first `getInstance` registers the 21 built-in
 * programs (numbers 0 to 20 of `loadDefaultGLProgram`); engine code and scripts fetch programs by
 * name and may register their own. A built-in program is compiled and linked when it is first
 * fetched, so a game pays (in driver memory) only for the programs it draws with. The cache holds
 * one reference to each program. Lives until `destroyInstance` (the Director's purge); main thread
 * only, with the GL context current.
 */
class GLProgramCache : public Ref {
public:
    /// Number of built-in programs.
    static constexpr int kDefaultProgramCount = 22;

    static GLProgramCache* getInstance();
    static void destroyInstance();

    GLProgramCache() = default;
    ~GLProgramCache() override;

    /// Registers each built-in program not yet registered under its name; each is built on its
    /// first `getGLProgram`.
    void loadDefaultGLPrograms();
    /// Initialises, links and sets up `program` as built-in number `type`; a number outside 0
    /// to 20 does nothing. A failure is logged and leaves a program without uniforms.
    void loadDefaultGLProgram(GLProgram* program, int type);
    /// Rebuilds the GL objects of the registered built-in programs in place (after a context
    /// loss): programs keep their identity, so states and nodes holding them stay valid. Those
    /// never fetched stay unbuilt until they are.
    void reloadDefaultGLPrograms();

    /// The program registered under the name (built first if it is a built-in one not yet
    /// built), or null.
    GLProgram* getGLProgram(const std::string& key) const;
    /// Whether the GL program is the one registered under a built-in name (shared by every node
    /// of its kind); false while there is no cache.
    static bool isBuiltInProgram(unsigned int programId);

    /// Registers the program under the name, releasing any other program held there.
    void addGLProgram(GLProgram* program, const std::string& key);

    /// The "#define MAX_..._LIGHT_NUM" lines of the light maxima of the Configuration.
    std::string getShaderMacrosForLight() const;

private:
    std::unordered_map<std::string, GLProgram*> m_programs;
    // Built-in programs registered but not yet compiled: name to built-in number.
    mutable std::unordered_map<std::string, int> m_unbuiltDefaults;
};

} // namespace mica
