// The older label classes for older scripts, "mc.LabelTTF" and "mc.LabelBMFont", in the style of
// the generated bindings: overloads chosen by argument count, a wrong count raised as an error, an
// argument that does not convert ignored.
#include <string>
#include <typeinfo>

#include "core/base/Types.h"
#include "core/math/SafeFloat.h"
#include "scene/Sprite.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/deprecated/lua_mica_deprecated.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "text/LabelBMFont.h"
#include "text/LabelTTF.h"

namespace {

using mica::LabelBMFont;
using mica::LabelTTF;

// Each form takes the method key, the given count and the expected count, in that order. The three
// differ only in how the text ends, which a script that reads the error message can see.
constexpr const char* kMethodForm = "%s has wrong number of arguments: %d, was expecting %d \n";
constexpr const char* kCreateForm = "%s has wrong number of arguments: %d, was expecting %d";
constexpr const char* kDefinitionForm = "%s has wrong number of arguments: %d, was expecting %d\n ";

// Slot 1 holds the value before the colon, the label or the class table, so it is not counted:
// label:setString("a") has a top of 2 and gives 1. A dot call with an empty stack gives -1, so
// mc.LabelTTF.create() is refused rather than taken as the empty form.
int argCount(lua_State* L) { return lua_gettop(L) - 1; }

// The int result lets callers write "return wrongCount(...)". A method that takes several counts
// still names one here: enableShadow takes 3 or 4, and a call with 2 reports 2 and expects 3.
int wrongCount(lua_State* L, const char* form, const char* key, int expected)
{
    // The count it expects: an argument failed, not their number.
    if (argCount(L) == expected)
        return mica::luab::invalidArguments(L, key);
    // luaL_error does not return; it unwinds to the nearest protected call.
    return luaL_error(L, form, key, argCount(L), expected);
}

/// Self as a live label of the native class T (the object is checked, not the box's type).
template <class T>
T* selfAs(lua_State* L, const char* key)
{
    // refAt gives null for a dead object or a value that holds no engine object, and dynamic_cast
    // gives null for an object of another class, so one test covers all these cases.
    T* self = dynamic_cast<T*>(mica::deprecated::refAt(L, 1));
    // Callers use the result without a null check, so they depend on invalidSelf raising an error
    // instead of returning.
    if (!self)
        mica::luab::invalidSelf(L, key);
    return self;
}

// The type is the full registered name, such as "mc.LabelTTF", under which the script receives the
// object. The "new" and "create" functions of both classes hand their labels over through here.
void pushLabel(lua_State* L, mica::Ref* label, const char* type) { mica::detail::pushRefObject(L, label, type); }

bool toFloat(lua_State* L, int index, float* out)
{
    // The value is read as a double first, and out is written only on success, so a caller's
    // default survives a failed conversion.
    double value = 0;
    if (!luaval_to_number(L, index, &value))
        return false;
    *out = static_cast<float>(value);
    return true;
}

/// A blend function from the table "getBlendFunc" gives ({src = ..., dst = ...}).
bool toBlendFunc(lua_State* L, int index, mica::BlendFunc* out)
{
    if (!lua_istable(L, index))
        return false;
    // The index must be an absolute slot, like the 2 that setter passes. This call pushes a value,
    // which would shift what a negative index means before "dst" is read.
    lua_getfield(L, index, "src");
    lua_getfield(L, index, "dst");
    // "src" was pushed first and sits at -2, with "dst" above it at -1. lua_isnumber also accepts
    // a string that reads as a number. Both fields must pass before out is touched.
    const bool ok = lua_isnumber(L, -2) && lua_isnumber(L, -1);
    if (ok) {
        // As the other blend setters read them: saturated to int, then the factor's bits.
        out->src = static_cast<uint32_t>(mica::saturatedInt(lua_tonumber(L, -2)));
        out->dst = static_cast<uint32_t>(mica::saturatedInt(lua_tonumber(L, -1)));
    }
    // Both fields are popped on success and failure alike, which leaves the stack as the caller
    // had it.
    lua_pop(L, 2);
    return ok;
}

// Shapes shared by both classes: a getter or a one-argument setter.

template <class T, class Get>
int getter(lua_State* L, const char* key, Get get)
{
    // Self is checked before the count, so a call on the wrong kind of object reports that first.
    // The get function must push exactly one value, because the fixed return of 1 hands the top of
    // the stack to the script.
    T* self = selfAs<T>(L, key);
    if (argCount(L) != 0)
        return wrongCount(L, kMethodForm, key, 0);
    get(self);
    return 1;
}

// Callers name T and Value, and the compiler deduces the other two. When convert returns false,
// set is skipped, the label keeps its state and the call ends without a result.
template <class T, class Value, class Convert, class Set>
int setter(lua_State* L, const char* key, Convert convert, Set set)
{
    T* self = selfAs<T>(L, key);
    if (argCount(L) != 1)
        return wrongCount(L, kMethodForm, key, 1);
    // The value is made after the count check, so the error raised by wrongCount cannot jump over
    // the destructor of a string or font definition. The braces start plain types at zero or
    // false.
    Value value{};
    if (convert(L, 2, &value))
        set(self, value);
    return 0;
}

// These three pin the converters to the three-argument call that setter makes; luaval_to_int32,
// for one, can also be called with a key.
bool toString(lua_State* L, int index, std::string* out) { return luaval_to_std_string(L, index, out); }
bool toBool(lua_State* L, int index, bool* out) { return luaval_to_boolean(L, index, out); }
bool toInt(lua_State* L, int index, int* out) { return luaval_to_int32(L, index, out); }

// A size, point or colour table with none of its fields is an error naming the form; anything
// else that does not convert stays the binding's quiet failure.
bool toSize(lua_State* L, int index, mica::Size* out, const char* key)
{
    if (luaval_to_size(L, index, out))
        return true;
    // The argument number is counted as the script sees it, without self: slot 2 is argument 1,
    // hence index - 1.
    mica::luab::refusedRecord(L, key, index - 1, "table {width, height}");
    return false;
}

// Takes the method key as a fourth parameter, so it cannot be handed to setter directly; a caller
// using setter would wrap it in a lambda, as setDimensions does with toSize.
bool toPoint(lua_State* L, int index, mica::Vec2* out, const char* key)
{
    if (luaval_to_vec2(L, index, out))
        return true;
    mica::luab::refusedRecord(L, key, index - 1, "table {x, y}");
    return false;
}

bool toColor(lua_State* L, int index, mica::Color3B* out, const char* key)
{
    if (luaval_to_color3b(L, index, out))
        return true;
    mica::luab::refusedRecord(L, key, index - 1, "table {r, g, b}");
    return false;
}

// --- LabelTTF ---

constexpr const char* kTTF = "mc.LabelTTF";

int ttfNew(lua_State* L)
{
    // The class table is in slot 1 here, so there is no self to check, only the count.
    if (argCount(L) != 0)
        return wrongCount(L, kMethodForm, "mc.LabelTTF:new", 0);
    pushLabel(L, LabelTTF::create(), kTTF);
    return 1;
}

int ttfEnableShadow(lua_State* L)
{
    const char* key = "mc.LabelTTF:enableShadow";
    LabelTTF* self = selfAs<LabelTTF>(L, key);
    const int argc = argCount(L);
    if (argc != 3 && argc != 4)
        return wrongCount(L, kMethodForm, key, 3);
    // These are the slots in order: offset in 2, opacity in 3, blur in 4 and the optional update
    // flag in 5. Conversion stops at the first failure, so the label is changed only when
    // everything given has converted.
    mica::Size offset;
    float opacity = 0;
    float blur = 0;
    bool update = true;
    if (!toSize(L, 2, &offset, key) || !toFloat(L, 3, &opacity) || !toFloat(L, 4, &blur) ||
        (argc == 4 && !toBool(L, 5, &update)))
        return 0;
    self->enableShadow(offset, opacity, blur, update);
    return 0;
}

// The member function is a template argument, so both disable methods share this body. The small
// wrappers below add the key and give the plain lua_CFunction shape the registration table needs.
template <void (LabelTTF::*Method)(bool)>
int ttfDisable(lua_State* L, const char* key)
{
    LabelTTF* self = selfAs<LabelTTF>(L, key);
    const int argc = argCount(L);
    if (argc > 1)
        return wrongCount(L, kMethodForm, key, 0);
    // No argument means true, but an argument that is given and does not convert cancels the call
    // instead of falling back to true.
    bool update = true;
    if (argc == 1 && !toBool(L, 2, &update))
        return 0;
    (self->*Method)(update);
    return 0;
}

int ttfDisableShadow(lua_State* L) { return ttfDisable<&LabelTTF::disableShadow>(L, "mc.LabelTTF:disableShadow"); }
int ttfDisableStroke(lua_State* L) { return ttfDisable<&LabelTTF::disableStroke>(L, "mc.LabelTTF:disableStroke"); }

int ttfSetDimensions(lua_State* L)
{
    // The lambda supplies the key that toSize needs for its error, since setter passes a converter
    // only the state, the slot and the output.
    return setter<LabelTTF, mica::Size>(
        L, "mc.LabelTTF:setDimensions", [](lua_State* s, int i, mica::Size* v) { return toSize(s, i, v, "mc.LabelTTF:setDimensions"); },
        [](LabelTTF* l, const mica::Size& v) { l->setDimensions(v); });
}

int ttfGetFontSize(lua_State* L)
{
    // The lambda captures L because getter passes it the label alone.
    return getter<LabelTTF>(L, "mc.LabelTTF:getFontSize", [L](LabelTTF* l) { lua_pushnumber(L, l->getFontSize()); });
}

int ttfGetString(lua_State* L)
{
    return getter<LabelTTF>(L, "mc.LabelTTF:getString", [L](LabelTTF* l) {
        const std::string& text = l->getString();
        // The length is passed explicitly, so text containing zero bytes reaches Lua whole. Lua
        // makes its own copy, which later changes to the label do not touch.
        lua_pushlstring(L, text.data(), text.size());
    });
}

int ttfSetFlippedY(lua_State* L)
{
    return setter<LabelTTF, bool>(L, "mc.LabelTTF:setFlippedY", toBool, [](LabelTTF* l, bool v) { l->setFlippedY(v); });
}

int ttfSetFlippedX(lua_State* L)
{
    return setter<LabelTTF, bool>(L, "mc.LabelTTF:setFlippedX", toBool, [](LabelTTF* l, bool v) { l->setFlippedX(v); });
}

int ttfSetTextDefinition(lua_State* L)
{
    return setter<LabelTTF, mica::FontDefinition>(
        L, "mc.LabelTTF:setTextDefinition",
        [](lua_State* s, int i, mica::FontDefinition* v) { return luaval_to_fontdefinition(s, i, v); },
        [](LabelTTF* l, const mica::FontDefinition& v) { l->setTextDefinition(v); });
}

int ttfSetFontName(lua_State* L)
{
    return setter<LabelTTF, std::string>(L, "mc.LabelTTF:setFontName", toString,
                                         [](LabelTTF* l, const std::string& v) { l->setFontName(v); });
}

int ttfGetHorizontalAlignment(lua_State* L)
{
    // The enum leaves as its integer value, the same number setHorizontalAlignment takes, so a
    // script can copy the setting from one label to another.
    return getter<LabelTTF>(L, "mc.LabelTTF:getHorizontalAlignment",
                            [L](LabelTTF* l) { lua_pushnumber(L, static_cast<int>(l->getHorizontalAlignment())); });
}

int ttfGetVerticalAlignment(lua_State* L)
{
    return getter<LabelTTF>(L, "mc.LabelTTF:getVerticalAlignment",
                            [L](LabelTTF* l) { lua_pushnumber(L, static_cast<int>(l->getVerticalAlignment())); });
}

int ttfSetHorizontalAlignment(lua_State* L)
{
    return setter<LabelTTF, int>(L, "mc.LabelTTF:setHorizontalAlignment", toInt, [](LabelTTF* l, int v) {
        l->setHorizontalAlignment(static_cast<mica::TextHAlignment>(v));
    });
}

int ttfSetVerticalAlignment(lua_State* L)
{
    return setter<LabelTTF, int>(L, "mc.LabelTTF:setVerticalAlignment", toInt, [](LabelTTF* l, int v) {
        l->setVerticalAlignment(static_cast<mica::TextVAlignment>(v));
    });
}

int ttfInitWithStringAndTextDefinition(lua_State* L)
{
    const char* key = "mc.LabelTTF:initWithStringAndTextDefinition";
    LabelTTF* self = selfAs<LabelTTF>(L, key);
    if (argCount(L) != 2)
        return wrongCount(L, kMethodForm, key, 2);
    std::string text;
    mica::FontDefinition definition;
    // The script can tell two failures apart: an argument that does not convert gives no result at
    // all, while an initialisation that ran and failed gives false.
    if (!toString(L, 2, &text) || !luaval_to_fontdefinition(L, 3, &definition))
        return 0;
    lua_pushboolean(L, self->initWithStringAndTextDefinition(text, definition));
    return 1;
}

int ttfSetString(lua_State* L)
{
    return setter<LabelTTF, std::string>(L, "mc.LabelTTF:setString", toString,
                                         [](LabelTTF* l, const std::string& v) { l->setString(v); });
}

/// The text form of "initWithString" and "create", starting at argument `first`: text, font name,
/// size, then optionally dimensions and the two alignments. False when an argument does not convert.
struct TTFText {
    std::string text;
    std::string fontName;
    float fontSize{0};
    mica::Size dimensions;
    // Stays in force with fewer than five arguments. "create" replaces this 0 with CENTER before
    // reading, while "initWithString" keeps it.
    int hAlignment{0};
    // Stays in force with fewer than six arguments, for "create" as well as "initWithString".
    int vAlignment{0};
};

// The count leaves out self and must be at least 3, because the first three values are read
// regardless. With first 2 and count 5, the text is in slot 2, font name in 3, size in 4,
// dimensions in 5 and horizontal alignment in 6; the vertical alignment keeps its default.
bool readTTFText(lua_State* L, int first, int count, TTFText* out, const char* key)
{
    if (!toString(L, first, &out->text) || !toString(L, first + 1, &out->fontName) ||
        !toFloat(L, first + 2, &out->fontSize))
        return false;
    // Optional arguments are positional, so a script that wants only an alignment must still pass
    // the dimensions before it.
    if (count >= 4 && !toSize(L, first + 3, &out->dimensions, key))
        return false;
    if (count >= 5 && !toInt(L, first + 4, &out->hAlignment))
        return false;
    if (count >= 6 && !toInt(L, first + 5, &out->vAlignment))
        return false;
    return true;
}

int ttfInitWithString(lua_State* L)
{
    const char* key = "mc.LabelTTF:initWithString";
    LabelTTF* self = selfAs<LabelTTF>(L, key);
    const int argc = argCount(L);
    // Any count from 3 to 6 is accepted, and the range test guarantees readTTFText the three
    // values it reads unconditionally.
    if (argc < 3 || argc > 6)
        return wrongCount(L, kMethodForm, key, 3);
    TTFText t;
    if (!readTTFText(L, 2, argc, &t, key))
        return 0;
    lua_pushboolean(L, self->initWithString(t.text, t.fontName, t.fontSize, t.dimensions,
                                            static_cast<mica::TextHAlignment>(t.hAlignment),
                                            static_cast<mica::TextVAlignment>(t.vAlignment)));
    return 1;
}

int ttfSetFontFillColor(lua_State* L)
{
    const char* key = "mc.LabelTTF:setFontFillColor";
    LabelTTF* self = selfAs<LabelTTF>(L, key);
    const int argc = argCount(L);
    if (argc != 1 && argc != 2)
        return wrongCount(L, kMethodForm, key, 1);
    mica::Color3B color;
    bool update = true;
    // The flag in slot 3 is read only when two arguments were given; otherwise update stays true.
    if (!toColor(L, 2, &color, key) || (argc == 2 && !toBool(L, 3, &update)))
        return 0;
    self->setFontFillColor(color, update);
    return 0;
}

int ttfGetBlendFunc(lua_State* L)
{
    return getter<LabelTTF>(L, "mc.LabelTTF:getBlendFunc", [L](LabelTTF* l) { blendfunc_to_luaval(L, l->getBlendFunc()); });
}

int ttfSetBlendFunc(lua_State* L)
{
    // A table in which "src" or "dst" is absent or not a number makes toBlendFunc return false, so
    // the label keeps its current blend function and no error is raised.
    return setter<LabelTTF, mica::BlendFunc>(L, "mc.LabelTTF:setBlendFunc", toBlendFunc,
                                             [](LabelTTF* l, const mica::BlendFunc& v) { l->setBlendFunc(v); });
}

int ttfEnableStroke(lua_State* L)
{
    const char* key = "mc.LabelTTF:enableStroke";
    LabelTTF* self = selfAs<LabelTTF>(L, key);
    const int argc = argCount(L);
    if (argc != 2 && argc != 3)
        return wrongCount(L, kMethodForm, key, 2);
    mica::Color3B color;
    float size = 0;
    bool update = true;
    // Colour, size and the optional flag come from slots 2, 3 and 4. A colour that fails stops the
    // chain before the size is looked at.
    if (!toColor(L, 2, &color, key) || !toFloat(L, 3, &size) || (argc == 3 && !toBool(L, 4, &update)))
        return 0;
    self->enableStroke(color, size, update);
    return 0;
}

int ttfGetDimensions(lua_State* L)
{
    return getter<LabelTTF>(L, "mc.LabelTTF:getDimensions", [L](LabelTTF* l) { size_to_luaval(L, l->getDimensions()); });
}

int ttfSetFontSize(lua_State* L)
{
    return setter<LabelTTF, float>(L, "mc.LabelTTF:setFontSize", toFloat, [](LabelTTF* l, float v) { l->setFontSize(v); });
}

int ttfGetTextDefinition(lua_State* L)
{
    return getter<LabelTTF>(L, "mc.LabelTTF:getTextDefinition",
                            [L](LabelTTF* l) { fontdefinition_to_luaval(L, l->getTextDefinition()); });
}

int ttfGetFontName(lua_State* L)
{
    return getter<LabelTTF>(L, "mc.LabelTTF:getFontName", [L](LabelTTF* l) {
        const std::string& name = l->getFontName();
        lua_pushlstring(L, name.data(), name.size());
    });
}

int ttfCreate(lua_State* L)
{
    const char* key = "mc.LabelTTF:create";
    const int argc = argCount(L);
    // The empty form is taken first, since a count of 0 would fail the range test below.
    if (argc == 0) {
        pushLabel(L, LabelTTF::create(), kTTF);
        return 1;
    }
    TTFText t;
    // Set before reading, so a fifth argument overwrites it and shorter calls are centred.
    t.hAlignment = static_cast<int>(mica::TextHAlignment::CENTER);
    // Unlike "initWithString", a failed conversion also goes to wrongCount. With three arguments
    // and a bad font size, the count equals the expected 3, so the failure is reported as invalid
    // arguments.
    if (argc < 3 || argc > 6 || !readTTFText(L, 2, argc, &t, key))
        return wrongCount(L, kCreateForm, key, 3);
    pushLabel(L,
              LabelTTF::create(t.text, t.fontName, t.fontSize, t.dimensions,
                               static_cast<mica::TextHAlignment>(t.hAlignment),
                               static_cast<mica::TextVAlignment>(t.vAlignment)),
              kTTF);
    return 1;
}

int ttfCreateWithFontDefinition(lua_State* L)
{
    const char* key = "mc.LabelTTF:createWithFontDefinition";
    if (argCount(L) != 2)
        return wrongCount(L, kDefinitionForm, key, 2);
    std::string text;
    mica::FontDefinition definition;
    // A failed conversion returns nothing here, whereas "create" passes it to wrongCount.
    if (!toString(L, 2, &text) || !luaval_to_fontdefinition(L, 3, &definition))
        return 0;
    pushLabel(L, LabelTTF::createWithFontDefinition(text, definition), kTTF);
    return 1;
}

// --- LabelBMFont ---

constexpr const char* kBMFont = "mc.LabelBMFont";

int bmNew(lua_State* L)
{
    if (argCount(L) != 0)
        return wrongCount(L, kMethodForm, "mc.LabelBMFont:new", 0);
    pushLabel(L, LabelBMFont::create(), kBMFont);
    return 1;
}

int bmSetLineBreakWithoutSpace(lua_State* L)
{
    return setter<LabelBMFont, bool>(L, "mc.LabelBMFont:setLineBreakWithoutSpace", toBool,
                                     [](LabelBMFont* l, bool v) { l->setLineBreakWithoutSpace(v); });
}

int bmGetBlendFunc(lua_State* L)
{
    return getter<LabelBMFont>(L, "mc.LabelBMFont:getBlendFunc",
                               [L](LabelBMFont* l) { blendfunc_to_luaval(L, l->getBlendFunc()); });
}

int bmIsOpacityModifyRGB(lua_State* L)
{
    return getter<LabelBMFont>(L, "mc.LabelBMFont:isOpacityModifyRGB",
                               [L](LabelBMFont* l) { lua_pushboolean(L, l->isOpacityModifyRGB()); });
}

int bmGetLetter(lua_State* L)
{
    const char* key = "mc.LabelBMFont:getLetter";
    LabelBMFont* self = selfAs<LabelBMFont>(L, key);
    if (argCount(L) != 1)
        return wrongCount(L, kMethodForm, key, 1);
    int index = 0;
    if (!toInt(L, 2, &index))
        return 0;
    // The index goes to getLetter as the script gave it, with no shift from Lua's usual counting
    // from one.
    object_to_luaval<mica::Sprite>(L, "mc.Sprite", self->getLetter(index));
    return 1;
}

int bmGetString(lua_State* L)
{
    return getter<LabelBMFont>(L, "mc.LabelBMFont:getString", [L](LabelBMFont* l) {
        const std::string& text = l->getString();
        lua_pushlstring(L, text.data(), text.size());
    });
}

int bmSetBlendFunc(lua_State* L)
{
    return setter<LabelBMFont, mica::BlendFunc>(L, "mc.LabelBMFont:setBlendFunc", toBlendFunc,
                                                [](LabelBMFont* l, const mica::BlendFunc& v) { l->setBlendFunc(v); });
}

int bmSetString(lua_State* L)
{
    return setter<LabelBMFont, std::string>(L, "mc.LabelBMFont:setString", toString,
                                            [](LabelBMFont* l, const std::string& v) { l->setString(v); });
}

/// The text form: text, font file, then optionally width, alignment and image offset.
struct BMText {
    std::string text;
    std::string fntFile;
    float width{0};
    int alignment{0};
    mica::Vec2 imageOffset;
};

// Works like readTTFText, but needs only two values. With first 2 and count 4, the text is in slot
// 2, font file in 3, width in 4 and alignment in 5, and imageOffset keeps its default.
bool readBMText(lua_State* L, int first, int count, BMText* out, const char* key)
{
    if (!toString(L, first, &out->text) || !toString(L, first + 1, &out->fntFile))
        return false;
    if (count >= 3 && !toFloat(L, first + 2, &out->width))
        return false;
    if (count >= 4 && !toInt(L, first + 3, &out->alignment))
        return false;
    if (count >= 5 && !toPoint(L, first + 4, &out->imageOffset, key))
        return false;
    return true;
}

int bmInitWithString(lua_State* L)
{
    const char* key = "mc.LabelBMFont:initWithString";
    LabelBMFont* self = selfAs<LabelBMFont>(L, key);
    const int argc = argCount(L);
    // The shortest form is text and font file, two arguments; the image offset makes it five.
    if (argc < 2 || argc > 5)
        return wrongCount(L, kMethodForm, key, 2);
    BMText t;
    if (!readBMText(L, 2, argc, &t, key))
        return 0;
    lua_pushboolean(L, self->initWithString(t.text, t.fntFile, t.width, static_cast<mica::TextHAlignment>(t.alignment),
                                            t.imageOffset));
    return 1;
}

int bmSetOpacityModifyRGB(lua_State* L)
{
    return setter<LabelBMFont, bool>(L, "mc.LabelBMFont:setOpacityModifyRGB", toBool,
                                     [](LabelBMFont* l, bool v) { l->setOpacityModifyRGB(v); });
}

int bmGetFntFile(lua_State* L)
{
    return getter<LabelBMFont>(L, "mc.LabelBMFont:getFntFile", [L](LabelBMFont* l) {
        const std::string& file = l->getFntFile();
        lua_pushlstring(L, file.data(), file.size());
    });
}

int bmSetFntFile(lua_State* L)
{
    const char* key = "mc.LabelBMFont:setFntFile";
    LabelBMFont* self = selfAs<LabelBMFont>(L, key);
    const int argc = argCount(L);
    if (argc != 1 && argc != 2)
        return wrongCount(L, kMethodForm, key, 1);
    std::string file;
    mica::Vec2 offset;
    // With the file alone, the default-constructed offset is still passed on to setFntFile.
    if (!toString(L, 2, &file) || (argc == 2 && !toPoint(L, 3, &offset, key)))
        return 0;
    self->setFntFile(file, offset);
    return 0;
}

int bmSetAlignment(lua_State* L)
{
    return setter<LabelBMFont, int>(L, "mc.LabelBMFont:setAlignment", toInt, [](LabelBMFont* l, int v) {
        l->setAlignment(static_cast<mica::TextHAlignment>(v));
    });
}

int bmSetWidth(lua_State* L)
{
    return setter<LabelBMFont, float>(L, "mc.LabelBMFont:setWidth", toFloat,
                                      [](LabelBMFont* l, float v) { l->setWidth(v); });
}

int bmCreate(lua_State* L)
{
    const char* key = "mc.LabelBMFont:create";
    const int argc = argCount(L);
    if (argc == 0) {
        pushLabel(L, LabelBMFont::create(), kBMFont);
        return 1;
    }
    BMText t;
    // The range is tested first, so readBMText never runs with fewer than two arguments.
    if (argc < 2 || argc > 5 || !readBMText(L, 2, argc, &t, key))
        return wrongCount(L, kCreateForm, key, 2);
    pushLabel(L,
              LabelBMFont::create(t.text, t.fntFile, t.width, static_cast<mica::TextHAlignment>(t.alignment),
                                  t.imageOffset),
              kBMFont);
    return 1;
}

// Must be called while the "mc" module is open. The name is the short key inside that module,
// "LabelTTF", and the type is the full one, "mc.LabelTTF". The functions array must end with a
// null name, which stops the loop.
void registerLabelClass(lua_State* L, const char* name, const char* type, const luaL_Reg* functions)
{
    lbind_usertype(L, type);
    // "mc.Node" is named as the base type, and no collector function is given.
    lbind_cclass(L, name, type, "mc.Node", nullptr);
    lbind_beginmodule(L, name);
    for (const luaL_Reg* f = functions; f->name; ++f)
        mica::luab::addClassMember(L, type, f->name, f->func);
    // Closes the class opened above, so the next class is registered beside this one in "mc", not
    // inside it.
    lbind_endmodule(L);
    // Records the short name against the full type name.
    g_typeCast[name] = type;
}

} // namespace

