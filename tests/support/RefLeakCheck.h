#pragma once

#include <gtest/gtest.h>

#include "core/base/PoolManager.h"
#include "core/base/Ref.h"

namespace mica::test {

/// Fixture that fails a test which leaves more Ref objects alive than it found (after draining
/// the current autorelease pool).
class RefLeakCheck : public testing::Test {
protected:
    void SetUp() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        m_liveAtStart = Ref::liveCount();
    }
    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(Ref::liveCount(), m_liveAtStart) << "Ref objects leaked by this test";
    }

private:
    long m_liveAtStart = 0;
};

} // namespace mica::test
