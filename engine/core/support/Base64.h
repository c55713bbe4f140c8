#pragma once

namespace mica {

/**
 * @brief Decodes base64 text (RFC 4648 alphabet, "=" ends the data) into a caller buffer of at least
 * inputLength * 3 / 4 + 1 bytes.
 *
 * Bytes outside the alphabet (line breaks, blanks) are skipped and input after "=" is ignored; a
 * partial group at the end of input without "=" is dropped.
 * @return the number of errors: 1 when a single character stands before "=", else 0.
 */
int _base64Decode(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                  unsigned int* outputLength);

/**
 * @brief Decodes base64 text into a malloc buffer that the caller frees.
 * @return the decoded length; 0 with `*output` null on error.
 */
int base64Decode(const unsigned char* input, unsigned int inputLength, unsigned char** output);

} // namespace mica
