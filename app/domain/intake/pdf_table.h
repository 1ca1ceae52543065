// The PDF reader's entry: the table that a file's pages show, rebuilt from the
// positions of its text.
#pragma once

#include "domain/intake/pdf_text.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace tavo {

/// The rows of the table shown by the file's pages, each a list of cell texts;
/// every row of a table is as wide as its header row. Throws PdfReadError
/// ("not_pdf", "encrypted", "no_text") or PdfFormatError for any other failure;
/// the import screen shows "pdf_" + code for the first and "pdf_not_pdf" for the
/// second. rowProblems, when given, gets one entry per row: the translation key
/// of why the row cannot be trusted as read ("import_err_cut_off": a cell's text
/// is cut off at the edge of its cell; "import_err_columns": its cells and the
/// column titles disagree), or an empty text.
QList<QStringList> pdfTable(const QByteArray& bytes, QStringList* rowProblems = nullptr);

/// Groups runs into lines and cells by position and places the cells into the
/// columns of the first line that is as wide as most lines. Never fails.
QList<QStringList> rowsToTable(const QList<TextRun>& runs, QStringList* rowProblems = nullptr);
/// The same, for runs drawn with the upright lines rules: where the lines form
/// a grid, the text inside one box of it is one cell, however many lines it
/// stands on, and the boxes of one row of the grid are one row.
QList<QStringList> rowsToTable(const QList<TextRun>& runs, const std::vector<PageRule>& rules,
                               QStringList* rowProblems = nullptr);

}  // namespace tavo
