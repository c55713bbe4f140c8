// The older global names that older scripts use: value-table constructors, the retaining array
// and string objects, the matrix-stack functions and the type cast that takes old class names.
// They keep the argument checks of the lbind style: each argument is tested, nothing may follow
// the last one, and a mismatch raises "#ferror in function '<name>'.".
#include "scripting/lua-bindings/manual/deprecated/lua_mica_deprecated.h"

#include <cstring>
#include <string>
#include <typeinfo>

#include "core/base/Ref.h"
#include "core/legacy/DeprecatedArray.h"
#include "core/legacy/DeprecatedMatrixStack.h"
#include "core/legacy/DeprecatedString.h"
#include "core/math/Mat4.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/LuaScriptRetains.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

namespace mica::deprecated {

namespace {

/// Whether the box on top of the stack is of `type` (a class or one of its subclasses).
bool topIsA(lua_State* L, const char* type)
{
    // The userdata test comes first because a nil value also passes the lbind check, and nil must
    // not count as a box. The details in err are dropped, since callers want just a yes or no.
    lbind_Error err;
    return lua_type(L, -1) == LUA_TUSERDATA && lbind_isusertype(L, -1, type, 0, &err);
}

/// Pushes the box the value at index stands for (itself, or a table's ".c_instance"); true when it
/// is a box of this runtime holding a live object.
bool pushLiveBox(lua_State* L, int index)
{
    // On success one extra value is left on the stack and the caller has to pop it; on failure the
    // stack is as it was.
    if (lua_istable(L, index))
        lua_getfield(L, index, ".c_instance");
    else
        lua_pushvalue(L, index);
    // A box outlives its native object: once that is destroyed the pointer is null, and the value
    // is treated like something that is no box at all.
    const lbind_Box* box = lbind_tobox(L, -1);
    if (box && box->object)
        return true;
    lua_pop(L, 1);
    return false;
}

/// Boxes of these classes hold engine objects (the array's class does not derive from "mc.Ref").
bool topHoldsRef(lua_State* L) { return topIsA(L, "mc.Ref") || topIsA(L, "MCArray"); }

} // namespace

// Gives the native object behind an argument, or null for nil, an argument that was not passed, a
// destroyed object or a box of another kind. The pointer is borrowed: no reference is taken here,
// so a caller that keeps it must retain it.
Ref* refAt(lua_State* L, int index)
{
    // A relative index is made absolute: with 3 values on the stack, -1 becomes 3 + -1 + 1 = 3.
    // Pseudo-indices, at or below LUA_REGISTRYINDEX, stay as they are.
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    if (index > lua_gettop(L) || !pushLiveBox(L, index))
        return nullptr;
    // The box's class is tested before the pointer is cast, because static_cast checks nothing at
    // run time and would turn any other boxed value into a bogus Ref.
    Ref* ref = topHoldsRef(L) ? static_cast<Ref*>(lbind_tobox(L, -1)->object) : nullptr;
    lua_pop(L, 1);
    return ref;
}

// Looks up the Lua class by the object's run-time type, not by the static type Ref. Null means
// either no object or a native class without an entry in g_luaType, so callers need a fallback.
const char* nativeLuaType(const Ref* object)
{
    // The null test has to come first: typeid on a dereferenced null pointer throws
    // std::bad_typeid.
    return object ? g_luaType.lookup(typeid(*object)) : nullptr;
}

// Answers from the class registry alone, without needing an object: registry["lbind_super"] maps
// the metatable of a class to a table whose keys are the names of its bases. An unregistered type
// gives false unless both names are equal.
bool typeIsA(lua_State* L, const char* type, const char* base)
{
    if (std::strcmp(type, base) == 0)
        return true;
    const int top = lua_gettop(L);
    bool found = false;
    luaL_getmetatable(L, type);
    if (lua_istable(L, -1)) {
        lua_getfield(L, LUA_REGISTRYINDEX, "lbind_super");
        if (lua_istable(L, -1)) {
            // The key is the metatable itself, not the class name, so it is copied to the top for
            // the raw lookup.
            lua_pushvalue(L, -2);
            lua_rawget(L, -2);
            if (lua_istable(L, -1)) {
                lua_getfield(L, -1, base);
                found = lua_toboolean(L, -1) != 0;
            }
        }
    }
    // Between one and four values were pushed, depending on how far the lookup got; resetting the
    // top covers each of those exits.
    lua_settop(L, top);
    return found;
}

} // namespace mica::deprecated

