/*
 * Reads two heap thresholds from the settings and hands them to glibc. fromSettings just fills the
 * struct; the allocator is untouched until apply runs. In a build with the address or thread
 * sanitizer, apply changes nothing and reports success.
 */
#include "platform/linux/MallocTuning.h"

#include <malloc.h>

#include "core/base/Log.h"
#include "core/base/Settings.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MICA_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MICA_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace mica {
namespace {

int readThreshold(const char* key, int defaultValue)
{
    const int value = Settings::getInstance()->getInt(key, defaultValue);
    // Zero passes through, because apply takes it as a request to skip that threshold.
    if (value < 0) {
        log("MallocTuning: '%s' must not be negative, using the default", key);
        return defaultValue;
    }
    return value;
}

} // namespace

MallocTuning MallocTuning::fromSettings()
{
    MallocTuning tuning;
    tuning.trimThreshold = readThreshold("malloc.trim_threshold", kDefaultTrimThreshold);
    tuning.mmapThreshold = readThreshold("malloc.mmap_threshold", kDefaultMmapThreshold);
    return tuning;
}

bool MallocTuning::apply() const
{
#ifdef MICA_SANITIZER_ALLOCATOR
    return true;
#else
    bool applied = true;
    // mallopt returns 0 on failure. A refusal here does not stop the mmap threshold from being
    // tried, but the result stays false.
    if (trimThreshold > 0 && mallopt(M_TRIM_THRESHOLD, trimThreshold) == 0) {
        log("MallocTuning: glibc refuses a trim threshold of %d bytes", trimThreshold);
        applied = false;
    }
    if (mmapThreshold > 0 && mallopt(M_MMAP_THRESHOLD, mmapThreshold) == 0) {
        log("MallocTuning: glibc refuses an mmap threshold of %d bytes", mmapThreshold);
        applied = false;
    }
    return applied;
#endif
}

} // namespace mica
