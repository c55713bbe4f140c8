/*
 * Checks the lifetime rules of Ref: counting, autorelease pools and the notice to the script
 * engine on destruction. A Probe adds its name to a log when destroyed, so the log shows both
 * whether and in which order objects died. Autoreleasing hands a reference to the current pool,
 * which gives it back when cleared. The script tests install an engine in the process-wide manager
 * and destroy that manager at the end, so later objects do not reach the engine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/base/Ref.h"
#include "core/base/ScriptEngineManager.h"
#include "support/FakeScriptEngine.h"
#include "support/RefLeakCheck.h"
#include "support/TrackedRef.h"

namespace mica {
namespace {

using Probe = test::TrackedRef;

using RefTest = test::RefLeakCheck;

TEST_F(RefTest, NewObjectHasCountOneAndAutoreleaseFreesIt)
{
    std::vector<std::string> log;
    auto* p = new Probe(&log, "a");
    EXPECT_EQ(p->getReferenceCount(), 1u);
    // The pool takes over the creator's reference, so the count stays at 1 and clearing the pool
    // destroys the object.
    p->autorelease();
    EXPECT_TRUE(PoolManager::getInstance()->isObjectInPools(p));
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST_F(RefTest, TwoPhaseCreationAutoreleasesOnlyWhatInitialised)
{
    std::vector<std::string> log;
    // The lambda plays the part of the init step. On success the object goes to the pool with its
    // single reference.
    auto* made = autoreleaseIfInit(new Probe(&log, "ok"), [](Probe*) { return true; });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getReferenceCount(), 1u);
    EXPECT_TRUE(PoolManager::getInstance()->isObjectInPools(made));
    EXPECT_EQ(autoreleaseIfInit(new Probe(&log, "failed"), [](Probe*) { return false; }), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"failed"}) << "a failed init frees the object at once";
    // A null object gives null even though this init would report success.
    EXPECT_EQ(autoreleaseIfInit(static_cast<Probe*>(nullptr), [](Probe*) { return true; }), nullptr);
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(log, (std::vector<std::string>{"failed", "ok"}));
}

TEST_F(RefTest, AClearAskedForDuringAClearReleasesWhatCameSince)
{
    std::vector<std::string> log;
    auto* pool = PoolManager::getInstance()->getCurrentPool();
    auto* outer = new Probe(&log, "outer");
    // Runs while the pool is being cleared. The inner clear handles only what was added since,
    // namely "late"; the outer clear then goes on with "second".
    outer->onDestroy = [&log, pool] {
        (new Probe(&log, "late"))->autorelease();
        pool->clear();
    };
    outer->autorelease();
    (new Probe(&log, "second"))->autorelease();
    pool->clear();
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "late", "second"}));
    EXPECT_EQ(pool->size(), 0u);
}

TEST_F(RefTest, RetainBeforeClearKeepsObjectAlive)
{
    std::vector<std::string> log;
    auto* p = new Probe(&log, "a");
    p->autorelease();
    // One reference now belongs to the pool and one to the test, and clearing gives back only the
    // pool's.
    p->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(p->getReferenceCount(), 1u);
    p->release();
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(RefTest, AutoreleasedTwiceIsReleasedTwiceByOneClear)
{
    std::vector<std::string> log;
    auto* p = new Probe(&log, "a");
    // Each autorelease gives away one reference, so a second one is needed before the object may
    // enter the pool twice.
    p->retain();
    p->autorelease();
    p->autorelease();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(RefTest, ClearReleasesInInsertionOrder)
{
    std::vector<std::string> log;
    for (const char* name : {"first", "second", "third"})
        (new Probe(&log, name))->autorelease();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(RefTest, ObjectAutoreleasedDuringClearSurvivesUntilNextClear)
{
    std::vector<std::string> log;
    auto* outer = new Probe(&log, "outer");
    // The new object arrives after the clear has started, so it stays in the pool, as the size of
    // 1 shows, until the next clear.
    outer->onDestroy = [&log] { (new Probe(&log, "late"))->autorelease(); };
    outer->autorelease();
    auto* pool = PoolManager::getInstance()->getCurrentPool();
    pool->clear();
    EXPECT_EQ(log, std::vector<std::string>{"outer"});
    EXPECT_EQ(pool->size(), 1u);
    pool->clear();
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "late"}));
}

TEST_F(RefTest, ObjectIdsIncreaseByOne)
{
    auto* a = new Probe(nullptr, "");
    auto* b = new Probe(nullptr, "");
    EXPECT_GE(a->getObjectId(), 1u);
    // Holds only while no other Ref is created between the two.
    EXPECT_EQ(b->getObjectId(), a->getObjectId() + 1);
    a->release();
    b->release();
}

TEST_F(RefTest, NestedPoolBecomesCurrentAndPopsOnDelete)
{
    std::vector<std::string> log;
    auto* outerPool = PoolManager::getInstance()->getCurrentPool();
    const auto depth = PoolManager::getInstance()->poolCount();
    {
        // The constructor makes this the current pool. Leaving the scope releases its contents and
        // makes the previous pool current again.
        AutoreleasePool inner("inner");
        EXPECT_EQ(PoolManager::getInstance()->getCurrentPool(), &inner);
        EXPECT_EQ(PoolManager::getInstance()->poolCount(), depth + 1);
        (new Probe(&log, "in-inner"))->autorelease();
    }
    EXPECT_EQ(log, std::vector<std::string>{"in-inner"});
    EXPECT_EQ(PoolManager::getInstance()->getCurrentPool(), outerPool);
}

TEST(PoolManagerTest, DestroyInstanceStartsAfresh)
{
    std::vector<std::string> log;
    (new Probe(&log, "pending"))->autorelease();
    // Pool pointers obtained earlier must not be used after this. The next getInstance call builds
    // a new manager with a single default pool.
    PoolManager::destroyInstance();
    EXPECT_EQ(log, std::vector<std::string>{"pending"}) << "destroying the manager clears its pools";
    auto* manager = PoolManager::getInstance();
    EXPECT_EQ(manager->poolCount(), 1u);
    EXPECT_EQ(manager->getCurrentPool()->getName(), "mica autorelease pool");
}

TEST(RefScriptTest, DestructorDetachesFromScriptEngineOnlyWhenPushed)
{
    auto* engine = new test::FakeScriptEngine(kScriptTypeLua);
    ScriptEngineManager::getInstance()->setScriptEngine(engine);

    auto* plain = new Probe(nullptr, "");
    plain->release();
    // An object that was never given a Lua id dies without the engine being called.
    EXPECT_TRUE(engine->callsNamed("removeScriptObjectByObject").empty());

    auto* pushed = new Probe(nullptr, "");
    // A nonzero id marks the object as known to Lua, so its destructor has to tell the engine
    // once.
    pushed->setLuaId(7);
    pushed->release();
    EXPECT_EQ(engine->callsNamed("removeScriptObjectByObject").size(), 1u);

    ScriptEngineManager::destroyInstance();
}

TEST(RefScriptTest, JavascriptEngineIsAskedForEveryObject)
{
    auto* engine = new test::FakeScriptEngine(kScriptTypeJavascript);
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    (new Probe(nullptr, ""))->release();
    // The object got no script id, yet a JavaScript engine is still told of its destruction,
    // unlike the Lua engine above.
    EXPECT_EQ(engine->callsNamed("removeScriptObjectByObject").size(), 1u);
    ScriptEngineManager::destroyInstance();
}

TEST(ScriptEngineManagerTest, InstallingSameEngineKeepsItAnotherDeletesIt)
{
    struct Counted : test::FakeScriptEngine {
        explicit Counted(int* deaths) : m_deaths(deaths) {}
        // Counts destructions instead of setting a flag, so deleting an engine twice would show as
        // well.
        ~Counted() override { ++*m_deaths; }
        int* m_deaths;
    };
    int deaths = 0;
    auto* first = new Counted(&deaths);
    auto* manager = ScriptEngineManager::getInstance();
    manager->setScriptEngine(first);
    manager->setScriptEngine(first);
    EXPECT_EQ(deaths, 0);
    // Replacing deletes the first engine, giving 1; destroying the manager deletes the second,
    // giving 2.
    manager->setScriptEngine(new Counted(&deaths));
    EXPECT_EQ(deaths, 1);
    ScriptEngineManager::destroyInstance();
    EXPECT_EQ(deaths, 2);
    // Asks without creating anything, whereas getInstance would build a new manager.
    EXPECT_FALSE(ScriptEngineManager::hasInstance());
}

} // namespace
} // namespace mica