namespace {

using mica::Ref;
using mica::__Array;
using mica::__String;
using mica::deprecated::refAt;

constexpr const char* kArray = "MCArray";
constexpr const char* kString = "MCString";

// Builds the message from the Lua-side function name, so "count" gives "#ferror in function
// 'count'.", and passes err on to say which argument failed.
int argumentError(lua_State* L, const char* function, lbind_Error* err)
{
    const std::string text = std::string("#ferror in function '") + function + "'.";
    return lbind_error(L, text.c_str(), err);
}

/// Self as a live object of the native class T; checks the object itself, not the box's type,
/// which a cast may have changed.
template <class T>
T* selfAs(lua_State* L, const char* function)
{
    // Null covers both a destroyed object and one of another native class. Callers use the result
    // without testing it, so they depend on invalidSelf leaving by a Lua error.
    T* self = dynamic_cast<T*>(refAt(L, 1));
    if (!self)
        mica::luab::invalidSelf(L, function);
    return self;
}

// The same run-time check as selfAs, but a mismatch comes back as null, so that each caller
// decides whether a missing object is an error or simply has no effect.
template <class T>
T* objectAs(lua_State* L, int index)
{
    return dynamic_cast<T*>(refAt(L, index));
}

/// An object to store: nil or a destroyed object cannot go into an array.
Ref* requiredObject(lua_State* L, int index, const char* function)
{
    // luaL_error does not return, so a caller that gets a value back has a non-null object. The
    // argument checks alone do not ensure this, since they accept nil.
    Ref* object = refAt(L, index);
    if (!object)
        luaL_error(L, "object expected as argument #%d in function '%s'", index, function);
    return object;
}

// The array counterpart of requiredObject, for calls where a nil or destroyed array must stop the
// script rather than be ignored.
__Array* requiredArray(lua_State* L, int index, const char* function)
{
    __Array* array = objectAs<__Array>(L, index);
    if (!array)
        luaL_error(L, "array expected as argument #%d in function '%s'", index, function);
    return array;
}

/// An index into the array's `limit` slots (count, or count + 1 for an insertion).
bool indexAt(lua_State* L, int index, ssize_t limit, ssize_t* out)
{
    // The range is tested on the Lua number, before the cast, since converting a value too large
    // for ssize_t is undefined. Writing !(value >= 0) also rejects NaN. With a limit of 3, 2.7
    // passes and becomes 2, while 3 and -0.5 are refused.
    const lua_Number value = lbind_tonumber(L, index, 0);
    if (!(value >= 0) || value >= static_cast<lua_Number>(limit))
        return false;
    *out = static_cast<ssize_t>(value);
    return true;
}

// The raising form of indexAt, used by calls that modify the array; objectAtIndex uses indexAt
// directly and does not raise for a bad index.
ssize_t requiredIndex(lua_State* L, int index, ssize_t limit, const char* function)
{
    ssize_t out = 0;
    if (!indexAt(L, index, limit, &out))
        luaL_error(L, "index out of range as argument #%d in function '%s'", index, function);
    return out;
}

void pushArray(lua_State* L, __Array* array) { mica::detail::pushRefObject(L, array, kArray); }

void pushString(lua_State* L, __String* text) { mica::detail::pushRefObject(L, text, kString); }

/// Pushed as "mc.Ref": the object arrives as its own bound class.
void pushObject(lua_State* L, Ref* object) { mica::detail::pushRefObject(L, object, "mc.Ref"); }

// --- MCPoint, MCRect, MCSize ---

/// The class table, then `numbers` numbers, then nothing.
bool valueArguments(lua_State* L, const char* type, int numbers, lbind_Error* err)
{
    // Index 1 is the class table, so the numbers start at 2. For two numbers, indices 2 and 3 are
    // tested and index 4 must be empty; for zero numbers, index 2 must be empty.
    if (!lbind_isusertable(L, 1, type, 0, err))
        return false;
    for (int i = 0; i < numbers; ++i) {
        if (!lbind_isnumber(L, 2 + i, 0, err))
            return false;
    }
    return lbind_isnoobj(L, 2 + numbers, err) != 0;
}

float numberAt(lua_State* L, int index) { return static_cast<float>(lbind_tonumber(L, index, 0)); }

// Tries the two-number form, then the empty one. Both attempts share err, so a call that fits
// neither, such as one with a single number, is reported by the check of the empty form.
int pointNew(lua_State* L)
{
    lbind_Error err;
    if (valueArguments(L, "MCPoint", 2, &err)) {
        vec2_to_luaval(L, mica::Vec2(numberAt(L, 2), numberAt(L, 3)));
        return 1;
    }
    if (!valueArguments(L, "MCPoint", 0, &err))
        return argumentError(L, "new", &err);
    vec2_to_luaval(L, mica::Vec2());
    return 1;
}

// Accepts four numbers or none; indices 2 to 5 go to the Rect constructor in the order the script
// gave them.
int rectNew(lua_State* L)
{
    lbind_Error err;
    if (valueArguments(L, "MCRect", 4, &err)) {
        rect_to_luaval(L, mica::Rect(numberAt(L, 2), numberAt(L, 3), numberAt(L, 4), numberAt(L, 5)));
        return 1;
    }
    if (!valueArguments(L, "MCRect", 0, &err))
        return argumentError(L, "new", &err);
    rect_to_luaval(L, mica::Rect());
    return 1;
}

// Follows pointNew: two numbers or none, and the error of the empty form when neither fits.
int sizeNew(lua_State* L)
{
    lbind_Error err;
    if (valueArguments(L, "MCSize", 2, &err)) {
        size_to_luaval(L, mica::Size(numberAt(L, 2), numberAt(L, 3)));
        return 1;
    }
    if (!valueArguments(L, "MCSize", 0, &err))
        return argumentError(L, "new", &err);
    size_to_luaval(L, mica::Size());
    return 1;
}

// Frees a boxed Vec2. The nullptr default makes the delete harmless when there is no pointer to
// fetch.
int lbind_collect_MCPoint(lua_State* L)
{
    delete static_cast<mica::Vec2*>(lbind_tousertype(L, 1, nullptr));
    return 0;
}

// Makes one constructor reachable under three keys, so a call on the class table and a call to its
// "new" run the same code. The constructor expects the class table as its first argument. The
// collector may be null, as it is for MCRect and MCSize.
void registerValueClass(lua_State* L, const char* name, lua_CFunction constructor, lua_CFunction collector)
{
    // The type name is registered before the class that uses it, and the class module is opened
    // before the functions are added, so that they land in that class and not in the enclosing
    // module.
    lbind_usertype(L, name);
    lbind_cclass(L, name, name, "", collector);
    lbind_beginmodule(L, name);
    for (const char* key : {"new", "new_local", ".call"})
        lbind_function(L, key, constructor);
    lbind_endmodule(L);
}

// --- MCArray ---

/// Argument checks of an array function: self (or the class table for a static one), then the
/// listed kinds, then nothing. Kinds: 'o' object or nil, 'a' array or nil, 'n' number, 'b'
/// optional boolean, 's' string or nil.
bool arrayArguments(lua_State* L, bool isStatic, const char* kinds, lbind_Error* err)
{
    // For the kinds "on" of insertObject this means self at 1, an object or nil at 2, a number at
    // 3 and nothing at 4. It tests Lua-side types only; whether the object is still alive is left
    // to selfAs and refAt.
    if (isStatic ? !lbind_isusertable(L, 1, kArray, 0, err) : !lbind_isusertype(L, 1, kArray, 0, err))
        return false;
    int index = 2;
    for (const char* kind = kinds; *kind; ++kind, ++index) {
        bool ok = false;
        switch (*kind) {
        case 'o':
            ok = lbind_isusertype(L, index, "mc.Ref", 0, err);
            break;
        case 'a':
            ok = lbind_isusertype(L, index, kArray, 0, err);
            break;
        case 'n':
            ok = lbind_isnumber(L, index, 0, err);
            break;
        case 'b':
            // The 1 marks the argument as optional, unlike the 0 of the other kinds, so a trailing
            // release flag may be left out.
            ok = lbind_isboolean(L, index, 1, err);
            break;
        case 's':
            ok = lbind_isstring(L, index, 0, err);
            break;
        default:
            break;
        }
        if (!ok)
            return false;
    }
    // index now stands one past the last listed kind, which is where extra arguments would begin.
    return lbind_isnoobj(L, index, err) != 0;
}

// Holds a return, so it leaves the enclosing function on a mismatch and works just where a
// lua_State* named L is in scope. It belongs at the top of a function, before anything is read
// from the stack. The do/while form makes it a single statement.
#define ARRAY_ARGS(name, isStatic, kinds)                                                                              \
    do {                                                                                                               \
        lbind_Error err;                                                                                               \
        if (!arrayArguments(L, isStatic, kinds, &err))                                                                \
            return argumentError(L, name, &err);                                                                       \
    } while (false)

int arrayCreate(lua_State* L)
{
    ARRAY_ARGS("create", true, "");
    pushArray(L, __Array::create());
    return 1;
}

int arrayCreateWithObject(lua_State* L)
{
    // Kind 'o' lets nil through, so requiredObject below still has to refuse it.
    ARRAY_ARGS("createWithObject", true, "o");
    pushArray(L, __Array::createWithObject(requiredObject(L, 2, "createWithObject")));
    return 1;
}

int arrayCreateWithArray(lua_State* L)
{
    ARRAY_ARGS("createWithArray", true, "a");
    pushArray(L, __Array::createWithArray(requiredArray(L, 2, "createWithArray")));
    return 1;
}

int arrayCreateWithCapacity(lua_State* L)
{
    ARRAY_ARGS("createWithCapacity", true, "n");
    // The capacity is reserved at once: a script's number is bounded before it becomes memory.
    constexpr lua_Number kMaxCapacity = 1 << 20;
    // The limit itself, 1 << 20 = 1048576, is accepted. The negated comparison also refuses NaN,
    // and a fraction such as 10.9 is cut to 10 by the cast below.
    const lua_Number capacity = lbind_tonumber(L, 2, 0);
    if (!(capacity >= 0) || capacity > kMaxCapacity)
        return luaL_error(L, "capacity out of range (0 to %d) in function 'createWithCapacity'",
                          static_cast<int>(kMaxCapacity));
    pushArray(L, __Array::createWithCapacity(static_cast<ssize_t>(capacity)));
    return 1;
}

int arrayCreateWithContentsOfFile(lua_State* L)
{
    ARRAY_ARGS("createWithContentsOfFile", true, "s");
    // A nil path passes the argument check and arrives here as null; no file is opened for it.
    const char* path = lbind_tostring(L, 2, nullptr);
    pushArray(L, path ? __Array::createWithContentsOfFile(path) : nullptr);
    return 1;
}

int arrayCount(lua_State* L)
{
    // Two checks follow each other here, as in the other instance functions: the macro tests what
    // the Lua value claims to be, then selfAs tests the native object behind it.
    ARRAY_ARGS("count", false, "");
    lua_pushnumber(L, static_cast<lua_Number>(selfAs<__Array>(L, "count")->count()));
    return 1;
}

int arrayCapacity(lua_State* L)
{
    ARRAY_ARGS("capacity", false, "");
    lua_pushnumber(L, static_cast<lua_Number>(selfAs<__Array>(L, "capacity")->capacity()));
    return 1;
}

int arrayIndexOfObject(lua_State* L)
{
    ARRAY_ARGS("indexOfObject", false, "o");
    __Array* self = selfAs<__Array>(L, "indexOfObject");
    Ref* object = refAt(L, 2);
    // A missing, nil or destroyed object gives -1, which the cast to unsigned int below turns into
    // 4294967295 where int has 32 bits. Scripts have to compare with that number, not with -1.
    const ssize_t index = object ? self->getIndexOfObject(object) : -1;
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<unsigned int>(index)));
    return 1;
}

