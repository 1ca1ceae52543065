/*
 * Reads and writes comma-separated text. parseCsv picks the separator from the first line, then
 * walks the text once with a quoted flag, gathering characters into a field, fields into rows and
 * rows into the result. toCsv joins cells with commas and rows with CR LF, quoting only the cells
 * that need it. toExportCsv runs every present cell through csvSafeText before writing.
 */
#include "domain/csv.h"

#include <QRegularExpression>

namespace tavo {

namespace {

constexpr char16_t kBom = 0xFEFF;

bool isBlank(const QString& s) {
    for (const QChar c : s)
        if (!c.isSpace()) return false;
    return true;
}

QString quoted(const QString& cell) {
    if (!cell.contains(u'"') && !cell.contains(u',') && !cell.contains(u'\n') && !cell.contains(u'\r')) return cell;
    QString out = cell;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

}  // namespace

QList<QStringList> parseCsv(const QString& input) {
    // A leading byte-order mark is skipped so it does not become part of the first field.
    const QStringView text = input.startsWith(kBom) ? QStringView(input).mid(1) : QStringView(input);

    const qsizetype lf = text.indexOf(u'\n');
    const QStringView firstLine = lf < 0 ? text : text.left(lf);
    // A semicolon wins only when the raw first line holds more semicolons than commas: "a;b,c"
    // ties at one each and gives ",".
    const QChar sep = firstLine.count(u';') > firstLine.count(u',') ? u';' : u',';

    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    const auto endRow = [&] {
        row.append(field);
        field.clear();
        // A row of a single blank field is dropped, but a row of two empty fields (",") is kept.
        if (row.size() >= 2 || !isBlank(row.front())) rows.append(row);
        row.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // Inside a run, a doubled quote is one literal quote; a lone quote ends the run,
                // and later characters join the same field.
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == sep) {
            row.append(field);
            field.clear();
        } else if (c == u'\n' || c == u'\r') {
            // CR LF counts as one line end, and a lone CR ends a line too.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
            endRow();
        } else {
            field += c;
        }
    }
    // A last line with no line end is still kept, and a text that ends in a newline gets no extra
    // empty row.
    if (!field.isEmpty() || !row.isEmpty()) endRow();
    return rows;
}

QString toCsv(const QList<CsvRow>& rows) {
    QStringList lines;
    lines.reserve(rows.size());
    for (const CsvRow& row : rows) {
        QStringList cells;
        cells.reserve(row.size());
        // An absent cell is written as nothing, just like an empty text.
        for (const CsvCell& cell : row) cells.append(cell ? quoted(*cell) : QString());
        lines.append(cells.join(u','));
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString toCsv(const QList<QStringList>& rows) {
    QList<CsvRow> cells;
    cells.reserve(rows.size());
    for (const QStringList& row : rows) {
        CsvRow r;
        r.reserve(row.size());
        for (const QString& s : row) r.append(s);
        cells.append(std::move(r));
    }
    return toCsv(cells);
}

QString csvSafeText(const QString& text) {
    if (text.isEmpty()) return text;
    const QChar first = text.front();
    bool risky = first == u'=' || first == u'+' || first == u'@';
    if (first == u'-') {
        // A negative number ("-5", "-1,200.50", "-₦1.50", "-7.5%") is kept as it is.
        static const QRegularExpression number(QStringLiteral("^-\u20A6?[0-9][0-9,]*(\\.[0-9]+)?%?$"));
        // "-5" is kept as it is, but "-A1" becomes "'-A1".
        risky = !number.match(text).hasMatch();
    }
    return risky ? u'\'' + text : text;
}

QString toExportCsv(const QList<CsvRow>& rows) {
    // Works on a copy, so the caller's rows are not changed.
    QList<CsvRow> safe = rows;
    for (CsvRow& row : safe)
        for (CsvCell& cell : row)
            if (cell) cell = csvSafeText(*cell);
    return toCsv(safe);
}

}  // namespace tavo
