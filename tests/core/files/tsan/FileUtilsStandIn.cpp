// The process's store asks the file utilities for the writable folder: the thread tests have none,
// so that the store is checked without the rest of the engine built a second time.
#include "core/files/FileUtils.h"

namespace mica {

FileUtils* FileUtils::getInstance() { return nullptr; }

} // namespace mica
