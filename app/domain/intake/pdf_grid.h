// The grid step of the PDF table reader: where a page paints the lines of a
// grid, the text inside one box of it becomes one cell, however many lines it
// stands on, and the boxes of one band of the grid stand on one line.
#pragma once

#include "domain/intake/pdf_text.h"

#include <QList>

#include <utility>
#include <vector>

namespace tavo::pdftable {

/// The runs with the text of each box of the grid that `rules` draw joined
/// into one run; those runs come last, from the index given with them (the
/// runs' count when there are none).
std::pair<QList<TextRun>, qsizetype> boxedCells(const QList<TextRun>& runs, const std::vector<PageRule>& rules);

}  // namespace tavo::pdftable
