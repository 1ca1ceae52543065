// CSV text: reading item lists saved by spreadsheets, and writing the exports.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavo {

/// One cell of a written row: a text, or absent (written as nothing).
using CsvCell = std::optional<QString>;
using CsvRow = QList<CsvCell>;

/// The separator of a CSV text, from its first line (up to the first LF; a leading
/// byte-order mark is skipped): the one named by a spreadsheet's hint line
/// "sep=X" (which the reading then drops); else ";" or a tab when that line
/// holds more of it than of any other, else ",". Characters inside quoted runs
/// are not counted.
QChar csvSeparator(QStringView text);

/// Reads the text of an item-list file one UTF-16 unit at a time, without a
/// decoded copy of the whole file: UTF-16 (LE or BE) when it begins with that
/// byte-order mark (dropped), or without one when NULs fill nearly every other
/// byte of its first 8 KiB and almost none of the rest (a surrogate that is not
/// half of a pair becomes U+FFFD); otherwise UTF-8 by sequence: every well-formed
/// UTF-8 sequence is its character, and every byte that does not start one is
/// its Windows-1252 character (what a spreadsheet's plain CSV save writes), so
/// one stray byte changes nothing around it. A leading UTF-8 byte-order mark is
/// dropped. The bytes must outlive the reader.
class TextFileReader {
public:
    explicit TextFileReader(QByteArrayView bytes);
    /// The next unit, or false at the end of the text.
    bool next(char16_t& unit) {
        if (_low == 0 && _at < _end && _encoding == Encoding::utf8 && *_at < 0x80) {
            unit = *_at++;  // ASCII, the most of a list
            return true;
        }
        return nextSlow(unit);
    }

private:
    bool nextSlow(char16_t& unit);
    enum class Encoding { utf8, utf16le, utf16be };
    const unsigned char* _at;
    const unsigned char* _end;
    Encoding _encoding = Encoding::utf8;
    char16_t _low = 0;  // the second unit of a character beyond U+FFFF, still to give
};

/// The whole text of an item-list file, as TextFileReader reads it. Never fails.
QString decodeTextFile(const QByteArray& bytes);

/// csvSeparator of the text that a reader gives (only its first line is read).
QChar csvSeparator(TextFileReader text);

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
