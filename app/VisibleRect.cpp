/*
 * Holds the one definition of the class's static rectangle, default-constructed.
 */
#include "VisibleRect.h"

mica::Rect VisibleRect::s_visibleRect;
