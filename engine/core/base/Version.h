#pragma once

namespace mica {

/// The engine's name and version, "mica 3.3".
const char* micaVersion();

} // namespace mica