int arrayObjectAtIndex(lua_State* L)
{
    ARRAY_ARGS("objectAtIndex", false, "n");
    __Array* self = selfAs<__Array>(L, "objectAtIndex");
    // An index out of range is not an error here: a null object is pushed instead. The variable is
    // read only after indexAt has succeeded and set it.
    ssize_t index = 0;
    pushObject(L, indexAt(L, 2, self->count(), &index) ? self->getObjectAtIndex(index) : nullptr);
    return 1;
}

int arrayLastObject(lua_State* L)
{
    ARRAY_ARGS("lastObject", false, "");
    pushObject(L, selfAs<__Array>(L, "lastObject")->getLastObject());
    return 1;
}

int arrayRandomObject(lua_State* L)
{
    ARRAY_ARGS("randomObject", false, "");
    __Array* self = selfAs<__Array>(L, "randomObject");
    // An empty array has nothing to choose from, so the random pick is skipped and null is pushed.
    pushObject(L, self->count() > 0 ? self->getRandomObject() : nullptr);
    return 1;
}

int arrayIsEqualToArray(lua_State* L)
{
    ARRAY_ARGS("isEqualToArray", false, "a");
    __Array* self = selfAs<__Array>(L, "isEqualToArray");
    // A nil or destroyed array compares as not equal rather than raising an error.
    __Array* other = objectAs<__Array>(L, 2);
    lua_pushboolean(L, other && self->isEqualToArray(other));
    return 1;
}

