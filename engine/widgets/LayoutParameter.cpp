/*
 * Creates and copies layout parameters. clone() gets an empty object from the virtual
 * createCloneInstance(), then fills it through the virtual copyProperties(), whose overrides run
 * the base version first for the margin. A subclass with its own fields must override both, or its
 * clones lose their class or those fields.
 */
#include "widgets/LayoutParameter.h"

#include <new>

namespace mica::ui {

const Margin Margin::ZERO = Margin();

namespace {

// The caller passes the new-expression as a lambda because the constructors are protected: a
// lambda written inside a static member can reach them, this template cannot.
template <typename T, typename Make>
T* createAutoreleased(Make make)
{
    T* object = make();
    if (object != nullptr)
        object->autorelease();
    return object;
}

} // namespace

LayoutParameter* LayoutParameter::create()
{
    return createAutoreleased<LayoutParameter>([] { return new (std::nothrow) LayoutParameter(); });
}

LayoutParameter* LayoutParameter::clone()
{
    LayoutParameter* copy = createCloneInstance();
    // Null here means the allocation failed, and the caller gets that null.
    if (copy != nullptr)
        copy->copyProperties(this);
    return copy;
}

LayoutParameter* LayoutParameter::createCloneInstance()
{
    return LayoutParameter::create();
}

void LayoutParameter::copyProperties(LayoutParameter* model)
{
    if (model != nullptr)
        m_margin = model->m_margin;
}

LinearLayoutParameter* LinearLayoutParameter::create()
{
    return createAutoreleased<LinearLayoutParameter>([] { return new (std::nothrow) LinearLayoutParameter(); });
}

LayoutParameter* LinearLayoutParameter::createCloneInstance()
{
    return LinearLayoutParameter::create();
}

void LinearLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    // A null model also fails the cast, so the current gravity stays.
    if (auto* linear = dynamic_cast<LinearLayoutParameter*>(model))
        m_linearGravity = linear->m_linearGravity;
}

RelativeLayoutParameter* RelativeLayoutParameter::create()
{
    return createAutoreleased<RelativeLayoutParameter>([] { return new (std::nothrow) RelativeLayoutParameter(); });
}

LayoutParameter* RelativeLayoutParameter::createCloneInstance()
{
    return RelativeLayoutParameter::create();
}

void RelativeLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    // The put flag is not copied: a clone starts with false, and an existing target keeps its own.
    if (auto* relative = dynamic_cast<RelativeLayoutParameter*>(model)) {
        m_relativeAlign = relative->m_relativeAlign;
        m_relativeLayoutName = relative->m_relativeLayoutName;
        m_relativeWidgetName = relative->m_relativeWidgetName;
    }
}

} // namespace mica::ui
