/*
 * Backs the desktop audio session. The category and the active flag are merely recorded for later
 * reading, and both setters report success, so a caller that retries activation is done after one
 * try. Sleeping blocks the calling thread.
 */
#include "audio/linux/SAAudioSession.h"

#include <chrono>
#include <thread>

namespace SimpleAudio {

const char* const kSAAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
const char* const kSAAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
const char* const kSAAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
const char* const kSAAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

bool SALinuxAudioSession::setCategory(const std::string& category)
{
    m_category = category;
    return true;
}

bool SALinuxAudioSession::setActive(bool active)
{
    m_active = active;
    return true;
}

void SALinuxAudioSession::sleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace SimpleAudio