int arrayContainsObject(lua_State* L)
{
    ARRAY_ARGS("containsObject", false, "o");
    __Array* self = selfAs<__Array>(L, "containsObject");
    // Nil and destroyed objects count as not contained, and the array is not searched for them.
    Ref* object = refAt(L, 2);
    lua_pushboolean(L, object && self->containsObject(object));
    return 1;
}

int arrayAddObject(lua_State* L)
{
    ARRAY_ARGS("addObject", false, "o");
    __Array* self = selfAs<__Array>(L, "addObject");
    // Raises for nil before the array is touched, so a failed call leaves it unchanged.
    self->addObject(requiredObject(L, 2, "addObject"));
    return 0;
}

int arrayAddObjectsFromArray(lua_State* L)
{
    ARRAY_ARGS("addObjectsFromArray", false, "a");
    __Array* self = selfAs<__Array>(L, "addObjectsFromArray");
    // A nil source raises an error here, whereas removeObjectsInArray treats it as nothing to do.
    self->addObjectsFromArray(requiredArray(L, 2, "addObjectsFromArray"));
    return 0;
}

int arrayInsertObject(lua_State* L)
{
    ARRAY_ARGS("insertObject", false, "on");
    __Array* self = selfAs<__Array>(L, "insertObject");
    Ref* object = requiredObject(L, 2, "insertObject");
    // The limit is count + 1 because inserting right after the last element is valid: an array of
    // 3 takes indices 0 to 3, and 3 appends.
    self->insertObject(object, requiredIndex(L, 3, self->count() + 1, "insertObject"));
    return 0;
}

/// An element removed without its release: the array's reference passes to the script, which
/// may give it back with "release".
void handToScript(lua_State* L, Ref* object, bool released)
{
    // With released true the array's reference is already gone and the object may have been
    // destroyed, so the pointer must not be used. Only the other case leaves a reference that the
    // script has to take over.
    if (object && !released)
        lbindfix_script_adopt(L, object);
}

int arrayRemoveLastObject(lua_State* L)
{
    ARRAY_ARGS("removeLastObject", false, "b");
    __Array* self = selfAs<__Array>(L, "removeLastObject");
    // Removing from an empty array does nothing and raises no error.
    if (self->count() > 0) {
        const bool release = lbind_toboolean(L, 2, true);
        // The pointer is fetched before the removal, because afterwards the array no longer leads
        // to it. It is used again only if release was false.
        Ref* object = self->getLastObject();
        self->removeLastObject(release);
        handToScript(L, object, release);
    }
    return 0;
}

int arrayRemoveObject(lua_State* L)
{
    ARRAY_ARGS("removeObject", false, "ob");
    __Array* self = selfAs<__Array>(L, "removeObject");
    // Nil or a destroyed object cannot be found in the array, so the call quietly has no effect.
    if (Ref* object = refAt(L, 2)) {
        const bool release = lbind_toboolean(L, 3, true);
        // Has to be asked before the removal. Without it, an object that was not in the array
        // would be adopted with release false, and the script could then give back a reference
        // that the array never held.
        const bool held = self->containsObject(object);
        self->removeObject(object, release);
        handToScript(L, held ? object : nullptr, release);
    }
    return 0;
}

int arrayRemoveObjectAtIndex(lua_State* L)
{
    ARRAY_ARGS("removeObjectAtIndex", false, "nb");
    __Array* self = selfAs<__Array>(L, "removeObjectAtIndex");
    // The index is validated first, so a bad one raises while the array is still intact.
    const ssize_t index = requiredIndex(L, 2, self->count(), "removeObjectAtIndex");
    const bool release = lbind_toboolean(L, 3, true);
    // Read before the removal, since the same index may name a different element afterwards.
    Ref* object = self->getObjectAtIndex(index);
    self->removeObjectAtIndex(index, release);
    handToScript(L, object, release);
    return 0;
}

