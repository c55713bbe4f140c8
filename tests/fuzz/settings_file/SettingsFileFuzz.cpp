// Arbitrary bytes as the deployment settings file ("key = value" lines).
#include <cstdint>
#include <string>

#include "core/base/Settings.h"

// Parses each input into the settings singleton, looks up two keys with fallbacks, then passes the
// same bytes as an environment name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mica::Settings* settings = mica::Settings::getInstance();
    // The explicit size keeps embedded zero bytes in the text.
    settings->parse(std::string(reinterpret_cast<const char*>(data), size));
    (void)settings->getString("zip.mcz_key", "");
    (void)settings->getInt("zip.mcz_max_length", 0);
    (void)mica::Settings::environmentName(std::string(reinterpret_cast<const char*>(data), size));
    // Ends the singleton here so parsed keys don't carry over into the next input.
    mica::Settings::destroyInstance();
    return 0;
}
