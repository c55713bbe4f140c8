/*
 * Checks how MallocTuning::fromSettings() turns two settings into thresholds: numbers from zero up
 * are taken as they are, and missing, negative or non-numeric values give the key's default. One
 * parameterized test runs each case against both keys, then applies a default-constructed tuning.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base/Settings.h"
#include "platform/linux/MallocTuning.h"

namespace mica {
namespace {

struct ThresholdCase {
    const char* name;
    const char* value; // null: no setting
    int expected;
};

class MallocTuningTest : public ::testing::TestWithParam<ThresholdCase> {
protected:
    // Settings is a shared singleton, so a value left behind would leak into the next case.
    void TearDown() override
    {
        Settings::getInstance()->unset("malloc.trim_threshold");
        Settings::getInstance()->unset("malloc.mmap_threshold");
    }
};

TEST_P(MallocTuningTest, ThresholdsComeFromTheSettings)
{
    const ThresholdCase& c = GetParam();
    // One key is set at a time and unset at the end of its round, so each threshold is shown to
    // follow its own key.
    for (const char* key : {"malloc.trim_threshold", "malloc.mmap_threshold"}) {
        if (c.value)
            Settings::getInstance()->set(key, c.value);
        const MallocTuning tuning = MallocTuning::fromSettings();
        const bool trim = std::string(key) == "malloc.trim_threshold";
        // Zero is a real value here and is expected back as 0; only -1 in the table selects the
        // default, which differs between the keys.
        const int expected = c.expected >= 0 ? c.expected
                             : trim          ? MallocTuning::kDefaultTrimThreshold
                                             : MallocTuning::kDefaultMmapThreshold;
        EXPECT_EQ(trim ? tuning.trimThreshold : tuning.mmapThreshold, expected) << key;
        Settings::getInstance()->unset(key);
    }
    // Applying the thresholds glibc accepts (or, under a sanitizer, none) succeeds.
    EXPECT_TRUE(MallocTuning{}.apply());
}

// expected -1: the key's default.
INSTANTIATE_TEST_SUITE_P(Settings, MallocTuningTest,
                         ::testing::Values(ThresholdCase{"missing", nullptr, -1},
                                           ThresholdCase{"zero_keeps_glibcs_own", "0", 0},
                                           ThresholdCase{"bytes", "1048576", 1048576},
                                           ThresholdCase{"negative", "-5", -1},
                                           ThresholdCase{"not_a_number", "lots", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mica
