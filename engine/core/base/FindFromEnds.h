#pragma once

#include <iterator>

namespace mica {

/// Finds value looking from both ends at once, so that an item near either end is found at
/// once: lists are emptied oldest first as often as newest first. Meant for lists holding each
/// value once; gives last when absent.
template <typename Iterator, typename T>
Iterator findFromEnds(Iterator first, Iterator last, const T& value)
{
    Iterator front = first;
    Iterator back = last;
    while (front != back) {
        if (*front == value)
            return front;
        --back;
        if (front == back)
            break;
        if (*back == value)
            return back;
        ++front;
    }
    return last;
}

} // namespace mica
