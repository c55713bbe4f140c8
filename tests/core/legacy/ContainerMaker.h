#pragma once

// Builds resource containers for tests and benchmarks with a key pair made on the spot, and
// installs that key in the settings. Header-only so the benchmark can share it.

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <cstdint>
#include <string>

#include "core/base/Settings.h"
#include "core/files/ResourceContainer.h"

namespace mica::test {

class ContainerMaker {
public:
    /// One 1024-bit key pair per process: generating it is the slow part.
    static ContainerMaker& shared()
    {
        static ContainerMaker maker;
        return maker;
    }

    const std::string& privateKeyHex() const { return m_privateKeyHex; }

    /// Puts this maker's key and the given IV (hex) into the settings.
    void install(const std::string& ivHex = "4be1a07c93d25f68e0b7c4193a6d5f02") const
    {
        Settings::getInstance()->set(kContainerPrivateKeySetting, m_privateKeyHex);
        Settings::getInstance()->set(kContainerIvSetting, ivHex);
    }

    /// The key block's hex text for a given 64-byte (or shorter) plaintext.
    std::string keyBlock(const std::string& plain) const
    {
        CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(m_publicKey);
        std::string hex;
        CryptoPP::StringSource(plain, true,
                               new CryptoPP::PK_EncryptorFilter(m_rng, encryptor,
                                                                new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex))));
        return hex;
    }

    /// A container of `plain` whose key block carries `checkHex` (the real MD5 when empty).
    std::string make(const std::string& plain, const std::string& checkHex = "",
                     const std::string& ivHex = "4be1a07c93d25f68e0b7c4193a6d5f02") const
    {
        std::string aesKey(32, '\0');
        for (size_t i = 0; i < aesKey.size(); ++i)
            aesKey[i] = static_cast<char>(0x40 + i * 7);
        std::string iv;
        CryptoPP::StringSource(ivHex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(iv)));

        std::string body(plain.size(), '\0');
        CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption aes(reinterpret_cast<const CryptoPP::byte*>(aesKey.data()),
                                                          aesKey.size(),
                                                          reinterpret_cast<const CryptoPP::byte*>(iv.data()));
        if (!plain.empty())
            aes.ProcessData(reinterpret_cast<CryptoPP::byte*>(&body[0]),
                            reinterpret_cast<const CryptoPP::byte*>(plain.data()), plain.size());
        body.resize((plain.size() + 15) & ~size_t(15), 'F');

        const std::string check = checkHex.empty()
            ? md5(reinterpret_cast<const unsigned char*>(plain.data()), plain.size())
            : checkHex;
        std::string out = "QRVJ";
        const auto n = static_cast<std::uint32_t>(plain.size());
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((n >> (8 * i)) & 0xFF);
        out += body;
        out += keyBlock(check + aesKey);
        return out;
    }

private:
    ContainerMaker()
    {
        CryptoPP::InvertibleRSAFunction params;
        params.GenerateRandomWithKeySize(m_rng, 1024);
        CryptoPP::RSA::PrivateKey privateKey(params);
        m_publicKey = CryptoPP::RSA::PublicKey(params);
        CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(m_privateKeyHex));
        privateKey.Save(encoder);
        encoder.MessageEnd();
    }

    mutable CryptoPP::AutoSeededRandomPool m_rng;
    CryptoPP::RSA::PublicKey m_publicKey;
    std::string m_privateKeyHex;
};

} // namespace mica::test