int arrayRemoveObjectsInArray(lua_State* L)
{
    ARRAY_ARGS("removeObjectsInArray", false, "a");
    __Array* self = selfAs<__Array>(L, "removeObjectsInArray");
    // A nil or destroyed array means there is nothing to remove.
    if (__Array* other = objectAs<__Array>(L, 2))
        self->removeObjectsInArray(other);
    return 0;
}

int arrayRemoveAllObjects(lua_State* L)
{
    ARRAY_ARGS("removeAllObjects", false, "");
    selfAs<__Array>(L, "removeAllObjects")->removeAllObjects();
    return 0;
}

int arrayFastRemoveObject(lua_State* L)
{
    ARRAY_ARGS("fastRemoveObject", false, "o");
    __Array* self = selfAs<__Array>(L, "fastRemoveObject");
    Ref* object = refAt(L, 2);
    // An object that is not in the array is ignored. There is no release flag in this form, so no
    // reference passes to the script.
    if (object && self->containsObject(object))
        self->fastRemoveObject(object);
    return 0;
}

int arrayFastRemoveObjectAtIndex(lua_State* L)
{
    ARRAY_ARGS("fastRemoveObjectAtIndex", false, "n");
    __Array* self = selfAs<__Array>(L, "fastRemoveObjectAtIndex");
    self->fastRemoveObjectAtIndex(requiredIndex(L, 2, self->count(), "fastRemoveObjectAtIndex"));
    return 0;
}

int arrayExchangeObject(lua_State* L)
{
    ARRAY_ARGS("exchangeObject", false, "oo");
    __Array* self = selfAs<__Array>(L, "exchangeObject");
    Ref* first = refAt(L, 2);
    Ref* second = refAt(L, 3);
    // Both objects must be alive; if either is missing the array keeps its order and no error is
    // raised.
    if (first && second)
        self->exchangeObject(first, second);
    return 0;
}

int arrayExchangeObjectAtIndex(lua_State* L)
{
    ARRAY_ARGS("exchangeObjectAtIndex", false, "nn");
    __Array* self = selfAs<__Array>(L, "exchangeObjectAtIndex");
    // Both indices are checked before the exchange, so an invalid second one cannot leave the
    // array half changed.
    const ssize_t first = requiredIndex(L, 2, self->count(), "exchangeObjectAtIndex");
    const ssize_t second = requiredIndex(L, 3, self->count(), "exchangeObjectAtIndex");
    self->exchangeObjectAtIndex(first, second);
    return 0;
}

int arrayReverseObjects(lua_State* L)
{
    ARRAY_ARGS("reverseObjects", false, "");
    selfAs<__Array>(L, "reverseObjects")->reverseObjects();
    return 0;
}

int arrayReduceMemoryFootprint(lua_State* L)
{
    ARRAY_ARGS("reduceMemoryFootprint", false, "");
    selfAs<__Array>(L, "reduceMemoryFootprint")->reduceMemoryFootprint();
    return 0;
}

int arrayReplaceObjectAtIndex(lua_State* L)
{
    ARRAY_ARGS("replaceObjectAtIndex", false, "nob");
    __Array* self = selfAs<__Array>(L, "replaceObjectAtIndex");
    // Index and object are both validated before the replacement. The release flag counts as true
    // when the script leaves it out.
    const ssize_t index = requiredIndex(L, 2, self->count(), "replaceObjectAtIndex");
    Ref* object = requiredObject(L, 3, "replaceObjectAtIndex");
    self->replaceObjectAtIndex(index, object, lbind_toboolean(L, 4, true));
    return 0;
}

#undef ARRAY_ARGS

// --- MCString ---

/// Self of type `type` (the const form for getters).
bool stringSelf(lua_State* L, const char* type, lbind_Error* err) { return lbind_isusertype(L, 1, type, 0, err); }

// The shared body of the getters without arguments: it checks self and the absence of anything
// after it, then lets push convert the value. push has to leave exactly one value on the stack, as
// the return count is fixed at 1.
template <class Push>
int stringGetter(lua_State* L, const char* name, Push push)
{
    lbind_Error err;
    if (!stringSelf(L, "const MCString", &err) || !lbind_isnoobj(L, 2, &err))
        return argumentError(L, name, &err);
    push(selfAs<__String>(L, name));
    return 1;
}

int stringIntValue(lua_State* L)
{
    return stringGetter(L, "intValue", [L](__String* s) { lua_pushnumber(L, s->intValue()); });
}
int stringUintValue(lua_State* L)
{
    return stringGetter(L, "uintValue", [L](__String* s) { lua_pushnumber(L, s->uintValue()); });
}
int stringFloatValue(lua_State* L)
{
    return stringGetter(L, "floatValue", [L](__String* s) { lua_pushnumber(L, s->floatValue()); });
}
int stringDoubleValue(lua_State* L)
{
    return stringGetter(L, "doubleValue", [L](__String* s) { lua_pushnumber(L, s->doubleValue()); });
}
int stringBoolValue(lua_State* L)
{
    return stringGetter(L, "boolValue", [L](__String* s) { lua_pushboolean(L, s->boolValue()); });
}
int stringGetCString(lua_State* L)
{
    // lua_pushstring copies up to the first zero byte, so for a string with embedded zeros the
    // script receives only the part before the first one.
    return stringGetter(L, "getCString", [L](__String* s) { lua_pushstring(L, s->getCString()); });
}
int stringLength(lua_State* L)
{
    return stringGetter(L, "length", [L](__String* s) { lua_pushnumber(L, s->length()); });
}

