/*
 * Keeps one lazily made dictionary of engine facts and GL driver limits. Creation fills in the
 * build entries; gatherGPUInfo, which needs a current GL context, adds the driver's. Each limit or
 * capability is written both to a field for the typed getters and to the dictionary for getValue
 * and getInfo, so the two must be changed together.
 */
#include "core/frame/Configuration.h"

#include <new>

#include "core/base/Version.h"
#include "renderer/GLFunctions.h"

namespace mica {

namespace {

Configuration* s_sharedConfiguration = nullptr;

// GL_MAX_SAMPLES of multisampling extensions; core GLES 2 has no such query.
constexpr GLenum kMaxSamples = 0x8D57;

std::string glText(GLenum name)
{
    const GLubyte* text = glCheck(glGetString(name));
    // glGetString returns null on an error, and a std::string cannot be built from null.
    return text ? reinterpret_cast<const char*>(text) : "";
}

} // namespace

Configuration* Configuration::getInstance()
{
    if (!s_sharedConfiguration) {
        s_sharedConfiguration = new (std::nothrow) Configuration;
        if (s_sharedConfiguration)
            s_sharedConfiguration->init();
    }
    return s_sharedConfiguration;
}

void Configuration::destroyInstance()
{
    if (s_sharedConfiguration) {
        // Only the singleton's own reference is given up: an object retained elsewhere lives on,
        // apart from the one the next getInstance makes.
        s_sharedConfiguration->release();
        s_sharedConfiguration = nullptr;
    }
}

bool Configuration::init()
{
    m_valueDict["mica.version"] = Value(micaVersion());
    m_valueDict["mica.compiled_with_profiler"] = Value(false);
    m_valueDict["mica.compiled_with_gl_state_cache"] = Value(true);
    m_valueDict["mica.build_type"] = Value("RELEASE");
    return true;
}

void Configuration::gatherGPUInfo()
{
    m_valueDict["gl.vendor"] = Value(glText(GL_VENDOR));
    m_valueDict["gl.renderer"] = Value(glText(GL_RENDERER));
    m_valueDict["gl.version"] = Value(glText(GL_VERSION));

    // Must be read before the extension checks below, which search this text; while it is empty
    // they all answer false.
    m_glExtensions = glText(GL_EXTENSIONS);

    GLint value = 0;
    glCheck(glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value));
    m_maxTextureSize = value;
    m_valueDict["gl.max_texture_size"] = Value(m_maxTextureSize);

    value = 0;
    glCheck(glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &value));
    m_maxTextureUnits = value;
    m_valueDict["gl.max_texture_units"] = Value(m_maxTextureUnits);

    // Reset because a failed query leaves the variable alone: otherwise a driver with 8 texture
    // units and no multisampling would be recorded as offering 8 samples.
    value = 0;
    // Drivers without multisampling reject the query: no error check, and no stale error left
    // behind it.
    detail::glFunctions.glGetIntegerv(kMaxSamples, &value);
    detail::glFunctions.glGetError();
    m_maxSamplesAllowed = value;
    m_valueDict["gl.max_samples_allowed"] = Value(m_maxSamplesAllowed);

    m_supportsETC1 = checkForGLExtension("GL_OES_compressed_ETC1_RGB8_texture");
    m_valueDict["gl.supports_ETC1"] = Value(m_supportsETC1);

    // The texture format table has no rows for S3TC or ATITC on this platform: such images are
    // decoded in software whatever the driver offers.
    m_supportsS3TC = false;
    m_valueDict["gl.supports_S3TC"] = Value(m_supportsS3TC);
    m_supportsATITC = false;
    m_valueDict["gl.supports_ATITC"] = Value(m_supportsATITC);

    m_supportsPVRTC = checkForGLExtension("GL_IMG_texture_compression_pvrtc");
    m_valueDict["gl.supports_PVRTC"] = Value(m_supportsPVRTC);

    m_supportsNPOT = true;
    m_valueDict["gl.supports_NPOT"] = Value(m_supportsNPOT);

    m_supportsBGRA8888 = checkForGLExtension("GL_IMG_texture_format_BGRA888");
    m_valueDict["gl.supports_BGRA8888"] = Value(m_supportsBGRA8888);

    m_supportsDiscardFramebuffer = checkForGLExtension("GL_EXT_discard_framebuffer");
    m_valueDict["gl.supports_discard_framebuffer"] = Value(m_supportsDiscardFramebuffer);

    // Given without its prefix, so GL_OES_vertex_array_object matches, as would the same name from
    // another vendor.
    m_supportsShareableVAO = checkForGLExtension("vertex_array_object");
    m_valueDict["gl.supports_vertex_array_object"] = Value(m_supportsShareableVAO);
}

bool Configuration::checkForGLExtension(const std::string& name) const
{
    return !m_glExtensions.empty() && m_glExtensions.find(name) != std::string::npos;
}

const Value& Configuration::getValue(const std::string& key, const Value& defaultValue) const
{
    auto it = m_valueDict.find(key);
    // The result refers to the map entry or to the caller's own default. A temporary default dies
    // with the full expression, so read the value there, as Director does with asDouble, or copy
    // it.
    return it != m_valueDict.end() ? it->second : defaultValue;
}

std::string Configuration::getInfo() const { return Value(m_valueDict).getDescription(); }

} // namespace mica
