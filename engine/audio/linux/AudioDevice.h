#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace mica::audio {

/**
 * @brief The one OpenAL device and context of the process, shared by both audio engines.
 *
 * OpenAL's current context is process-wide, so two engines with contexts of their own would steal
 * each other's calls: each engine acquires the device (the first acquire opens it and makes its
 * context current) and makes its own sources; the last release closes it.
 *
 * Without a sound card the default device cannot be opened; the device then falls back to a
 * silent output mixed in real time (one log line), so the game runs silent instead of failing.
 * When nothing here could play sound (no ALSA or OSS playback device, no sound server's socket,
 * no driver list of the user's in ALSOFT_DRIVERS or ALSOFT_CONF) OpenAL's backends are not tried at
 * all: they would each fail, with the sound libraries' own error lines.
 * Tests switch to a loopback device with `setLoopback`: it mixes only when `render` is called, so
 * time, stops and streaming refills are deterministic.
 *
 * acquire/release/setLoopback belong to the main thread; render and the stream waits are safe from
 * any thread.
 */
class AudioDevice {
public:
    /// Opens the device on first use. `mixerRate` (Hz, 0 for the default 44100) only applies when
    /// this call opens it. Returns false when no device or context could be made.
    static bool acquire(int mixerRate = 0);
    static void release();

    static ALCdevice* device();
    static ALCcontext* context();
    /// True while the silent real-time fallback is in use.
    static bool isSilent();
    /// True when what the open device mixes is heard by no one: the silent fallback or OpenAL's
    /// null output ("No Output"). Players that keep time by the sound keep it by the frames then.
    static bool isNullOutput();
    /// The open device's mixing rate in Hz (0 without a device).
    static int mixerRate();

    /// Test seam: devices opened from now on are loopback devices at `rate` Hz, stereo 16-bit,
    /// which only mix when `render` is called.
    static void setLoopback(bool loopback, int rate = 44100);
    static bool isLoopback();
    /// Mixes `frames` frames on a loopback device (false when the open device is not one).
    /// `out`, when given, receives the interleaved stereo samples.
    static bool render(int frames, std::vector<int16_t>* out = nullptr);

    /// Streaming threads: waits until samples were mixed after `seenRenders`, `timeout` passed,
    /// or `wakeStreams` was called; returns the render count to pass next time.
    static std::uint64_t waitForRender(std::uint64_t seenRenders, std::chrono::milliseconds timeout);
    static std::uint64_t renderCount();
    /// Wakes every waiting streaming thread (one of them was asked to end).
    static void wakeStreams();

    /// Streaming threads report each refill pass, so that a test mixing a loopback device faster
    /// than real time can wait for every stream to have refilled what it mixed before mixing more.
    static int registerStream();
    static void unregisterStream(int stream);
    /// The stream has refilled everything mixed up to `renders` (a renderCount taken before the pass).
    static void streamPassed(int stream, std::uint64_t renders);
    /// True when every registered stream has passed the latest render.
    static bool streamsCaughtUp();
};

} // namespace mica::audio
