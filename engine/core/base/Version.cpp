/*
 * Supplies the version text that the console's version command prints.
 */
#include "core/base/Version.h"

namespace mica {

const char* micaVersion() { return "mica 3.3"; }

} // namespace mica
