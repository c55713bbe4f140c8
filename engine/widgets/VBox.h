#pragma once

#include "widgets/Layout.h"

namespace mica::ui {

/// A container that stacks its children from the top down. Clones are plain layouts of the same type.
class VBox : public Layout {
public:
    static VBox* create();
    static VBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);

protected:
    VBox() = default;
};

} // namespace mica::ui
