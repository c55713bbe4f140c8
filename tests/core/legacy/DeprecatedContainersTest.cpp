// The older object containers: string conversions, array and dictionary operations, ownership.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/legacy/DeprecatedArray.h"
#include "core/legacy/DeprecatedDictionary.h"
#include "core/legacy/DeprecatedString.h"
#include "support/RefLeakCheck.h"
#include "support/TrackedRef.h"

namespace mica::test {
namespace {

using ContainersTest = RefLeakCheck;

// Each row runs one text through all the conversions at once, so a row fixes how they agree or
// differ on the same input.
TEST_F(ContainersTest, StringConversions)
{
    struct Case {
        const char* text;
        int intValue;
        double doubleValue;
        bool boolValue;
    };
    // Only the exact texts "", "0" and "false" give false here; "False" and "no" count as true.
    // Numbers are read from the front: "7abc" gives 7, text with no leading number gives 0, and
    // "-3.5" loses its fraction toward zero to become -3.
    const Case cases[] = {
        {"", 0, 0.0, false},     {"0", 0, 0.0, false},   {"false", 0, 0.0, false}, {"False", 0, 0.0, true},
        {"no", 0, 0.0, true},    {"12", 12, 12.0, true}, {"-3.5", -3, -3.5, true}, {"7abc", 7, 7.0, true},
    };
    for (const Case& c : cases) {
        __String* s = __String::create(c.text);
        EXPECT_EQ(s->intValue(), c.intValue) << c.text;
        EXPECT_EQ(s->doubleValue(), c.doubleValue) << c.text;
        // Exact comparison works because every expected value, such as -3.5, is representable in
        // both float and double.
        EXPECT_EQ(s->floatValue(), static_cast<float>(c.doubleValue)) << c.text;
        EXPECT_EQ(s->boolValue(), c.boolValue) << c.text;
    }
    // The negative value wraps modulo 2^32, so -1 becomes 4294967295 instead of being clamped to
    // 0.
    EXPECT_EQ(__String::create("-1")->uintValue(), 4294967295u);
}

TEST_F(ContainersTest, StringFromDataEqualityAndClone)
{
    // The zero in the middle shows where the text ends: three bytes go in, but both the C string
    // and the length stop after "A".
    const unsigned char bytes[] = {'A', 0, 'B'};
    __String* a = __String::createWithData(bytes, sizeof(bytes));
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->getCString(), "A");
    EXPECT_EQ(a->length(), 1u);
    EXPECT_EQ(__String::createWithData(nullptr, 3), nullptr);

    EXPECT_TRUE(a->isEqual(__String::create("A")));
    EXPECT_FALSE(a->isEqual(__String::create("AB")));
    // 65 is the character code of 'A', so equality must depend on the object's type and not on a
    // matching value.
    EXPECT_FALSE(a->isEqual(__Integer::create(65)));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_EQ(a->compare("A"), 0);
    EXPECT_LT(a->compare("B"), 0);

    __String* copy = a->clone();
    EXPECT_NE(copy, a);
    EXPECT_TRUE(copy->isEqual(a));
    EXPECT_EQ(__Integer::create(4)->clone()->getValue(), 4);
    EXPECT_EQ(__Double::create(0.25)->clone()->getValue(), 0.25);
    EXPECT_TRUE(__Bool::create(true)->clone()->getValue());
}

// Builds [a, b, c] of fresh refs owned by the array; names tell them apart.
struct ArrayFixture {
    // Collects names in the order the refs die, so the tests can check both what was destroyed and
    // in which sequence.
    std::vector<std::string> destroyed;
    TrackedRef* a = new TrackedRef(&destroyed, "a");
    TrackedRef* b = new TrackedRef(&destroyed, "b");
    TrackedRef* c = new TrackedRef(&destroyed, "c");
    __Array* array = __Array::create();

