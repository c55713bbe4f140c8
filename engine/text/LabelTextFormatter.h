#pragma once

namespace mica {

class Label;

/**
 * @brief Lays out the letters of a font-atlas label: pen positions, line breaks at the max line
 * width, and line shifts for centred or right alignment. Works on the label's own fields; called
 * only from Label::alignText.
 */
class LabelTextFormatter {
public:
    /// Places every code unit of the label's current text; false (nothing changes) for an empty text.
    static bool createStringSprites(Label* label);
    /// Inserts line breaks where the laid-out text is wider than the max line width.
    static bool multilineText(Label* label);
    /// Shifts the lines of a label with a width, or of several lines not aligned left.
    static bool alignText(Label* label);
};

} // namespace mica
