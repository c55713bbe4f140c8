/*
 * Forwards music and effect calls to one shared engine, while each component keeps a file path and
 * loop flag for the play overloads without arguments. Both preload calls overwrite that pair, so
 * music and effects share it and the latest preload or setter decides what is played. `serialize`
 * fills it from a scene entry: a background class starts playing at once, an effect class is just
 * preloaded. Volume and stop-all calls act on the engine, so they also reach sounds started by
 * other components.
 */
#include "editor-support/studio/scene/ComAudio.h"

#include <cstdlib>
#include <new>

#include "audio/SimpleAudioEngine.h"
#include "core/base/ObjectFactory.h"
#include "core/files/FileUtils.h"
#include "editor-support/studio/scene/ComBase.h"

namespace studio {

namespace {

mica::ObjectFactory::TInfo g_comAudioType("ComAudio", &ComAudio::createInstance);

SimpleAudio::SimpleAudioEngine* engine() { return SimpleAudio::SimpleAudioEngine::getInstance(); }

} // namespace

ComAudio::ComAudio() { m_name = "MCComAudio"; }

ComAudio* ComAudio::create()
{
    auto* component = new (std::nothrow) ComAudio();
    if (component == nullptr)
        return nullptr;
    if (!component->init()) {
        delete component;
        return nullptr;
    }
    component->autorelease();
    return component;
}

mica::Ref* ComAudio::createInstance() { return create(); }

bool ComAudio::init() { return true; }

void ComAudio::onExit()
{
    // Passing true asks the engine to release the music data too; the overload without arguments
    // passes false.
    stopBackgroundMusic(true);
    stopAllEffects();
}

bool ComAudio::isEnabled() const { return m_enabled; }
void ComAudio::setEnabled(bool enabled) { m_enabled = enabled; }

bool ComAudio::serialize(void* data)
{
    if (data == nullptr)
        return false;
    using namespace scene_detail;
    const auto& source = *static_cast<const SerializeSource*>(data);
    EntryFile entry;
    // Binary entries keep the file record at child 4 and the loop flag at child 5. Past this check
    // a JSON source is known to be an object, which the FindMember call below relies on.
    if (!readEntryFile(source, 4, entry) || !entry.hasPath || entry.resourceType != 0)
        return false;
    bool loop = false;
    if (source.jsonValue != nullptr) {
        auto it = source.jsonValue->FindMember("loop");
        // Only a JSON integer counts: "loop": 1 gives true, while "loop": true fails IsInt and
        // leaves the flag false.
        loop = it != source.jsonValue->MemberEnd() && it->value.IsInt() && it->value.GetInt() != 0;
    } else if (const char* text = valueAt(source, 5)) {
        loop = std::atoi(text) != 0;
    }
    // For an empty path or another class name, a binary entry still reports success and a JSON
    // entry reports failure. Both returns below use this value.
    const bool provisional = source.jsonValue == nullptr;
    setName(entry.name.empty() ? entry.className : entry.name);
    if (entry.path.empty())
        return provisional;
    const std::string filePath = mica::FileUtils::getInstance()->fullPathForFilename(entry.path);
    if (entry.className == "MCBackgroundAudio") {
        preloadBackgroundMusic(filePath.c_str());
        // Has to follow the preload, which resets `m_loop` to false; assigned earlier, the entry's
        // loop flag would be lost before playback.
        m_loop = loop;
        playBackgroundMusic(m_filePath.c_str(), m_loop);
        return true;
    }
    if (entry.className == "MCComAudio") {
        preloadEffect(filePath.c_str());
        return true;
    }
    return provisional;
}

void ComAudio::end() { SimpleAudio::SimpleAudioEngine::end(); }

void ComAudio::preloadBackgroundMusic(const char* file)
{
    engine()->preloadBackgroundMusic(file);
    // Null is stored as an empty string, because assigning a null pointer to a std::string is
    // undefined.
    m_filePath = file ? file : "";
    m_loop = false;
}

void ComAudio::playBackgroundMusic(const char* file, bool loop) { engine()->playBackgroundMusic(file, loop); }
void ComAudio::playBackgroundMusic(const char* file) { engine()->playBackgroundMusic(file, false); }
// Uses the stored path and loop flag. The overload that takes just a file passes false whatever
// `setLoop` chose, and leaves the stored pair unchanged.
void ComAudio::playBackgroundMusic() { engine()->playBackgroundMusic(m_filePath.c_str(), m_loop); }
void ComAudio::stopBackgroundMusic(bool releaseData) { engine()->stopBackgroundMusic(releaseData); }
void ComAudio::stopBackgroundMusic() { engine()->stopBackgroundMusic(false); }
void ComAudio::pauseBackgroundMusic() { engine()->pauseBackgroundMusic(); }
void ComAudio::resumeBackgroundMusic() { engine()->resumeBackgroundMusic(); }
void ComAudio::rewindBackgroundMusic() { engine()->rewindBackgroundMusic(); }
bool ComAudio::willPlayBackgroundMusic() { return engine()->willPlayBackgroundMusic(); }
bool ComAudio::isBackgroundMusicPlaying() { return engine()->isBackgroundMusicPlaying(); }
float ComAudio::getBackgroundMusicVolume() { return engine()->getBackgroundMusicVolume(); }
void ComAudio::setBackgroundMusicVolume(float volume) { engine()->setBackgroundMusicVolume(volume); }
float ComAudio::getEffectsVolume() { return engine()->getEffectsVolume(); }
void ComAudio::setEffectsVolume(float volume) { engine()->setEffectsVolume(volume); }
unsigned int ComAudio::playEffect(const char* file, bool loop) { return engine()->playEffect(file, loop, 1.0f, 0.0f, 1.0f); }
unsigned int ComAudio::playEffect(const char* file) { return playEffect(file, false); }
// Plays whatever path was stored last, even one left by a music preload or `setFile`. The returned
// id is what the pause, resume and stop calls for a single effect take.
unsigned int ComAudio::playEffect() { return engine()->playEffect(m_filePath.c_str(), m_loop, 1.0f, 0.0f, 1.0f); }
void ComAudio::pauseEffect(unsigned int soundId) { engine()->pauseEffect(soundId); }
void ComAudio::pauseAllEffects() { engine()->pauseAllEffects(); }
void ComAudio::resumeEffect(unsigned int soundId) { engine()->resumeEffect(soundId); }
void ComAudio::resumeAllEffects() { engine()->resumeAllEffects(); }
void ComAudio::stopEffect(unsigned int soundId) { engine()->stopEffect(soundId); }
void ComAudio::stopAllEffects() { engine()->stopAllEffects(); }

void ComAudio::preloadEffect(const char* file)
{
    engine()->preloadEffect(file);
    m_filePath = file ? file : "";
    m_loop = false;
}

// The stored path is kept, so a later `playEffect()` still names the unloaded file if it was the
// last one stored.
void ComAudio::unloadEffect(const char* file) { engine()->unloadEffect(file); }

} // namespace studio
