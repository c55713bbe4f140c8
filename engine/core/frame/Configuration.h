#pragma once

#include <string>

#include "core/base/Ref.h"
#include "core/base/Value.h"

namespace mica {

/**
 * @brief The engine's build information and the GL driver's capabilities, as a dictionary plus
 * typed fields. Before `gatherGPUInfo` the capability getters answer false or 0 and the "gl." keys
 * are absent. Main thread only.
 */
class Configuration : public Ref {
public:
    static Configuration* getInstance();
    /// The next getInstance starts afresh, without GL information.
    static void destroyInstance();

    bool init();

    /// Probes the current GL context and records what it offers.
    void gatherGPUInfo();

    /// Plain substring search in the extension text, so a shorter name matches any extension
    /// that begins with it.
    bool checkForGLExtension(const std::string& name) const;

    /// The stored value, or `defaultValue` when the key is absent.
    const Value& getValue(const std::string& key, const Value& defaultValue = Value::Null) const;
    /// The description of the whole dictionary.
    std::string getInfo() const;

    int getMaxTextureSize() const { return m_maxTextureSize; }
    int getMaxTextureUnits() const { return m_maxTextureUnits; }
    int getMaxSamplesAllowed() const { return m_maxSamplesAllowed; }
    bool supportsNPOT() const { return m_supportsNPOT; }
    bool supportsPVRTC() const { return m_supportsPVRTC; }
    /// Always false here: ETC1 images are decoded in software.
    bool supportsETC() const { return false; }
    bool supportsS3TC() const { return m_supportsS3TC; }
    bool supportsATITC() const { return m_supportsATITC; }
    bool supportsBGRA8888() const { return m_supportsBGRA8888; }
    bool supportsDiscardFramebuffer() const { return m_supportsDiscardFramebuffer; }
    bool supportsShareableVAO() const { return m_supportsShareableVAO; }
    int getMaxSupportDirLightInShader() const { return m_maxDirLightInShader; }
    int getMaxSupportPointLightInShader() const { return m_maxPointLightInShader; }
    int getMaxSupportSpotLightInShader() const { return m_maxSpotLightInShader; }

private:
    Configuration() = default;

    int m_maxTextureSize{0};
    bool m_supportsPVRTC{false};
    bool m_supportsETC1{false};
    bool m_supportsS3TC{false};
    bool m_supportsATITC{false};
    bool m_supportsNPOT{false};
    bool m_supportsBGRA8888{false};
    bool m_supportsDiscardFramebuffer{false};
    bool m_supportsShareableVAO{false};
    int m_maxSamplesAllowed{0};
    int m_maxTextureUnits{0};
    // A copy, not the driver's pointer: the text must stay readable after the context is gone.
    std::string m_glExtensions;
    int m_maxDirLightInShader{1};
    int m_maxPointLightInShader{1};
    int m_maxSpotLightInShader{1};
    ValueMap m_valueDict;
};

} // namespace mica
