#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace mica {

/**
 * The resource container: any resource file may be stored enciphered as
 *   "QRVJ" | plaintext length L (i32 LE) | AES-256-CFB body (L rounded up to 16) | 256 hex chars
 * where the hex text is an RSA-OAEP-SHA1 block holding the MD5 of the plaintext (32 upper-case hex
 * characters) and the 32-byte AES key. Reads hand their bytes to `tryDecrypt`; anything that is not
 * a valid container passes through unchanged.
 *
 * The private key and the IV are deployment values read from Settings ("container.rsa_private_key",
 * hex of a PKCS #8 DER key; "container.aes_iv", 32 hex digits). They are never logged.
 */

/// Settings keys of the container's secrets.
extern const char* const kContainerPrivateKeySetting;
extern const char* const kContainerIvSetting;

/// Result codes of decryptMemory.
enum ContainerResult : int {
    kContainerOk = 0,
    kContainerNotContainer = 1,
    kContainerBadKeyOrCheck = 2,
};

/// Total size of a container holding `plainLength` bytes, or -1 for a negative length.
long long containerSizeFor(long long plainLength);

/**
 * @brief Deciphers hex RSA-OAEP-SHA1 text with the hex PKCS #8 private key, piece by piece.
 * @return 0 with the plaintext and a terminating zero in `output` when they fit in `outputSize`;
 * the size that would be needed when they do not (output untouched); -1 when the key or the text
 * does not decipher.
 */
int TqRSADecrypt(const std::string& privateKeyHex, const std::string& cipherHex, unsigned char* output,
                 size_t outputSize);

/// AES-CFB (128-bit feedback) deciphering of `length` bytes with the configured IV; returns 0, or
/// -1 for a key length AES refuses.
int TqAESDecrypt(const unsigned char* key, size_t keyLength, const unsigned char* input, size_t length,
                 unsigned char* output);

/// MD5 (RFC 1321) as 32 upper-case hex characters.
std::string md5(const unsigned char* bytes, size_t length);

/// The container's private key as hex text of its PKCS #8 DER encoding (empty when none is set).
std::string gk();

/// The AES IV from the settings (16 bytes), or the built-in default when the setting is unusable.
std::string containerIv();

/**
 * @brief Recognises and deciphers a container.
 * @param output null to have L + 1 bytes allocated with malloc (freed by the caller, also on
 * result 2); otherwise a caller buffer of at least L + 1 bytes.
 * @return kContainerOk, kContainerNotContainer or kContainerBadKeyOrCheck.
 */
int decryptMemory(const unsigned char* input, ssize_t inputLength, unsigned char** output,
                  ssize_t* outputLength);

/**
 * @brief Replaces a malloc buffer by its plaintext (followed by a zero byte) when it is a valid
 * container. Bytes that are not a container stay when `keepOnFailure` is set, else they are freed
 * and nulled. A container that fails (key block, check value, no key configured) is always freed
 * and nulled, with one log line naming `name`.
 */
void tryDecrypt(unsigned char** buffer, ssize_t* length, bool keepOnFailure, const char* name = nullptr);

} // namespace mica
