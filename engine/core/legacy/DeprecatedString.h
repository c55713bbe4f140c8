#pragma once

#include <string>

#include "core/base/Clonable.h"
#include "core/base/Ref.h"

namespace mica {

class DataVisitor;

/**
 * @brief The older string object (bytes, normally UTF-8), kept for older interfaces; new code
 * uses std::string and `Value`.
 */
class __String : public Ref, public Clonable {
public:
    /// A new autoreleased string object.
    static __String* create(const std::string& text);
    /// The bytes up to the first zero byte; null for null bytes or when memory runs out.
    static __String* createWithData(const unsigned char* bytes, unsigned long length);
    static __String* createWithContentsOfFile(const std::string& path);

    __String() = default;
    explicit __String(const std::string& text) : m_string(text) {}
    ~__String() override;

    const char* getCString() const { return m_string.c_str(); }
    unsigned int length() const { return static_cast<unsigned int>(m_string.length()); }
    /// strcmp of the text against text.
    int compare(const char* text) const;

    int intValue() const;
    unsigned int uintValue() const;
    float floatValue() const;
    double doubleValue() const;
    /// False for empty text, "0" and "false" (case-sensitive); true otherwise.
    bool boolValue() const;

    /// True for another __String holding the same bytes.
    virtual bool isEqual(const Ref* other);
    virtual void acceptVisitor(DataVisitor& visitor);
    /// A new autoreleased copy.
    __String* clone() const override;

    std::string m_string;
};

/// Boxed int of the older containers.
class __Integer : public Ref, public Clonable {
public:
    static __Integer* create(int value);
    explicit __Integer(int value) : m_value(value) {}
    int getValue() const { return m_value; }
    virtual void acceptVisitor(DataVisitor& visitor);
    __Integer* clone() const override;

private:
    int m_value{0};
};

/// Boxed double of the older containers.
class __Double : public Ref, public Clonable {
public:
    static __Double* create(double value);
    explicit __Double(double value) : m_value(value) {}
    double getValue() const { return m_value; }
    virtual void acceptVisitor(DataVisitor& visitor);
    __Double* clone() const override;

private:
    double m_value{0.0};
};

/// Boxed bool of the older containers.
class __Bool : public Ref, public Clonable {
public:
    static __Bool* create(bool value);
    explicit __Bool(bool value) : m_value(value) {}
    bool getValue() const { return m_value; }
    virtual void acceptVisitor(DataVisitor& visitor);
    __Bool* clone() const override;

private:
    bool m_value{false};
};

} // namespace mica
