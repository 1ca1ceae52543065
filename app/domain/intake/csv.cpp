#include "domain/intake/csv.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <array>

namespace tavo {

namespace {

constexpr char16_t kBom = 0xFEFF;

bool isBlank(const QString& s) {
    for (const QChar c : s)
        if (!c.isSpace()) return false;
    return true;
}

bool needsQuotes(const QString& cell) {
    if (cell.startsWith(kBom)) return true;  // else the reader drops it as the text's byte-order mark
    for (const QChar c : cell)
        if (c == u'"' || c == u',' || c == u';' || c == u'\t' || c == u'\n' || c == u'\r') return true;
    return false;
}

QString quoted(const QString& cell) {
    if (!needsQuotes(cell)) return cell;
    QString out = cell;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

// Windows-1252's characters for the bytes 0x80 to 0x9F; the five bytes it leaves
// undefined keep their own code point, as Windows reads them.
constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromCp1252(const QByteArray& bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* to = out.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *to++ = QChar(u >= 0x80 && u < 0xA0 ? kCp1252High[u - 0x80] : char16_t(u));
    }
    return out;
}

}  // namespace

QChar csvSeparator(QStringView text) {
    if (text.startsWith(kBom)) text = text.mid(1);
    qsizetype commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    bool fieldStart = true;  // a quote opens a quoted run only where a field may begin
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != u'"') continue;
            if (i + 1 < text.size() && text[i + 1] == u'"') ++i;
            else quoted = false;
            continue;
        }
        if (c == u'\n') break;
        if (c == u'"' && fieldStart) {
            quoted = true;
            continue;
        }
        fieldStart = c == u',' || c == u';' || c == u'\t' || c == u'\r';
        if (c == u',') ++commas;
        else if (c == u';') ++semicolons;
        else if (c == u'\t') ++tabs;
    }
    if (semicolons > commas && semicolons >= tabs) return u';';
    if (tabs > commas && tabs > semicolons) return u'\t';
    return u',';
}

QString decodeTextFile(const QByteArray& bytes) {
    const auto starts = [&](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < qsizetype(mark.size())) return false;
        qsizetype i = 0;
        for (const unsigned char m : mark)
            if (static_cast<unsigned char>(bytes[i++]) != m) return false;
        return true;
    };
    if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
        // The decoders read and drop a leading byte-order mark.
        QStringDecoder utf16(starts({0xFF, 0xFE}) ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                             QStringDecoder::Flag::Stateless);
        return utf16(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    return fromCp1252(bytes);
}

QList<QStringList> parseCsv(const QString& input) {
    const QStringView text = input.startsWith(kBom) ? QStringView(input).mid(1) : QStringView(input);
    const QChar sep = csvSeparator(text);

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
    // A field taken in one stretch (most are) is allocated at its exact size:
    // a large file's cells then hold no spare capacity.
    const auto take = [&](qsizetype end) {
        if (end <= start) return;
        if (field.isEmpty()) field = text.mid(start, end - start).toString();
        else field.append(text.mid(start, end - start));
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
