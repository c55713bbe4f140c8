/*
 * Implements the boxed string, int, double and bool objects of the older containers. Each create
 * uses the non-throwing new and returns an autoreleased object, or null when that allocation
 * fails; clone goes through create, so copies follow the same ownership. Number conversions parse
 * the text on each call, with no cached result. Each acceptVisitor passes this, which selects the
 * matching DataVisitor overload defined at the end.
 */
#include "core/legacy/DeprecatedString.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/base/Utils.h"
#include "core/files/FileUtils.h"
#include "core/legacy/DataVisitor.h"

namespace mica {

__String* __String::create(const std::string& text)
{
    auto* ret = new (std::nothrow) __String(text);
    if (ret)
        ret->autorelease();
    return ret;
}

__String* __String::createWithData(const unsigned char* bytes, unsigned long length)
{
    if (!bytes)
        return nullptr;
    char* buffer = static_cast<char*>(std::malloc(length + 1));
    if (!buffer)
        return nullptr;
    if (length > 0)
        std::memcpy(buffer, bytes, length);
    // The terminator bounds the std::string built next, which stops at the first zero byte: the
    // five bytes a, b, 0, c, d give "ab", and length 0 gives empty text.
    buffer[length] = '\0';
    __String* ret = create(std::string(buffer));
    std::free(buffer);
    return ret;
}

__String* __String::createWithContentsOfFile(const std::string& path)
{
    return create(FileUtils::getInstance()->getStringFromFile(path));
}

__String::~__String() { m_string.clear(); }

// Null text compares as empty. strcmp stops at a zero byte, whereas isEqual compares the whole
// strings.
int __String::compare(const char* text) const { return std::strcmp(m_string.c_str(), text ? text : ""); }

// atoi reads a leading number and ignores what follows: "12px" gives 12, "abc" gives 0.
int __String::intValue() const { return m_string.empty() ? 0 : std::atoi(m_string.c_str()); }

// Converts through int, so "-1" wraps to the largest unsigned value.
unsigned int __String::uintValue() const { return static_cast<unsigned int>(intValue()); }

float __String::floatValue() const { return static_cast<float>(doubleValue()); }

double __String::doubleValue() const { return m_string.empty() ? 0.0 : utils::atof(m_string.c_str()); }

bool __String::boolValue() const { return !(m_string.empty() || m_string == "0" || m_string == "false"); }

bool __String::isEqual(const Ref* other)
{
    // The cast yields null both for a null other and for another type, so either compares unequal.
    const auto* text = dynamic_cast<const __String*>(other);
    return text && text->m_string == m_string;
}

void __String::acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }

__String* __String::clone() const { return create(m_string); }

__Integer* __Integer::create(int value)
{
    auto* ret = new (std::nothrow) __Integer(value);
    if (ret)
        ret->autorelease();
    return ret;
}

void __Integer::acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }

__Integer* __Integer::clone() const { return create(m_value); }

__Double* __Double::create(double value)
{
    auto* ret = new (std::nothrow) __Double(value);
    if (ret)
        ret->autorelease();
    return ret;
}

void __Double::acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }

__Double* __Double::clone() const { return create(m_value); }

__Bool* __Bool::create(bool value)
{
    auto* ret = new (std::nothrow) __Bool(value);
    if (ret)
        ret->autorelease();
    return ret;
}

void __Bool::acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }

__Bool* __Bool::clone() const { return create(m_value); }

void DataVisitor::visit(const __String* value) { visitObject(value); }
void DataVisitor::visit(const __Integer* value) { visitObject(value); }
void DataVisitor::visit(const __Double* value) { visitObject(value); }
void DataVisitor::visit(const __Bool* value) { visitObject(value); }

} // namespace mica
