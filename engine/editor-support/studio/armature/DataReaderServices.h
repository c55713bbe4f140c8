#pragma once

#include <string>

namespace mica {
class Scheduler;
}

namespace studio {

// The armature reader reaches the main thread's services only through these calls, kept in a
// translation unit of their own so that thread tests can run the reader against a bare Scheduler
// and plain files. All three are main-thread calls: the loader thread only decodes.

/// The Scheduler that runs the main thread's frames: the Director's.
mica::Scheduler* dataReaderScheduler();

/// The full path the file system resolves `filePath` to.
std::string dataReaderFullPath(const std::string& filePath);

/// The whole content of a data file, empty when it cannot be read.
std::string dataReaderFileContent(const std::string& filePath, const char* mode);

} // namespace studio