int register_deprecated_labels(lua_State* L)
{
    // Each entry pairs the name scripts call with its function; a method missing from this table
    // is not added to the class.
    static const luaL_Reg bmFunctions[] = {
        {"new", bmNew},
        {"setLineBreakWithoutSpace", bmSetLineBreakWithoutSpace},
        {"getBlendFunc", bmGetBlendFunc},
        {"isOpacityModifyRGB", bmIsOpacityModifyRGB},
        {"getLetter", bmGetLetter},
        {"getString", bmGetString},
        {"setBlendFunc", bmSetBlendFunc},
        {"setString", bmSetString},
        {"initWithString", bmInitWithString},
        {"setOpacityModifyRGB", bmSetOpacityModifyRGB},
        {"getFntFile", bmGetFntFile},
        {"setFntFile", bmSetFntFile},
        {"setAlignment", bmSetAlignment},
        {"setWidth", bmSetWidth},
        {"create", bmCreate},
        {nullptr, nullptr},
    };
    static const luaL_Reg ttfFunctions[] = {
        {"new", ttfNew},
        {"enableShadow", ttfEnableShadow},
        {"setDimensions", ttfSetDimensions},
        {"getFontSize", ttfGetFontSize},
        {"getString", ttfGetString},
        {"setFlippedY", ttfSetFlippedY},
        {"setFlippedX", ttfSetFlippedX},
        {"setTextDefinition", ttfSetTextDefinition},
        {"setFontName", ttfSetFontName},
        {"getHorizontalAlignment", ttfGetHorizontalAlignment},
        {"getVerticalAlignment", ttfGetVerticalAlignment},
        {"setHorizontalAlignment", ttfSetHorizontalAlignment},
        {"setVerticalAlignment", ttfSetVerticalAlignment},
        {"initWithStringAndTextDefinition", ttfInitWithStringAndTextDefinition},
        {"setString", ttfSetString},
        {"initWithString", ttfInitWithString},
        {"setFontFillColor", ttfSetFontFillColor},
        {"getBlendFunc", ttfGetBlendFunc},
        {"setBlendFunc", ttfSetBlendFunc},
        {"enableStroke", ttfEnableStroke},
        {"getDimensions", ttfGetDimensions},
        {"setFontSize", ttfSetFontSize},
        {"getTextDefinition", ttfGetTextDefinition},
        {"getFontName", ttfGetFontName},
        {"disableShadow", ttfDisableShadow},
        {"disableStroke", ttfDisableStroke},
        {"create", ttfCreate},
        {"createWithFontDefinition", ttfCreateWithFontDefinition},
        {nullptr, nullptr},
    };
    // The begin and end calls for "mc" must stay paired around both classes.
    lbind_module(L, "mc", 0);
    lbind_beginmodule(L, "mc");
    registerLabelClass(L, "LabelBMFont", kBMFont, bmFunctions);
    // Ties the C++ run-time class name to the Lua type. typeid names the exact class, so a
    // subclass would need its own entry.
    g_luaType[typeid(LabelBMFont).name()] = kBMFont;
    registerLabelClass(L, "LabelTTF", kTTF, ttfFunctions);
    g_luaType[typeid(LabelTTF).name()] = kTTF;
    lbind_endmodule(L);
    return 0;
}
