#include "domain/intake/csv.h"

#include "domain/intake/csv_reader.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace tavo {

namespace {

using csv::kBom;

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
constexpr std::array<char16_t, 32> kCp1252High{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t cp1252(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b); }

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the well-formed UTF-8 sequence at `at`, and its length;
// length 0 when the bytes there do not form one (overlong forms, surrogates and
// code points past U+10FFFF included).
std::pair<char32_t, int> utf8At(const unsigned char* at, const unsigned char* end) {
    const unsigned char b = at[0];
    if (b < 0x80) return {b, 1};
    const qsizetype left = end - at;
    if (b >= 0xC2 && b <= 0xDF) {
        if (left >= 2 && continuation(at[1])) return {char32_t(b & 0x1F) << 6 | (at[1] & 0x3F), 2};
    } else if (b >= 0xE0 && b <= 0xEF) {
        if (left >= 3 && continuation(at[1]) && continuation(at[2])) {
            const char32_t c = char32_t(b & 0x0F) << 12 | char32_t(at[1] & 0x3F) << 6 | (at[2] & 0x3F);
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) return {c, 3};
        }
    } else if (b >= 0xF0 && b <= 0xF4) {
        if (left >= 4 && continuation(at[1]) && continuation(at[2]) && continuation(at[3])) {
            const char32_t c =
                char32_t(b & 0x07) << 18 | char32_t(at[1] & 0x3F) << 12 | char32_t(at[2] & 0x3F) << 6 | (at[3] & 0x3F);
            if (c >= 0x10000 && c <= 0x10FFFF) return {c, 4};
        }
    }
    return {0, 0};
}

}  // namespace

TextFileReader::TextFileReader(QByteArrayView bytes)
    : _at(reinterpret_cast<const unsigned char*>(bytes.data())), _end(_at + bytes.size()) {
    const auto starts = [&](std::initializer_list<unsigned char> mark) {
        if (_end - _at < qsizetype(mark.size())) return false;
        return std::equal(mark.begin(), mark.end(), _at);
    };
    if (starts({0xFF, 0xFE})) {
        _encoding = Encoding::utf16le;
        _at += 2;
    } else if (starts({0xFE, 0xFF})) {
        _encoding = Encoding::utf16be;
        _at += 2;
    } else if (starts({0xEF, 0xBB, 0xBF})) {
        _at += 3;
    } else {
        // No mark: UTF-16 shows itself by its NULs, the high bytes of the ASCII
        // letters, digits and separators of a list, in every other byte (odd
        // ones in little-endian order), and almost none in the others.
        const qsizetype pairs = std::min<qsizetype>((_end - _at) / 2, 4096);
        qsizetype evenNuls = 0, oddNuls = 0;
        for (qsizetype i = 0; i < pairs; ++i) evenNuls += _at[2 * i] == 0, oddNuls += _at[2 * i + 1] == 0;
        const auto most = [&](qsizetype n) { return pairs >= 2 && n * 10 >= pairs * 3; };
        const auto few = [&](qsizetype n) { return n * 20 <= pairs; };
        if (most(oddNuls) && few(evenNuls)) _encoding = Encoding::utf16le;
        else if (most(evenNuls) && few(oddNuls)) _encoding = Encoding::utf16be;
    }
}

bool TextFileReader::nextSlow(char16_t& unit) {
    if (_low) {
        unit = _low;
        _low = 0;
        return true;
    }
    if (_at >= _end) return false;
    if (_encoding != Encoding::utf8) {
        if (_end - _at < 2) {  // a last odd byte
            ++_at;
            unit = 0xFFFD;
            return true;
        }
        const auto unitAt = [&](const unsigned char* at) {
            return _encoding == Encoding::utf16le ? char16_t(at[0] | at[1] << 8) : char16_t(at[0] << 8 | at[1]);
        };
        unit = unitAt(_at);
        _at += 2;
        // A surrogate is kept only as half of a pair; alone it becomes U+FFFD,
        // and the unit after it stays what it is.
        if (QChar::isHighSurrogate(unit) && _end - _at >= 2 && QChar::isLowSurrogate(unitAt(_at))) {
            _low = unitAt(_at);
            _at += 2;
        } else if (QChar::isSurrogate(unit)) {
            unit = 0xFFFD;
        }
        return true;
    }
    const auto [c, length] = utf8At(_at, _end);
    if (length == 0) {
        unit = cp1252(*_at++);
        return true;
    }
    _at += length;
    if (c > 0xFFFF) {
        unit = QChar::highSurrogate(c);
        _low = QChar::lowSurrogate(c);
    } else {
        unit = char16_t(c);
    }
    return true;
}

QChar csvSeparator(QStringView text) { return csv::separatorOf(csv::ViewSource{text}); }

QChar csvSeparator(TextFileReader text) { return csv::separatorOf(text); }

QString decodeTextFile(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    TextFileReader reader(bytes);
    char16_t unit = 0;
    while (reader.next(unit)) out.append(QChar(unit));
    return out;
}

namespace {

// Collects every field and row, as read.
struct RowsSink {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    void add(char16_t unit) { field.append(QChar(unit)); }
    bool endField() {
        field.squeeze();
        row.append(std::move(field));
        field = QString();
        return true;
    }
    bool endRow(bool kept) {
        if (kept) rows.append(std::move(row));
        row = QStringList();
        return true;
    }
};

}  // namespace

QList<QStringList> parseCsv(const QString& text) {
    RowsSink sink;
    csv::parse(csv::ViewSource{text}, csvSeparator(text), sink);
    return std::move(sink.rows);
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
