/*
 * Allocates a cell without throwing and passes it, with its init step, to autoreleaseIfInit.
 */
#include "controls/TableViewCell.h"

#include <new>

namespace mica::extension {

TableViewCell* TableViewCell::create()
{
    return autoreleaseIfInit(new (std::nothrow) TableViewCell(), [](TableViewCell* c) { return c->init(); });
}

} // namespace mica::extension
