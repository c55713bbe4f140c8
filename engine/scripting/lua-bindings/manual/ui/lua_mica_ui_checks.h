#pragma once

// What the generated "mcui" bindings call beyond the widgets' own methods.

#include <sys/types.h>

#include <type_traits>

#include "widgets/EditBox.h"
#include "widgets/ListView.h"
#include "widgets/RichText.h"
#include "widgets/Scale9Sprite.h"

namespace mica::luab {

/// Insert positions of a list run from 0 to its item count; the list would silently move any
/// other index to the nearest end, which hides the script's mistake.
inline bool listInsertIndexFits(mica::ui::ListView* list, ssize_t index)
{
    return index >= 0 && index <= list->getItems().size();
}
inline bool listInsertIndexFits(mica::ui::ListView* list, mica::ui::Widget*, ssize_t index)
{
    return listInsertIndexFits(list, index);
}

/// "new" of a widget class: the object its create gives, initialised as create leaves it (a widget
/// used before its init has no renderer), owned once more because the binding autoreleases it.
template <class T>
T* newByCreate()
{
    T* object = T::create();
    if (object)
        object->retain();
    return object;
}

/// Element positions of a rich text: insertion from 0 to the element count, removal below it.
/// The rich text ignores other indices, which would hide the script's mistake.
inline bool richTextInsertIndexFits(mica::ui::RichText* text, mica::ui::RichElement*, int index)
{
    return index >= 0 && index <= text->getElementCount();
}
inline bool richTextRemoveIndexFits(mica::ui::RichText* text, int index)
{
    return index >= 0 && index < text->getElementCount();
}
inline bool richTextRemoveIndexFits(mica::ui::RichText*, mica::ui::RichElement*) { return true; }

/// What "new" of "mcui.RichElement" makes: an element of none of the three kinds, which a rich
/// text lays out as nothing. The element's constructor is the engine's own, hence the subclass.
struct ScriptRichElement final : mica::ui::RichElement {
    ScriptRichElement() : RichElement(static_cast<Type>(-1)) {}
};

inline mica::ui::RichElement* newBareRichElement() { return new ScriptRichElement(); }

/// "new" of an element kind: the kind with nothing filled in yet (tag 0, black, opacity 0, no
/// text, image or node), owned once more because the binding autoreleases it.
template <class T>
T* newRichElement()
{
    T* element = nullptr;
    if constexpr (std::is_same_v<T, mica::ui::RichElementText>)
        element = T::create(0, mica::Color3B(0, 0, 0), 0, "", "", 0.0f);
    else if constexpr (std::is_same_v<T, mica::ui::RichElementImage>)
        element = T::create(0, mica::Color3B(0, 0, 0), 0, "");
    else
        element = T::create(0, mica::Color3B(0, 0, 0), 0, nullptr);
    if (element)
        element->retain();
    return element;
}

/// "new" of an edit box: a box of no size over an empty background, with its editor.
inline mica::ui::EditBox* newEditBox()
{
    mica::ui::EditBox* box = mica::ui::EditBox::create(mica::Size::ZERO, mica::ui::Scale9Sprite::create());
    if (box)
        box->retain();
    return box;
}

/// The box releases the handler it holds when it gets another: an id handed in as a number is
/// not the box's to release (it may belong to another object), so only 0 and the id it already
/// holds are taken. Scripts register functions through the hand-written binding.
inline bool editBoxHandlerOwned(mica::ui::EditBox* box, int handler)
{
    return handler == 0 || handler == box->getScriptEditBoxHandler();
}

} // namespace mica::luab
