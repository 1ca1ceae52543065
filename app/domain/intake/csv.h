// CSV text: reading item lists saved by spreadsheets, and writing the exports.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavo {

/// One cell of a written row: a text, or absent (written as nothing).
using CsvCell = std::optional<QString>;
using CsvRow = QList<CsvCell>;

/// The rows of a CSV text. A leading byte-order mark is dropped; the separator is
/// ";" when the first line has more semicolons than commas, else ","; a quote at
/// the start of a field opens a quoted run that may hold separators, doubled
/// quotes and line ends, while a quote anywhere else is a plain character (3"
/// nails); CR LF, LF and lone CR end lines.
/// Blank lines (one blank field) are dropped; fields are returned as read. Never fails.
QList<QStringList> parseCsv(const QString& text);

/// CSV text with "," between cells and CR LF between rows (none after the last).
/// A cell holding a quote, comma, CR or LF is quoted with its quotes doubled.
QString toCsv(const QList<CsvRow>& rows);
QString toCsv(const QList<QStringList>& rows);

/// A text cell made safe for a spreadsheet: a text that begins with "=", "+", "@",
/// a tab, a carriage return, or with "-" not followed by a number, gets a leading apostrophe, so that it is
/// never taken for a formula. Amounts ("-5", "-1,200.50", "-₦1.50") stay as they are.
QString csvSafeText(const QString& text);

/// toCsv of rows whose every text cell went through csvSafeText: what the report
/// and sales exports write.
QString toExportCsv(const QList<CsvRow>& rows);

}  // namespace tavo
