// The grid step of the PDF table reader: where a page paints the lines of a
// grid, the text inside one box of it becomes one cell, however many lines it
// stands on, and the boxes of one band of the grid stand on one line.
#pragma once

#include "domain/intake/pdf_text.h"

#include <QList>

#include <vector>

namespace tavo::pdftable {

/// The runs with the text of each box of the grid that `rules` draw joined
/// into one run. The runs of boxes whose text runs out of them come after the
/// others, from firstSpilled, and the joined runs last, from firstBoxed.
struct BoxedRuns {
    QList<TextRun> runs;
    qsizetype firstSpilled, firstBoxed;
};
BoxedRuns boxedCells(const QList<TextRun>& runs, const std::vector<PageRule>& rules);

}  // namespace tavo::pdftable