    ArrayFixture()
    {
        // Keeps the array alive when the destructor clears the autorelease pool; the release there
        // balances this.
        array->retain();
        // Once the array has taken its own reference, the creating one is dropped, leaving the
        // array as sole owner. A removal therefore destroys the ref at once, and a, b or c must
        // not be dereferenced afterwards.
        for (TrackedRef* r : {a, b, c}) {
            array->addObject(r);
            r->release();
        }
    }
    ~ArrayFixture()
    {
        // Autoreleased helpers may still hold the refs, whose destructors write to `destroyed`.
        PoolManager::getInstance()->getCurrentPool()->clear();
        // Refs still in the array die here and log their names, which works because members such
        // as `destroyed` outlive the destructor's body.
        array->release();
    }
    std::string names() const
    {
        // An object stored twice shows up twice: inserting c at the front of "abc" reads "cabc".
        std::string out;
        for (ssize_t i = 0; i < array->count(); ++i)
            out += static_cast<TrackedRef*>(array->getObjectAtIndex(i))->name();
        return out;
    }
};

TEST_F(ContainersTest, ArrayOperations)
{
    struct Case {
        const char* name;
        std::function<void(ArrayFixture&)> op;
        const char* remaining;
        // Names destroyed by the operation itself, in order, before the fixture is torn down.
        const char* destroyed;
    };
    // The fast removals fill the gap with the last element instead of shifting, so taking a from
    // "abc" leaves "cb", where the plain removal leaves "bc". Removing everything destroys from
    // the back, hence "cba".
    const Case cases[] = {
        {"remove last", [](ArrayFixture& f) { f.array->removeLastObject(); }, "ab", "c"},
        {"remove object", [](ArrayFixture& f) { f.array->removeObject(f.b); }, "ac", "b"},
        {"remove at index", [](ArrayFixture& f) { f.array->removeObjectAtIndex(0); }, "bc", "a"},
        {"fast remove at index", [](ArrayFixture& f) { f.array->fastRemoveObjectAtIndex(0); }, "cb", "a"},
        {"fast remove object", [](ArrayFixture& f) { f.array->fastRemoveObject(f.a); }, "cb", "a"},
        {"exchange objects", [](ArrayFixture& f) { f.array->exchangeObject(f.a, f.c); }, "cba", ""},
        {"exchange with an absent one",
         [](ArrayFixture& f) {
             TrackedRef other;
             f.array->exchangeObject(f.a, &other);
         },
         "abc", ""},
        {"exchange at indexes", [](ArrayFixture& f) { f.array->exchangeObjectAtIndex(0, 1); }, "bac", ""},
        {"reverse", [](ArrayFixture& f) { f.array->reverseObjects(); }, "cba", ""},
        {"insert", [](ArrayFixture& f) { f.array->insertObject(f.c, 0); }, "cabc", ""},
        {"replace releases even when asked not to",
         [](ArrayFixture& f) {
             // Starts with one reference held by the lambda, which is released after the array has
             // taken its own. The false flag asks to keep b alive, yet b is still expected among
             // the destroyed.
             auto* d = new TrackedRef(&f.destroyed, "d");
             f.array->replaceObjectAtIndex(1, d, false);
             d->release();
         },
         "adc", "b"},
        {"remove objects in array",
         [](ArrayFixture& f) {
             // This helper array holds its own references to a and c, so they leave the fixture's
             // array without dying. They go only when the pool is cleared, after the checks.
             __Array* minus = __Array::createWithObject(f.a);
             minus->addObject(f.c);
             f.array->removeObjectsInArray(minus);
         },
         "b", ""},
        {"add from array", [](ArrayFixture& f) { f.array->addObjectsFromArray(__Array::createWithObject(f.b)); },
         "abcb", ""},
        {"remove all", [](ArrayFixture& f) { f.array->removeAllObjects(); }, "", "cba"},
        {"shrink keeps the elements", [](ArrayFixture& f) { f.array->reduceMemoryFootprint(); }, "abc", ""},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case keeps one operation from affecting the next.
        ArrayFixture f;
        c.op(f);
        EXPECT_EQ(f.names(), c.remaining) << c.name;
        std::string destroyed;
        // Must be read while f is still alive, since its destructor adds the survivors to the same
        // list.
        for (const std::string& name : f.destroyed)
            destroyed += name;
        EXPECT_EQ(destroyed, c.destroyed) << c.name;
    }
}

TEST_F(ContainersTest, ArrayQueriesAndClone)
{
    ArrayFixture f;
    EXPECT_EQ(f.array->getIndexOfObject(f.b), 1);
    EXPECT_EQ(f.array->getIndexOfObject(nullptr), -1);
    EXPECT_TRUE(f.array->containsObject(f.c));
    EXPECT_EQ(f.array->getLastObject(), f.c);
    // The pick is random, so only membership can be checked.
    EXPECT_TRUE(f.array->containsObject(f.array->getRandomObject()));

    __Array* empty = __Array::create();
    EXPECT_EQ(empty->getRandomObject(), nullptr);
    EXPECT_EQ(empty->capacity(), 7);
    empty->removeLastObject(); // nothing to remove
    EXPECT_EQ(empty->count(), 0);
    // Asking for zero capacity gives the same 7 as the default.
    EXPECT_EQ(__Array::createWithCapacity(0)->capacity(), 7);

    __Array* ab = __Array::createWithObject(f.a);
    ab->addObject(f.b);
    __Array* ac = __Array::createWithObject(f.a);
    ac->addObject(f.c);
    // Equality is judged from the receiver's side: [a] equals the longer [a, b] because its own
    // elements all match, while [a, b] does not equal [a].
    EXPECT_TRUE(__Array::createWithObject(f.a)->isEqualToArray(ab));
    EXPECT_FALSE(ab->isEqualToArray(ac));
    EXPECT_FALSE(ab->isEqualToArray(__Array::createWithObject(f.a))); // never reads past other's end

    __Array* mixed = __Array::createWithObject(__String::create("x"));
    mixed->addObject(f.a); // not Clonable: left out of the clone
    __Array* copy = __Array::createWithArray(mixed);
    ASSERT_EQ(copy->count(), 1);
    EXPECT_NE(copy->getObjectAtIndex(0), mixed->getObjectAtIndex(0));
    EXPECT_STREQ(static_cast<__String*>(copy->getObjectAtIndex(0))->getCString(), "x");
}

TEST_F(ContainersTest, DictionaryKeysAndOwnership)
{
    std::vector<std::string> destroyed;
    // The test keeps its creating reference to a and b throughout, so their counts can be read
    // safely after the dictionary lets go.
    auto* a = new TrackedRef(&destroyed, "a");
    auto* b = new TrackedRef(&destroyed, "b");
    {
        __Dictionary* dict = __Dictionary::create();
        EXPECT_EQ(dict->objectForKey("k"), nullptr);
        dict->removeObjectForKey("k"); // undefined kind: nothing happens

        // The first insertion settles the key kind as string.
        dict->setObject(a, "k");
        EXPECT_EQ(dict->getType(), __Dictionary::DictType::kDictStr);
        EXPECT_EQ(a->getReferenceCount(), 2u);
        dict->setObject(a, "k");
        EXPECT_EQ(a->getReferenceCount(), 2u); // same object again: unchanged
        dict->setObject(b, "k");
        EXPECT_EQ(a->getReferenceCount(), 1u); // the old one released exactly once
        EXPECT_EQ(dict->objectForKey("k"), b);

        // Long keys stay whole: keys that share their last 256 characters remain distinct.
        const std::string tail(256, 't');
        // Each long key has 44 + 256 = 300 characters. If keys were cut to their last 256, both
        // would collapse into `tail`, whose lookup must find nothing.
        const std::string longA = std::string(44, 'a') + tail;
        const std::string longB = std::string(44, 'b') + tail;
        dict->setObject(a, longA);
        dict->setObject(b, longB);
        EXPECT_EQ(dict->objectForKey(longA), a);
        EXPECT_EQ(dict->objectForKey(longB), b);
        EXPECT_EQ(dict->objectForKey(tail), nullptr);
        EXPECT_EQ(dict->objectForKey(""), nullptr);
        EXPECT_EQ(dict->count(), 3u);

        std::vector<std::string> order;
        for (DictElement* e = dict->getFirstElement(); e; e = static_cast<DictElement*>(e->hh.next))
            order.push_back(e->getStrKey().substr(0, 1));
        EXPECT_EQ(order, (std::vector<std::string>{"k", "a", "b"})); // insertion order

        dict->removeObjectForKey(longA);
        EXPECT_EQ(dict->objectForKey(longA), nullptr);
        EXPECT_EQ(a->getReferenceCount(), 1u);
        // b is stored under both "k" and longB, so its count drops from 3 to 1 here. The key kind
        // stays string even when the dictionary is empty.
        dict->removeAllObjects();
        EXPECT_EQ(dict->count(), 0u);
        EXPECT_EQ(dict->getType(), __Dictionary::DictType::kDictStr);
        EXPECT_EQ(b->getReferenceCount(), 1u);
    }
    a->release();
    b->release();
    // The two releases above drop the last references, so the refs die in that order.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ContainersTest, DictionaryIntegerKeysAndClone)
{
    __Dictionary* dict = __Dictionary::create();
    // The intptr_t braces select the integer-key overloads; negative keys are valid too.
    dict->setObject(__String::create("one"), intptr_t{1});
    dict->setObject(__Integer::create(2), intptr_t{-2});
    auto* plain = new TrackedRef;
    dict->setObject(plain, intptr_t{3});
    plain->release();
    EXPECT_EQ(dict->getType(), __Dictionary::DictType::kDictInt);
    EXPECT_EQ(dict->objectForKey(intptr_t{3}), plain);
    EXPECT_EQ(dict->objectForKey(intptr_t{4}), nullptr);

    __Dictionary* copy = dict->clone();
    EXPECT_EQ(copy->count(), 2u); // the TrackedRef is not Clonable
    auto* one = dynamic_cast<__String*>(copy->objectForKey(intptr_t{1}));
    ASSERT_NE(one, nullptr);
    EXPECT_NE(one, dict->objectForKey(intptr_t{1}));
    EXPECT_STREQ(one->getCString(), "one");
    EXPECT_EQ(static_cast<__Integer*>(copy->objectForKey(intptr_t{-2}))->getValue(), 2);
    // The dictionary held the last reference to plain, so the pointer must not be used after this.
    dict->removeObjectForKey(intptr_t{3});
    EXPECT_EQ(dict->count(), 2u);
}

} // namespace
} // namespace mica::test
