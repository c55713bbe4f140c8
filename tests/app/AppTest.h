#pragma once

#include <gtest/gtest.h>

#include "ConfigParser.h"
#include "core/files/FileUtils.h"
#include "sdk/MessagingService.h"

namespace mica::test {

/// Cleans what a launch leaves behind in the process-wide singletons, before and after a test.
class AppTest : public testing::Test {
protected:
    void SetUp() override
    {
        ConfigParser::purge();
        sdk::MessagingService::reset();
    }
    void TearDown() override
    {
        ConfigParser::purge();
        sdk::MessagingService::reset();
        FileUtils::destroyInstance();
    }
};

} // namespace mica::test
