// Parses arbitrary text as property-list points, sizes, rectangles and decimal numbers.
#include <cstdint>
#include <string>

#include "core/base/Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    mica::PointFromString(text);
    mica::SizeFromString(text);
    mica::RectFromString(text);
    mica::utils::atof(text.c_str());
    return 0;
}
