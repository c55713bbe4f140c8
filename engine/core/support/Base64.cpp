/*
 * Decodes base64 text by collecting six bits per character and emitting three bytes for every four
 * characters. The table built at compile time classifies each input byte, _base64Decode does the
 * work in a buffer it is given, and base64Decode allocates that buffer and turns an error count
 * into a null result. No state survives a call, so calls on separate buffers do not affect each
 * other.
 */
#include "core/support/Base64.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace mica {

namespace {

constexpr signed char kNotInAlphabet = -1;

// The 6-bit value of every byte, or kNotInAlphabet. Built at compile time so that decoding
// writes no shared state from the loader thread.
constexpr std::array<signed char, 256> makeDecodeTable()
{
    std::array<signed char, 256> table{};
    // Every entry must be marked first, because the zero left by initialisation is the valid value
    // of 'A'.
    for (auto& entry : table)
        entry = kNotInAlphabet;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return table;
}

constexpr std::array<signed char, 256> kDecodeTable = makeDecodeTable();

} // namespace

int _base64Decode(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                  unsigned int* outputLength)
{
    unsigned int written = 0;
    unsigned int group = 0;
    int pending = 0;
    int errors = 0;

    for (unsigned int i = 0; i < inputLength; ++i) {
        const unsigned char c = input[i];
        if (c == '=') {
            switch (pending) {
            case 3:
                // Three characters hold 18 bits, of which the top 16 count. "TWE=" gives group
                // 79236: shifted by 10 it is 77 ('M'), shifted by 2 its low byte is 97 ('a').
                output[written++] = static_cast<unsigned char>(group >> 10);
                output[written++] = static_cast<unsigned char>(group >> 2);
                break;
            case 2:
                // Two characters hold 12 bits, of which the top 8 count: "TQ==" gives 1232, and
                // 1232 >> 4 is 77 ('M').
                output[written++] = static_cast<unsigned char>(group >> 4);
                break;
            case 1:
                // A lone character carries six bits, too few for a byte, so nothing is written for
                // it.
                std::fputs("base64Decode: encoding incomplete: at least 2 bits missing", stderr);
                ++errors;
                break;
            default:
                break;
            }
            // Stands outside the switch, so it ends the loop over the input.
            break;
        }
        const signed char value = kDecodeTable[c];
        if (value == kNotInAlphabet)
            continue;
        group = (group << 6) | static_cast<unsigned int>(value);
        if (++pending == 4) {
            output[written++] = static_cast<unsigned char>(group >> 16);
            output[written++] = static_cast<unsigned char>(group >> 8);
            output[written++] = static_cast<unsigned char>(group);
            group = 0;
            pending = 0;
        }
    }

    *outputLength = written;
    return errors;
}

int base64Decode(const unsigned char* input, unsigned int inputLength, unsigned char** output)
{
    *output = nullptr;
    // Widened before multiplying, so that the product is not computed in unsigned int. The extra
    // byte keeps the request above zero: empty input yields length 0 with a non-null buffer, which
    // tells it from an error.
    const std::size_t capacity = static_cast<std::size_t>(inputLength) * 3 / 4 + 1;
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (!buffer)
        return 0;

    unsigned int length = 0;
    if (_base64Decode(input, inputLength, buffer, &length) > 0) {
        std::fputs("Base64Utils: error decoding", stdout);
        std::free(buffer);
        return 0;
    }
    *output = buffer;
    return static_cast<int>(length);
}

} // namespace mica
