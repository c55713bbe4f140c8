// Text read as a number by Value's conversions and utils::atof (plist and layout values).
#include <cstdint>
#include <string>

#include "core/base/Utils.h"
#include "core/base/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const mica::Value value(text);
    (void)value.asInt();
    (void)value.asByte();
    (void)value.asFloat();
    (void)value.asDouble();
    (void)value.asBool();
    (void)value.asString();
    (void)mica::utils::atof(text.c_str());
    (void)mica::PointFromString(text);
    (void)mica::RectFromString(text);
    return 0;
}
