#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/support/Base64.h"

namespace mica {
namespace {

std::string decodeText(const std::string& text, int* errors = nullptr)
{
    std::string out(text.size() * 3 / 4 + 1, '\0');
    unsigned int length = 0;
    const int e = _base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<unsigned int>(text.size()),
                                reinterpret_cast<unsigned char*>(&out[0]), &length);
    if (errors)
        *errors = e;
    out.resize(length);
    return out;
}

TEST(Base64Test, RFC4648Vectors)
{
    const struct {
        const char* encoded;
        const char* decoded;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        int errors = -1;
        EXPECT_EQ(decodeText(c.encoded, &errors), c.decoded);
        EXPECT_EQ(errors, 0);
    }
}

TEST(Base64Test, LenientInput)
{
    const struct {
        const char* name;
        std::string encoded;
        std::string decoded;
    } cases[] = {
        {"line feed between groups", "Zm9v\nYmFy", "foobar"},
        {"blanks and zero bytes skipped", std::string(" Zm9v\0\r\tYmFy", 12), "foobar"},
        {"input after = ignored", "Zg==Zm9v", "f"},
        {"three characters without = dropped", "Zm9vYmE", "foo"},
        {"all bytes", "AP8=", std::string("\x00\xFF", 2)},
        {"plus and slash", "+/+/", "\xFB\xFF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int errors = -1;
        EXPECT_EQ(decodeText(c.encoded, &errors), c.decoded);
        EXPECT_EQ(errors, 0);
    }
}

TEST(Base64Test, SingleCharacterBeforeEndMarkIsAnError)
{
    testing::internal::CaptureStderr();
    int errors = 0;
    EXPECT_EQ(decodeText("Zm9vY=", &errors), "foo");
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "base64Decode: encoding incomplete: at least 2 bits missing");

    const std::string text = "Zm9vY=";
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(base64Decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()),
                           &out),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Base64Utils: error decoding");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, nullptr);
}

TEST(Base64Test, AllocatingDecode)
{
    const std::string text = "Zm9vYmFy\n";
    unsigned char* out = nullptr;
    const int length =
        base64Decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()), &out);
    ASSERT_EQ(length, 6);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "foobar");
    std::free(out);
}

} // namespace
} // namespace mica