int stringCompare(lua_State* L)
{
    lbind_Error err;
    if (!stringSelf(L, "const MCString", &err) || !lbind_isstring(L, 2, 0, &err) || !lbind_isnoobj(L, 3, &err))
        return argumentError(L, "compare", &err);
    __String* self = selfAs<__String>(L, "compare");
    // Nil passes the check above and is compared as an empty string.
    const char* text = lbind_tostring(L, 2, nullptr);
    lua_pushnumber(L, self->compare(text ? text : ""));
    return 1;
}

int stringIsEqual(lua_State* L)
{
    lbind_Error err;
    // Any engine object (or nil) can be compared: only another string with the same bytes is equal.
    if (!stringSelf(L, "const MCString", &err) || !lbind_isusertype(L, 2, "mc.Ref", 0, &err) ||
        !lbind_isnoobj(L, 3, &err))
        return argumentError(L, "isEqual", &err);
    __String* self = selfAs<__String>(L, "isEqual");
    Ref* other = refAt(L, 2);
    // Nil or a destroyed object gives false without calling isEqual.
    lua_pushboolean(L, other && self->isEqual(other));
    return 1;
}

int stringCreate(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertable(L, 1, kString, 0, &err) || !lbind_isstring(L, 2, 0, &err) || !lbind_isnoobj(L, 3, &err))
        return argumentError(L, "create", &err);
    // The length comes from Lua, not from a search for the terminator, so embedded zero bytes are
    // kept. A number is accepted too, as lua_isstring is true for it; nil leaves text null and no
    // string is created.
    size_t length = 0;
    const char* text = lua_isstring(L, 2) ? lua_tolstring(L, 2, &length) : nullptr;
    pushString(L, text ? __String::create(std::string(text, length)) : nullptr);
    return 1;
}

int stringCreateWithData(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertable(L, 1, kString, 0, &err) || !lbind_isstring(L, 2, 0, &err) ||
        !lbind_isnumber(L, 3, 0, &err) || !lbind_isnoobj(L, 4, &err))
        return argumentError(L, "createWithData", &err);
    // available receives the real byte count of the Lua string, which caps the length the script
    // asks for.
    size_t available = 0;
    const char* bytes = lua_isstring(L, 2) ? lua_tolstring(L, 2, &available) : nullptr;
    const lua_Number wanted = lbind_tonumber(L, 3, 0);
    // Never past the script's bytes, whatever length it claims.
    size_t length = 0;
    // With 5 bytes available, a request for 8 gives 5 and one for 2.9 gives 2; zero, negative
    // values and NaN fail the test and leave 0. Comparing before the cast keeps huge numbers from
    // being converted.
    if (wanted > 0)
        length = wanted >= static_cast<lua_Number>(available) ? available : static_cast<size_t>(wanted);
    pushString(L, bytes ? __String::createWithData(reinterpret_cast<const unsigned char*>(bytes), length) : nullptr);
    return 1;
}

int stringCreateWithContentsOfFile(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertable(L, 1, kString, 0, &err) || !lbind_isstring(L, 2, 0, &err) || !lbind_isnoobj(L, 3, &err))
        return argumentError(L, "createWithContentsOfFile", &err);
    // As for arrays, a nil path is accepted and results in a null push without a file being read.
    const char* path = lbind_tostring(L, 2, nullptr);
    pushString(L, path ? __String::createWithContentsOfFile(path) : nullptr);
    return 1;
}

// --- matrix stack ---

int glPushMatrix(lua_State* L)
{
    lbind_Error err;
    // These are plain global functions without a self, so index 1 must already be empty.
    if (!lbind_isnoobj(L, 1, &err))
        return argumentError(L, "kmGLPushMatrix", &err);
    mica::kmGLPushMatrix();
    return 0;
}

int glPopMatrix(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isnoobj(L, 1, &err))
        return argumentError(L, "kmGLPopMatrix", &err);
    mica::kmGLPopMatrix();
    return 0;
}

int glTranslatef(lua_State* L)
{
    lbind_Error err;
    // Without a self the three numbers sit at indices 1 to 3, and index 4 has to be empty.
    if (!lbind_isnumber(L, 1, 0, &err) || !lbind_isnumber(L, 2, 0, &err) || !lbind_isnumber(L, 3, 0, &err) ||
        !lbind_isnoobj(L, 4, &err))
        return argumentError(L, "kmGLTranslatef", &err);
    mica::kmGLTranslatef(numberAt(L, 1), numberAt(L, 2), numberAt(L, 3));
    return 0;
}

