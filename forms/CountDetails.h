#pragma once

// The count's details, shown when the pointer rests on the count: with and without spaces, words,
// and the same for the selection while there is one.

#include "TextBuffer.h"

#include <QString>

#include <optional>

// The number the count label shows for a stretch of the text under the line-break option.
std::size_t labelCount(const text::Summary &summary, bool lineBreaksCount);

// One line a figure; the selection's line only for a selection that is not empty.
QString countDetails(const text::Summary &all, const std::optional<text::Summary> &selection,
                     bool lineBreaksCount);
