#pragma once

namespace mica {

/**
 * @brief glibc's heap thresholds for the whole process, set once at host start-up.
 *
 * The software rasteriser allocates and frees large buffers every frame. With glibc's own
 * thresholds those go to fresh mappings or are trimmed back to the system after each frame, and
 * every frame then faults its pages in again: frame times double and flip between a fast and a slow
 * mode from run to run. Raising both thresholds keeps the buffers in the heap.
 *
 * Settings (bytes; see core/base/Settings.h): "malloc.trim_threshold" (default 256 MiB) and
 * "malloc.mmap_threshold" (default 32 MiB, glibc's maximum on 64-bit systems). 0 keeps glibc's
 * own, dynamic threshold; a negative or unparsable value gives the default.
 */
struct MallocTuning {
    static constexpr int kDefaultTrimThreshold = 256 * 1024 * 1024;
    static constexpr int kDefaultMmapThreshold = 32 * 1024 * 1024;

    int trimThreshold{kDefaultTrimThreshold};
    int mmapThreshold{kDefaultMmapThreshold};

    static MallocTuning fromSettings();
    /// Sets the non-zero thresholds with mallopt. False, with one log line, when glibc refuses a
    /// value; under a sanitizer's allocator, which has no such thresholds, nothing is set.
    bool apply() const;
};

} // namespace mica
