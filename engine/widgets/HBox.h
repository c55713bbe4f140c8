#pragma once

#include "widgets/Layout.h"

namespace mica::ui {

/// A container that lines its children up from the left. Clones are plain layouts of the same type.
class HBox : public Layout {
public:
    static HBox* create();
    static HBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);

protected:
    HBox() = default;
};

} // namespace mica::ui
