#pragma once

#include "scene/Node.h"

namespace mica {

/// The row index of a table cell that shows no row.
inline constexpr long MC_INVALID_INDEX = -1;

} // namespace mica

namespace mica::extension {

/// A table row's node; it carries the index of the row it shows, or MC_INVALID_INDEX when unused.
class TableViewCell : public Node {
public:
    static TableViewCell* create();

    long getIdx() const { return m_idx; }
    void setIdx(long idx) { m_idx = idx; }
    /// Marks the cell unused.
    void reset() { m_idx = MC_INVALID_INDEX; }

    TableViewCell() = default;

protected:

    long m_idx{MC_INVALID_INDEX};
};

} // namespace mica::extension
