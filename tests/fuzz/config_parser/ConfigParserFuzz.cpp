// Feeds arbitrary bytes to the "config.json" reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ConfigParser.h"

// Parses the bytes as configuration, reads the title of each screen size it lists, then purges the
// parser singleton before the next input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ConfigParser* parser = ConfigParser::getInstance();
    parser->parseConfig(std::string(reinterpret_cast<const char*>(data), size), "config.json");
    for (int i = 0; i < parser->getScreenSizeCount(); ++i)
        (void)parser->getScreenSize(i).title.size();
    ConfigParser::purge();
    return 0;
}