int glLoadMatrix(lua_State* L)
{
    lbind_Error err;
    if (!lbind_istable(L, 1, 0, &err) || !lbind_isnoobj(L, 2, &err))
        return argumentError(L, "kmGLLoadMatrix", &err);
    // A table with fewer than 16 elements is allowed: the elements it does not cover keep the
    // values that the Mat4 constructor gave them.
    const size_t count = lua_objlen(L, 1);
    // The matrix has 16 elements: a longer table is refused rather than cut.
    if (count > 16) {
        // No lbind check covers this case, so err is filled in by hand: argument 1 is at fault,
        // the array flag says the problem is in its elements, and type holds the expected kind.
        err.index = 1;
        err.array = 1;
        err.type = "number (at most 16)";
        return argumentError(L, "kmGLLoadMatrix", &err);
    }
    mica::Mat4 matrix;
    for (size_t i = 0; i < count; ++i) {
        // Lua counts from 1 and the matrix from 0, so t[1] goes to m[0] and t[16] to m[15].
        lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
        lua_gettable(L, 1);
        // Testing the exact type refuses numeric strings such as "1", which lua_isnumber would
        // accept.
        if (lua_type(L, -1) != LUA_TNUMBER) {
            lua_pop(L, 1);
            err.index = 1;
            err.array = 1;
            err.type = "number";
            return argumentError(L, "kmGLLoadMatrix", &err);
        }
        matrix.m[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    // Loaded only after the whole table has been converted, so a bad element raises an error
    // without changing the matrix stack.
    mica::kmGLLoadMatrix(&matrix);
    return 0;
}

void registerArray(lua_State* L)
{
    // The entry with null pointers ends the table; the registration loop stops at its null name,
    // so new functions have to go above it.
    static const luaL_Reg functions[] = {
        {"create", arrayCreate},
        {"createWithObject", arrayCreateWithObject},
        {"createWithArray", arrayCreateWithArray},
        {"createWithCapacity", arrayCreateWithCapacity},
        {"createWithContentsOfFile", arrayCreateWithContentsOfFile},
        {"count", arrayCount},
        {"capacity", arrayCapacity},
        {"indexOfObject", arrayIndexOfObject},
        {"objectAtIndex", arrayObjectAtIndex},
        {"lastObject", arrayLastObject},
        {"randomObject", arrayRandomObject},
        {"isEqualToArray", arrayIsEqualToArray},
        {"containsObject", arrayContainsObject},
        {"addObject", arrayAddObject},
        {"addObjectsFromArray", arrayAddObjectsFromArray},
        {"insertObject", arrayInsertObject},
        {"removeLastObject", arrayRemoveLastObject},
        {"removeObject", arrayRemoveObject},
        {"removeObjectAtIndex", arrayRemoveObjectAtIndex},
        {"removeObjectsInArray", arrayRemoveObjectsInArray},
        {"removeAllObjects", arrayRemoveAllObjects},
        {"fastRemoveObject", arrayFastRemoveObject},
        {"fastRemoveObjectAtIndex", arrayFastRemoveObjectAtIndex},
        {"exchangeObject", arrayExchangeObject},
        {"exchangeObjectAtIndex", arrayExchangeObjectAtIndex},
        {"reverseObjects", arrayReverseObjects},
        {"reduceMemoryFootprint", arrayReduceMemoryFootprint},
        {"replaceObjectAtIndex", arrayReplaceObjectAtIndex},
        {nullptr, nullptr},
    };
    lbind_usertype(L, kArray);
    // The base given here is "MCObject", not "mc.Ref", which is why topHoldsRef tests for this
    // class separately.
    lbind_cclass(L, kArray, kArray, "MCObject", nullptr);
    lbind_beginmodule(L, kArray);
    for (const luaL_Reg* f = functions; f->name; ++f)
        mica::luab::addClassMember(L, kArray, f->name, f->func);
    lbind_endmodule(L);
    // Links the native class to its Lua name, so that nativeLuaType can find it and a cast can
    // start from the object's real class.
    g_luaType[typeid(__Array).name()] = kArray;
}

void registerString(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"intValue", stringIntValue},
        {"uintValue", stringUintValue},
        {"floatValue", stringFloatValue},
        {"doubleValue", stringDoubleValue},
        {"boolValue", stringBoolValue},
        {"getCString", stringGetCString},
        {"length", stringLength},
        {"compare", stringCompare},
        {"isEqual", stringIsEqual},
        {"create", stringCreate},
        {"createWithData", stringCreateWithData},
        {"createWithContentsOfFile", stringCreateWithContentsOfFile},
        {nullptr, nullptr},
    };
    lbind_usertype(L, kString);
    // With "mc.Ref" as its base, a string passes the object checks above and can be stored in an
    // array or compared by isEqual.
    lbind_cclass(L, kString, kString, "mc.Ref", nullptr);
    lbind_beginmodule(L, kString);
    for (const luaL_Reg* f = functions; f->name; ++f)
        mica::luab::addClassMember(L, kString, f->name, f->func);
    lbind_endmodule(L);
    // As for arrays, this entry lets the run-time type of a string object lead back to its Lua
    // class.
    g_luaType[typeid(__String).name()] = kString;
}

// --- cast ---

/// Names that begin with "MC" and are not old prefixed class names.
constexpr const char* kExcludedNames[] = {"MCBAnimationManager", "MCString", "MCPoint", "MCRect", "MCSize", "MCArray"};

// Decides whether the cast may simply drop the first two characters: true for "MCSprite", false
// for "MCPoint" and for names that do not begin with "MC".
bool takesPrefixRule(const std::string& name)
{
    if (name.compare(0, 2, "MC") != 0)
        return false;
    // The search is for the excluded name anywhere in the text, not for equality, so a longer name
    // such as "MCPointList" is kept from the rule too.
    for (const char* excluded : kExcludedNames) {
        if (name.find(excluded) != std::string::npos)
            return false;
    }
    return true;
}

/// Pushes the box argument 1 stands for: a box, a table's ".c_instance", or the address of an
/// object that has a live box. False (nothing pushed) for anything else.
bool pushCastSource(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA) {
        void* address = lua_touserdata(L, 1);
        if (!address)
            return false;
        // Only an address the engine handed to scripts names an object; any other number could
        // point anywhere.
        if (!lbind_pushroot(L, address))
            return false;
        // The root lookup alone is not enough: the box must still hold this very address, which
        // fails once its object pointer has been cleared.
        const lbind_Box* box = lbind_tobox(L, -1);
        if (box && box->object == address)
            return true;
        lua_pop(L, 1);
        return false;
    }
    // Other kinds, such as numbers, strings and nil, are turned away before a box is looked for.
    if (lua_type(L, 1) != LUA_TUSERDATA && !lua_istable(L, 1))
        return false;
    if (lua_istable(L, 1))
        lua_getfield(L, 1, ".c_instance");
    else
        lua_pushvalue(L, 1);
    const lbind_Box* box = lbind_tobox(L, -1);
    if (box && box->object)
        return true;
    lua_pop(L, 1);
    return false;
}

