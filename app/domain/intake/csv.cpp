#include "domain/intake/csv.h"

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
    const QStringView text = input.startsWith(kBom) ? QStringView(input).mid(1) : QStringView(input);

    const qsizetype lf = text.indexOf(u'\n');
    const QStringView firstLine = lf < 0 ? text : text.left(lf);
    const QChar sep = firstLine.count(u';') > firstLine.count(u',') ? u';' : u',';

    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // Where the current field began: only there does a quote open a quoted run.
    // Anywhere else it is a plain character, as spreadsheets read 3" nails.
    qsizetype fieldBegin = 0;
    // Characters are copied in stretches: from start up to the next character
    // that means something (a quote, and outside quotes the separator and line ends).
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        if (end > start) field.append(text.mid(start, end - start));
    };
    const auto endField = [&] {
        row.append(field);
        field = QString();
    };
    const auto endRow = [&] {
        endField();
        const qsizetype width = row.size();
        if (row.size() >= 2 || !isBlank(row.front())) rows.append(std::move(row));
        row = QStringList();
        row.reserve(width);
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != u'"') continue;
            take(i);
            if (i + 1 < n && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else {
                quoted = false;
            }
            start = i + 1;
        } else if (c == u'"' && i == fieldBegin) {
            take(i);
            quoted = true;
            start = i + 1;
        } else if (c == sep) {
            take(i);
            endField();
            start = fieldBegin = i + 1;
        } else if (c == u'\n' || c == u'\r') {
            take(i);
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
            endRow();
            start = fieldBegin = i + 1;
        }
    }
    take(n);
    if (!field.isEmpty() || !row.isEmpty()) endRow();
    return rows;
}

QString toCsv(const QList<CsvRow>& rows) {
    QStringList lines;
    lines.reserve(rows.size());
    for (const CsvRow& row : rows) {
        QStringList cells;
        cells.reserve(row.size());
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
    bool risky = first == u'=' || first == u'+' || first == u'@' || first == u'\t' || first == u'\r';
    if (first == u'-') {
        // A negative number ("-5", "-1,200.50", "-₦1.50", "-7.5%") is kept as it is.
        static const QRegularExpression number(QStringLiteral("^-\u20A6?[0-9][0-9,]*(\\.[0-9]+)?%?$"));
        risky = !number.match(text).hasMatch();
    }
    return risky ? u'\'' + text : text;
}

QString toExportCsv(const QList<CsvRow>& rows) {
    QList<CsvRow> safe = rows;
    for (CsvRow& row : safe)
        for (CsvCell& cell : row)
            if (cell) cell = csvSafeText(*cell);
    return toCsv(safe);
}

}  // namespace tavo
