#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace mica {

/// Longest line `log` writes, before its newline.
constexpr std::size_t kMaxLogLength = 16380;

/**
 * @brief The engine's logging call: printf-style, one line to standard output with a newline
 * appended, then handed to every registered log sink. Callable from any thread; lines written
 * from several threads never interleave. Text past kMaxLogLength characters is cut.
 */
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// A log sink receives each finished line, newline included. Sinks run under the log lock:
/// they must not call `log` themselves.
using LogSink = std::function<void(const std::string& line)>;

/// Registers a sink (the debug console, tests); returns an id for removeLogSink.
int addLogSink(LogSink sink);
void removeLogSink(int id);

} // namespace mica
