#pragma once

#include "widgets/Layout.h"

namespace mica::ui {

/// A container that aligns its children against itself or named siblings. Clones are plain layouts of the same type.
class RelativeBox : public Layout {
public:
    static RelativeBox* create();
    static RelativeBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);

protected:
    RelativeBox() = default;
};

} // namespace mica::ui
