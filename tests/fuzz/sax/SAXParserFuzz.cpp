// Parses arbitrary bytes with the SAX parser and reads every string it is handed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/files/SAXParser.h"

namespace {

// Parser callbacks run each name, attribute and text piece through a sum, so a bad pointer or
// length turns into a bad read during the parse.
class Toucher : public mica::SAXDelegator {
public:
    void startElement(void*, const char* name, const char** attributes) override
    {
        m_sum += std::strlen(name);
        // Names and values alternate up to a null name: with one attribute, a[2] is the null that
        // ends the loop.
        for (const char** a = attributes; *a; a += 2)
            m_sum += std::strlen(a[0]) + std::strlen(a[1]);
    }
    void endElement(void*, const char* name) override { m_sum += std::strlen(name); }
    void textHandler(void*, const char* text, int length) override
    {
        for (int i = 0; i < length; ++i)
            m_sum += static_cast<unsigned char>(text[i]);
    }

private:
    // Volatile, so the compiler cannot drop the sums and with them the reads.
    volatile size_t m_sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> bytes(data, data + size);
    Toucher toucher;
    mica::SAXParser parser;
    parser.setDelegator(&toucher);
    parser.parse(bytes.data(), bytes.size());
    return 0;
}
