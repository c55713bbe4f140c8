/*
 * Both factories return an autoreleased box, so a caller that keeps it must retain it, or null
 * when allocation or init fails. The RELATIVE type is set after Layout::init succeeds, and
 * initWithSize adds the size last.
 */
#include "widgets/RelativeBox.h"

#include <new>

namespace mica::ui {

RelativeBox* RelativeBox::create()
{
    auto* box = new (std::nothrow) RelativeBox();
    if (box != nullptr && box->init()) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

RelativeBox* RelativeBox::create(const Size& size)
{
    auto* box = new (std::nothrow) RelativeBox();
    if (box != nullptr && box->initWithSize(size)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

bool RelativeBox::init()
{
    if (!Layout::init())
        return false;
    setLayoutType(Type::RELATIVE);
    return true;
}

bool RelativeBox::initWithSize(const Size& size)
{
    if (!init())
        return false;
    setContentSize(size);
    return true;
}

} // namespace mica::ui