/// The object of argument 1 as `type`, or nil: an engine object may be viewed as any class of its
/// run-time class's chain, any other object only as its box's class or one of its bases.
int castTo(lua_State* L, const std::string& type)
{
    // The target must be a registered class, which shows in its metatable being a table. The probe
    // is popped at once so that the stack holds only the arguments again.
    luaL_getmetatable(L, type.c_str());
    const bool registered = lua_istable(L, -1);
    lua_pop(L, 1);
    // pushCastSource stands last because it leaves a box on the stack when it succeeds; if an
    // earlier condition holds it does not run, so there is nothing to pop on this path.
    if (type.empty() || !registered || !pushCastSource(L)) {
        lua_pushnil(L);
        return 1;
    }
    const lbind_Box* box = lbind_tobox(L, -1);
    // Copied out while the box is on the stack, because the box is popped before the result is
    // pushed.
    void* address = box->object;
    bool allowed = false;
    // The box must be on top for this test and for the topIsA calls below. The cast to Ref* is
    // valid only inside this branch.
    if (mica::deprecated::topHoldsRef(L)) {
        const char* native = mica::deprecated::nativeLuaType(static_cast<Ref*>(address));
        // A const twin is allowed where its class is.
        const char* plain = type.compare(0, 6, "const ") == 0 ? type.c_str() + 6 : type.c_str();
        // With a known run-time class the answer comes from its chain of bases, so an object boxed
        // as a base can be cast down to what it really is. Without one, the box's own class
        // decides. For "const mc.Node" the six characters of the prefix are skipped and "mc.Node"
        // is looked up.
        allowed = native ? mica::deprecated::typeIsA(L, native, plain) : mica::deprecated::topIsA(L, type.c_str());
    } else {
        allowed = mica::deprecated::topIsA(L, type.c_str());
    }
    lua_pop(L, 1);
    if (!allowed) {
        lua_pushnil(L);
        return 1;
    }
    // The same native address is pushed under the new class name; no object is created or copied.
    lbind_pushusertype(L, address, type.c_str());
    return 1;
}

} // namespace

// Takes the value at index 1 and the class name at index 2. A name that is neither a string nor a
// number gives nil instead of an error, the same answer as for a cast that is not allowed.
int lbind_bnd_cast_deprecated00(lua_State* L)
{
    const int kind = lua_type(L, 2);
    if (kind != LUA_TSTRING && kind != LUA_TNUMBER) {
        lua_pushnil(L);
        return 1;
    }
    size_t length = 0;
    // lua_tolstring turns a number into a string in place, so it works on a copy and leaves
    // argument 2 untouched.
    lua_pushvalue(L, 2);
    const char* text = lua_tolstring(L, -1, &length);
    // The text belongs to Lua, so it is copied before the value that keeps it alive is popped.
    std::string name(text, length);
    lua_pop(L, 1);
    if (takesPrefixRule(name)) {
        // "MCSprite" becomes "Sprite".
        name.erase(0, 2);
    } else {
        // Names outside the prefix rule go through the g_typeCast table; one without an entry is
        // used as it was given.
        auto it = g_typeCast.find(name);
        if (it != g_typeCast.end())
            name = it->second;
    }
    return castTo(L, name);
}

// Opens lbind, then adds everything between one beginmodule and endmodule pair. The null name
// selects the global table, which is why the classes and matrix functions become globals. It
// returns 0, as no value is left for Lua.
int register_all_mica_deprecated(lua_State* L)
{
    lbind_open(L);
    lbind_beginmodule(L, nullptr);
    registerValueClass(L, "MCPoint", pointNew, lbind_collect_MCPoint);
    registerValueClass(L, "MCRect", rectNew, nullptr);
    registerValueClass(L, "MCSize", sizeNew, nullptr);
    registerArray(L);
    registerString(L);
    register_deprecated_labels(L);
    lbind_function(L, "kmGLPushMatrix", glPushMatrix);
    lbind_function(L, "kmGLTranslatef", glTranslatef);
    lbind_function(L, "kmGLPopMatrix", glPopMatrix);
    lbind_function(L, "kmGLLoadMatrix", glLoadMatrix);
    lbind_endmodule(L);
    return 0;
}

// Puts the cast above into the global "lbind" table under "cast", replacing an entry of that name.
// That table must already exist: without it the call changes nothing and reports no error.
int register_all_mica_manual_deprecated(lua_State* L)
{
    if (!L)
        return 0;
    const int top = lua_gettop(L);
    mica::rawGetGlobal(L, "_G");
    if (lua_istable(L, -1)) {
        // The raw lookup bypasses metamethods on the global table, so a hook for undefined globals
        // is not triggered when "lbind" is absent.
        lua_pushliteral(L, "lbind");
        lua_rawget(L, -2);
        if (lua_istable(L, -1))
            lbind_function(L, "cast", lbind_bnd_cast_deprecated00);
    }
    // Drops the tables pushed above, whichever of the tests succeeded.
    lua_settop(L, top);
    return 0;
}
