/*
 * Checks how ObjectFactory registers creators by name and which creator it calls. The creators
 * return a Made object carrying a number, and madeBy turns that number into the expected result,
 * with 0 for no object. The objects are autoreleased, so the tests do not release them.
 */
#include <gtest/gtest.h>

#include "core/base/ObjectFactory.h"
#include "core/base/PoolManager.h"
#include "core/base/Ref.h"

namespace mica {
namespace {

// The factory is process-wide and never emptied: every test uses names of its own.
class Made : public Ref {
public:
    explicit Made(int which) : which(which) {}
    int which;
};

Ref* makeOne() { return (new Made(1))->autorelease(); }
Ref* makeTwo() { return (new Made(2))->autorelease(); }

// The cast is valid only because the creators used with it return a Made object or null.
int madeBy(Ref* object) { return object ? static_cast<Made*>(object)->which : 0; }

TEST(ObjectFactoryTest, ANameRegisteredTwiceKeepsItsFirstCreator)
{
    // Building a TInfo from a name and a creator registers it at once. The second registration
    // must not replace the first, so the result is 1 and not 2.
    ObjectFactory::TInfo first("FactoryTest.Button", &makeOne);
    ObjectFactory::TInfo second("FactoryTest.Button", &makeTwo);
    EXPECT_EQ(madeBy(ObjectFactory::getInstance()->createObject("FactoryTest.Button")), 1);
}

TEST(ObjectFactoryTest, AnUnknownNameGivesNullAndCanStillBeRegisteredLater)
{
    auto* factory = ObjectFactory::getInstance();
    // The failed lookup must not reserve the name, or the registration that follows would be
    // ignored.
    EXPECT_EQ(factory->createObject("FactoryTest.Late"), nullptr);
    ObjectFactory::TInfo late("FactoryTest.Late", &makeTwo);
    EXPECT_EQ(madeBy(factory->createObject("FactoryTest.Late")), 2);
}

TEST(ObjectFactoryTest, CreatorChoice)
{
    struct Case {
        const char* name;
        ObjectFactory::Instance fun;
        bool withFunctionObject;
        int expected;
    };
    // A plain function wins over a function object, so the first case gives 1 and not 3. With
    // neither, creation gives null, which counts as 0.
    const Case cases[] = {
        {"FactoryTest.Both", &makeOne, true, 1},
        {"FactoryTest.FunctionObjectOnly", nullptr, true, 3},
        {"FactoryTest.Neither", nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A TInfo built without arguments registers nothing by itself, so it is filled in and
        // registered by hand.
        ObjectFactory::TInfo info;
        info.className = c.name;
        info.fun = c.fun;
        if (c.withFunctionObject)
            info.func = [] { return (new Made(3))->autorelease(); };
        ObjectFactory::getInstance()->registerType(info);
        EXPECT_EQ(madeBy(ObjectFactory::getInstance()->createObject(c.name)), c.expected);
    }
}

TEST(ObjectFactoryTest, TInfoCopiesAllFieldsAndTheDefaultOneRegistersNothing)
{
    ObjectFactory::TInfo empty;
    EXPECT_TRUE(empty.className.empty());
    EXPECT_EQ(empty.fun, nullptr);
    EXPECT_FALSE(empty.func);

    ObjectFactory::TInfo info;
    info.className = "FactoryTest.Copy";
    info.fun = &makeOne;
    info.func = [] { return nullptr; };
    ObjectFactory::TInfo copy(info);
    EXPECT_EQ(copy.className, "FactoryTest.Copy");
    EXPECT_EQ(copy.fun, &makeOne);
    EXPECT_TRUE(copy.func);
    // Neither filling in the fields nor copying them registers the name. Had either done so,
    // makeOne would have returned an object here.
    EXPECT_EQ(ObjectFactory::getInstance()->createObject("FactoryTest.Copy"), nullptr);
}

} // namespace
} // namespace mica
