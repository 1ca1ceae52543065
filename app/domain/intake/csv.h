// CSV text: reading item lists saved by spreadsheets, and writing the exports.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavo {

/// One cell of a written row: a text, or absent (written as nothing).
using CsvCell = std::optional<QString>;
using CsvRow = QList<CsvCell>;

/// The separator of a CSV text, from its first line (up to the first LF; a leading
/// byte-order mark is skipped): ";" or a tab when that line holds more of it than of
/// any other, else ",". Characters inside quoted runs are not counted.
QChar csvSeparator(QStringView text);

/// The text of an item-list file: UTF-16 (LE or BE) when it begins with that
/// byte-order mark, UTF-8 when the bytes are valid UTF-8, and otherwise
/// Windows-1252, what a spreadsheet's plain CSV save writes. Never fails.
QString decodeTextFile(const QByteArray& bytes);

/// The rows of a CSV text. A leading byte-order mark is dropped; the separator is
/// csvSeparator's; a quote at
/// the start of a field opens a quoted run that may hold separators, doubled
/// quotes and line ends, while a quote anywhere else is a plain character (3"
/// nails); CR LF, LF and lone CR end lines.
/// Blank lines (one blank field) are dropped; fields are returned as read. Never fails.
QList<QStringList> parseCsv(const QString& text);

/// CSV text with "," between cells and CR LF between rows (none after the last).
/// A cell holding a quote, CR, LF or any separator the reader may pick (comma,
/// semicolon, tab) is quoted with its quotes doubled, so the text reads back as written.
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
