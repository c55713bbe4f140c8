#pragma once

namespace mica {

class Ref;
class __String;
class __Integer;
class __Double;
class __Bool;
class __Array;
class __Dictionary;

/**
 * @brief Double-dispatch hook of the deprecated containers: each object's `acceptVisitor` calls
 * the overload for its own type. Every overload falls back to `visitObject`.
 */
class DataVisitor {
public:
    virtual ~DataVisitor() = default;

    virtual void visitObject(const Ref* object) = 0;
    virtual void visit(const Ref* object) { visitObject(object); }
    virtual void visit(const __String* value);
    virtual void visit(const __Integer* value);
    virtual void visit(const __Double* value);
    virtual void visit(const __Bool* value);
    virtual void visit(const __Array* value);
    virtual void visit(const __Dictionary* value);
};

} // namespace mica
