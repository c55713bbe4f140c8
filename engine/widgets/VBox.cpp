/*
 * Builds a Layout set to vertical stacking; both create functions return an autoreleased box, or
 * null when allocation or initialisation fails.
 */
#include "widgets/VBox.h"

#include <new>

namespace mica::ui {

VBox* VBox::create()
{
    auto* box = new (std::nothrow) VBox();
    if (box != nullptr && box->init()) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

VBox* VBox::create(const Size& size)
{
    auto* box = new (std::nothrow) VBox();
    if (box != nullptr && box->initWithSize(size)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

bool VBox::init()
{
    if (!Layout::init())
        return false;
    setLayoutType(Type::VERTICAL);
    return true;
}

bool VBox::initWithSize(const Size& size)
{
    // Runs first, so the size goes to a layout that is initialised and already vertical.
    if (!init())
        return false;
    setContentSize(size);
    return true;
}

} // namespace mica::ui
