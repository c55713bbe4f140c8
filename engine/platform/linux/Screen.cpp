/*
 * Answers screen queries from two sources. Scale and idiom are parsed from their settings on each
 * call, with nothing cached here, while the orientation is one process-wide value that starts as
 * portrait.
 */
#include "platform/linux/Screen.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/base/Log.h"
#include "core/base/Settings.h"

namespace mica {
namespace {

InterfaceOrientation g_orientation = InterfaceOrientation::Portrait;

} // namespace

float Screen::scale()
{
    const std::string text = Settings::getInstance()->getString("device.scale", "1");
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "2x" stops strtod at the x and gives 1. "inf" and "nan" do
    // parse, hence the finite test.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value <= 0.0) {
        log("Screen: ignoring device.scale '%s', using 1", text.c_str());
        return 1.0f;
    }
    return static_cast<float>(value);
}

DeviceIdiom Screen::idiom()
{
    const std::string text = Settings::getInstance()->getString("device.idiom", "phone");
    if (text == "phone")
        return DeviceIdiom::Phone;
    if (text == "tablet")
        return DeviceIdiom::Tablet;
    return DeviceIdiom::Other;
}

InterfaceOrientation Screen::orientation() { return g_orientation; }

void Screen::setOrientation(InterfaceOrientation orientation) { g_orientation = orientation; }

} // namespace mica
