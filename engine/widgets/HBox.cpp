/*
 * Builds a Layout whose type is set to horizontal at init; both factories return an autoreleased
 * box, or delete it and return null when init fails.
 */
#include "widgets/HBox.h"

#include <new>

namespace mica::ui {

HBox* HBox::create()
{
    auto* box = new (std::nothrow) HBox();
    if (box != nullptr && box->init()) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

HBox* HBox::create(const Size& size)
{
    auto* box = new (std::nothrow) HBox();
    if (box != nullptr && box->initWithSize(size)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

bool HBox::init()
{
    if (!Layout::init())
        return false;
    setLayoutType(Type::HORIZONTAL);
    return true;
}

bool HBox::initWithSize(const Size& size)
{
    if (!init())
        return false;
    // Layout::init sets the size to zero, so the wanted size has to come after it.
    setContentSize(size);
    return true;
}

} // namespace mica::ui
