// The grid step of the PDF table reader: where a page paints the lines of a
// grid, the text inside one box of it becomes one cell, however many lines it
// stands on, and the boxes of one band of the grid stand on one line.
#pragma once

#include "domain/intake/pdf_text.h"

#include <QList>

#include <cstddef>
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

/// The lines of a grid one reading may look at to find the boxes of its text;
/// past them the grid is given up as a whole.
constexpr std::size_t kGridLooks = std::size_t(1) << 25;

/// The same, for the runs of one page at a time: looksLeft counts the looks
/// of the whole reading down. Once it reaches 0 the grid is given up: the runs
/// come back as they are, and so must those of the pages already boxed.
BoxedRuns boxedCells(const QList<TextRun>& runs, const std::vector<PageRule>& rules, std::size_t& looksLeft);

}  // namespace tavo::pdftable
