#include "domain/intake/csv_import.h"

#include "domain/fold.h"
#include "domain/intake/pdf_error.h"
#include "domain/intake/pdf_table.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include "domain/money.h"

#include <QMultiHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <vector>

namespace tavo {

namespace {

constexpr std::array kFields{ImportField::name,      ImportField::category,  ImportField::barcode,
                             ImportField::costPrice, ImportField::sellPrice, ImportField::quantity,
                             ImportField::unit,      ImportField::lowStock,  ImportField::ignore};

ImportField guessOne(const QString& cell) {
    const QString h = cell.trimmed().toLower();
    const auto has = [&](const char* word) { return h.contains(QLatin1String(word)); };
    if (has("name")) return ImportField::name;
    if (h == u"item" || h == u"product") return ImportField::name;
    if (has("categ")) return ImportField::category;
    if (has("barcode") || has("code")) return ImportField::barcode;
    if (has("cost") || has("buy")) return ImportField::costPrice;
    if (has("sell") || has("price")) return ImportField::sellPrice;
    if (has("qty") || has("quant")) return ImportField::quantity;
    if (has("stock") && !has("low")) return ImportField::quantity;
    if (has("low") || has("reorder")) return ImportField::lowStock;
    if (has("unit")) return ImportField::unit;
    return ImportField::ignore;
}

// A printed title broken inside a word by a narrow column ("Quanti" / "ty"),
// the reader joins with a space: two neighbouring pieces that make a word of
// the titles guessOne knows are one word again ("Quantity").
QString joinBrokenTitle(const QString& cell) {
    static const QSet<QString> words{QStringLiteral("name"),     QStringLiteral("item"),     QStringLiteral("product"),
                                     QStringLiteral("category"), QStringLiteral("barcode"),  QStringLiteral("code"),
                                     QStringLiteral("cost"),     QStringLiteral("buying"),   QStringLiteral("selling"),
                                     QStringLiteral("price"),    QStringLiteral("quantity"), QStringLiteral("stock"),
                                     QStringLiteral("reorder"),  QStringLiteral("unit")};
    QStringList parts = cell.split(u' ');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].isEmpty() || parts[i + 1].isEmpty()) continue;
        if (words.contains(parts[i].toLower()) && words.contains(parts[i + 1].toLower())) continue;
        if (words.contains((parts[i] + parts[i + 1]).toLower())) {
            parts[i] += parts[i + 1];
            parts.removeAt(i + 1);
        }
    }
    return parts.join(u' ');
}

constexpr std::array kNumberFields{ImportField::costPrice, ImportField::sellPrice, ImportField::quantity,
                                   ImportField::lowStock};

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isSpaceMark(QChar c) { return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F); }

// The cell without its sign, naira sign and the spaces around them: where its
// digits begin, and whether it is negative. Nothing when it has no digit there.
struct Signed {
    QStringView body;
    bool negative = false;
};

std::optional<Signed> unsign(QStringView cell) {
    QStringView t = cell.trimmed();
    Signed out;
    const auto skipSpaces = [&] {
        while (!t.isEmpty() && isSpaceMark(t.front())) t = t.mid(1);
    };
    for (int k = 0; k < 2; ++k) {
        if (!out.negative && !t.isEmpty() && (t.front() == u'-' || t.front() == QChar(0x2212))) {
            out.negative = true;
            t = t.mid(1);
            skipSpaces();
        }
        if (!t.isEmpty() && t.front() == QChar(0x20A6)) {
            t = t.mid(1);
            skipSpaces();
        }
    }
    // A naira sign after the number, as German currency cells show it ("1.500,00 ₦").
    if (!t.isEmpty() && t.back() == QChar(0x20A6)) {
        t.chop(1);
        while (!t.isEmpty() && isSpaceMark(t.back())) t.chop(1);
    }
    if (t.isEmpty()) return std::nullopt;
    out.body = t;
    return out;
}

// The cell with a naira sign that follows the number moved before it, where
// the reader of typed amounts expects it: "-1.500,00 ₦" reads as "-₦1.500,00".
QString signFirst(QStringView cell) {
    QStringView t = cell.trimmed();
    if (t.isEmpty() || t.back() != QChar(0x20A6)) return cell.toString();
    t.chop(1);
    while (!t.isEmpty() && isSpaceMark(t.back())) t.chop(1);
    if (t.isEmpty() || t.contains(QChar(0x20A6))) return cell.toString();
    const bool negative = t.front() == u'-' || t.front() == QChar(0x2212);
    return negative ? t.left(1).toString() + QChar(0x20A6) + t.mid(1).toString() : QChar(0x20A6) + t.toString();
}

// What a number cell shows of its decimal mark.
enum class Evidence { none, point, comma, either };

Evidence evidenceOf(QStringView cell, bool price) {
    const std::optional<Signed> s = unsign(cell);
    if (!s || !isAsciiDigit(s->body.front())) return Evidence::none;
    qsizetype points = 0, commas = 0;
    bool spaces = false;
    QChar last;
    qsizetype after = 0;   // digits after the last mark
    qsizetype before = 0;  // digits of the group right before the last mark
    qsizetype group = 0;   // digits since the last mark or space
    bool leadingZero = false;
    for (const QChar c : s->body) {
        if (isAsciiDigit(c)) {
            ++group;
            continue;
        }
        if (c == u'.' || c == u',') {
            (c == u'.' ? points : commas) += 1;
            if (points + commas == 1) leadingZero = group == 1 && s->body.front() == u'0' && !spaces;
            last = c;
            before = group;
        } else if (isSpaceMark(c)) {
            spaces = true;
        } else {
            return Evidence::none;
        }
        group = 0;
    }
    after = group;
    if (points + commas == 0) return Evidence::none;
    const auto decimal = [](QChar mark) { return mark == u'.' ? Evidence::point : Evidence::comma; };
    const auto thousands = [](QChar mark) { return mark == u'.' ? Evidence::comma : Evidence::point; };
    if (points > 0 && commas > 0) return decimal(last);  // "1,200.50", "1.200,50"
    if (points + commas > 1) return thousands(last);     // "1,234,567"
    if (after != 3 || before == 0 || before > 3 || leadingZero || spaces) return decimal(last);  // "800,50", "0,250"
    return price ? thousands(last) : Evidence::either;  // "1,200": a price has two decimals at most
}

// A code cell read as the code a scanner would type, or the reason it cannot
// be. A spreadsheet's ways of keeping a long number as text are taken off
// where every digit is still there ("=\"6151234600154\"", "'6151234600161",
// "6151234600130.0", and "6.151234600147E12", whose exponent is exactly its
// count of digits after the mark). A code shown in scientific notation with
// fewer digits ("6.15123E+12") or as "###" has lost digits. Anything a scanner
// never types fails too: white space or a line break inside (two codes, or one
// broken), characters outside printable ASCII (full-width digits, a zero-width
// space), since it would never match a scan.
struct ScannedCode {
    QString code;
    const char* failure = nullptr;
};

// The check digit of a GS1 code (EAN-8, UPC-A, EAN-13) is right.
bool gs1CheckDigitRight(QStringView digits) {
    int sum = 0;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        // Weights 3 and 1 alternate from the digit next to the check digit.
        const int d = digits[i].unicode() - u'0';
        sum += ((n - 1 - i) % 2 == 1) ? 3 * d : d;
    }
    return (10 - sum % 10) % 10 == digits[n - 1].unicode() - u'0';
}

ScannedCode scannedCode(QString code) {
    constexpr auto kShortened = "import_err_code_shortened", kShape = "import_err_code_shape";
    // A number's dress or a formula around the digits: no scanner types it.
    constexpr auto kDressed = "import_err_code_dressed";
    if (std::all_of(code.begin(), code.end(), [](QChar c) { return c == u'#'; })) return {{}, kShortened};
    if (code.size() >= 3 && code.startsWith(u"=\"") && code.endsWith(u'"')) code = code.mid(2, code.size() - 3);
    else if (code.startsWith(u'\'')) code = code.mid(1);
    // A formula ("=6151234600680", "=TEXT(6151234600765;\"0\")") or a second
    // apostrophe: the cell shows how it was typed, not a code.
    if (code.startsWith(u'=') || code.startsWith(u'\'') || code.startsWith(QChar(0x2019))) return {{}, kDressed};
    // Two codes or more in one cell, parted by a mark: scanning any finds none.
    static const QRegularExpression twoCodes(QStringLiteral("^[0-9]{6,14}(?:\\s*[/,;|]\\s*[0-9]{6,14})+$"));
    if (twoCodes.match(code).hasMatch()) return {{}, "import_err_two_codes"};
    // GS1 codes (EAN-8, UPC-A, EAN-13, GTIN-14, each with its check digit
    // right) run together by a mark a code of letters may hold ("-", "+",
    // "&", "_"): two items' codes, not one code.
    static const QRegularExpression joinedCodes(QStringLiteral("^[0-9]{8,14}(?:\\s*[-+&_]\\s*[0-9]{8,14})+$"));
    if (joinedCodes.match(code).hasMatch()) {
        static const QRegularExpression digitRun(QStringLiteral("[0-9]+"));
        bool allGs1 = true;
        for (auto it = digitRun.globalMatch(code); it.hasNext() && allGs1;) {
            const QString part = it.next().captured();
            allGs1 = (part.size() == 8 || part.size() >= 12) && gs1CheckDigitRight(part);
        }
        if (allGs1) return {{}, "import_err_two_codes"};
    }
    // A number dressed by a spreadsheet or a hand: a sign, brackets, a trailing
    // mark, a decimal part, a power of ten written out, Indian or other grouping.
    static const QRegularExpression dressed(QStringLiteral(
        "^(?:[+\\-\u2212][0-9]{6,}|[0-9]{6,}[+\\-\u2212]|\\([0-9]{6,}\\)|[0-9]{6,}[.,]|[0-9]{6,}[.,][0-9]*[1-9][0-9]*"
        "|[0-9.,]+\\s*[x\u00D7*]\\s*10\\s*\\^\\s*[+\\-]?[0-9]+|[0-9]{1,3}(?:,[0-9]{2})+,[0-9]{3})$"));
    if (dressed.match(code).hasMatch()) return {{}, kDressed};
    // A number cell shown with its thousands grouped ("6,151,234,600,479") or
    // signed ("-6.15E+12"): a spreadsheet's way of showing a number, never
    // what a scanner types, though a code may hold a mark or two of its own.
    static const QRegularExpression grouped(QStringLiteral("^[0-9]{1,3}([,.'\u2019])[0-9]{3}(?:\\1[0-9]{3})+$"));
    static const QRegularExpression signedNumber(QStringLiteral("^[+-][0-9]+(?:[.,][0-9]+)?[eE][+-]?[0-9]+$"));
    if (grouped.match(code).hasMatch() || signedNumber.match(code).hasMatch()) return {{}, kShape};
    // A number a spreadsheet wrote in scientific notation: one digit before
    // the mark, or a sign on the exponent ("12E45" is a code of letters and digits).
    static const QRegularExpression scientific(QStringLiteral("^([0-9]+)(?:[.,]([0-9]+))?[eE]([+-]?)([0-9]+)$"));
    if (const auto m = scientific.match(code); m.hasMatch()) {
        const QString whole = m.captured(1), fraction = m.captured(2), sign = m.captured(3);
        if (whole.size() == 1 || !fraction.isEmpty() || !sign.isEmpty()) {
            // The exponent, as written without its leading zeros, counts the digits after the mark.
            QString exponent = m.captured(4);
            while (exponent.size() > 1 && exponent.front() == u'0') exponent.remove(0, 1);
            if (sign == u"-" || exponent != QString::number(fraction.size()) || whole.front() == u'0')
                return {{}, kShortened};
            return {whole + fraction, nullptr};
        }
    }
    // "6151234600291E0": the digits to the power nought, every one of them shown.
    static const QRegularExpression powerNought(QStringLiteral("^([0-9]{6,})[eE]\\+?0+$"));
    if (const auto m = powerNought.match(code); m.hasMatch()) return {m.captured(1), nullptr};
    // "6151234600130.0": a number cell written with its decimal part.
    static const QRegularExpression zeroDecimals(QStringLiteral("^([0-9]+)[.,]0+$"));
    if (const auto m = zeroDecimals.match(code); m.hasMatch()) return {m.captured(1), nullptr};
    const bool typeable =
        std::all_of(code.begin(), code.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
    if (code.isEmpty() || !typeable) return {{}, kShape};
    // A code one leading zero short of a valid EAN-8 or UPC-A (a number cell
    // drops it): "1234565" is "01234565". Twelve digits are a UPC-A as they stand.
    if ((code.size() == 7 || code.size() == 11) &&
        std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }) &&
        gs1CheckDigitRight(QString(u'0' + code)))
        return {{}, "import_err_code_zero"};
    return {code, nullptr};
}

// A number cell a spreadsheet filled with "#": its column was too narrow to show it.
bool hashesOnly(QStringView cell) {
    return !cell.isEmpty() && std::all_of(cell.begin(), cell.end(), [](QChar c) { return c == u'#'; });
}

// Whether a name is a word a list prints on its total row ("Total",
// "Sub-total:", "GRAND TOTAL", "Àpapọ̀", "Jimilla", "Ngụkọta"), in any case,
// with or without tone marks, hyphens, spaces and a closing colon.
bool isTotalWord(const QString& name) {
    static const QSet<QString> kWords{
        QStringLiteral("total"),     QStringLiteral("totals"),      QStringLiteral("subtotal"),
        QStringLiteral("subtotals"), QStringLiteral("grandtotal"),  QStringLiteral("sum"),
        QStringLiteral("apapo"),     QStringLiteral("apapogbogbo"), QStringLiteral("jimilla"),
        QStringLiteral("jimla"),     QStringLiteral("jimillar"),    QStringLiteral("ngukota"),
    };
    if (name.size() > 24) return false;
    QString bare;
    for (const QChar c : name.normalized(QString::NormalizationForm_D))
        if (c.isLetter()) bare.append(c.toCaseFolded());
        else if (!c.isMark() && !c.isSpace() && c != u'-' && c != u':' && c != u'.') return false;
    return kWords.contains(bare);
}

// The running sums of a number column over the item rows above: since the last
// total row (a sub-total) and over the whole list (a grand total). A sum that
// cannot be known (an unreadable cell above, an overflow) is absent.
struct ColumnSums {
    std::optional<std::int64_t> section = 0, whole = 0;
    static void add(std::optional<std::int64_t>& sum, std::optional<std::int64_t> value) {
        std::int64_t out = 0;
        if (sum && value && !__builtin_add_overflow(*sum, *value, &out)) sum = out;
        else sum.reset();
    }
};

std::optional<QString> presentOrNone(const QString& s) { return s.isEmpty() ? std::nullopt : std::optional(s); }

}  // namespace

QList<ImportField> allImportFields() { return QList<ImportField>(kFields.begin(), kFields.end()); }

QString importFieldName(ImportField f) {
    switch (f) {
    case ImportField::name: return QStringLiteral("name");
    case ImportField::category: return QStringLiteral("category");
    case ImportField::barcode: return QStringLiteral("barcode");
    case ImportField::costPrice: return QStringLiteral("costPrice");
    case ImportField::sellPrice: return QStringLiteral("sellPrice");
    case ImportField::quantity: return QStringLiteral("quantity");
    case ImportField::unit: return QStringLiteral("unit");
    case ImportField::lowStock: return QStringLiteral("lowStock");
    case ImportField::ignore: return QStringLiteral("ignore");
    }
    return QStringLiteral("ignore");
}

TypedNumber readImportNumber(QStringView cell, ImportField field, DecimalMark mark) {
    const QString text = signFirst(cell);
    const bool price = field == ImportField::costPrice || field == ImportField::sellPrice;
    return price ? readTypedKobo(text, bounds::kPriceKobo, mark) : readTypedMilli(text, bounds::kQuantityMilli, mark);
}

DecimalMarkGuess guessDecimalMark(const ImportTable& table, const QList<ImportField>& mapping, QChar separator) {
    std::vector<std::pair<qsizetype, bool>> columns;  // number columns, and whether each holds a price
    for (qsizetype c = 0; c < mapping.size(); ++c) {
        const ImportField f = mapping[c];
        if (f == ImportField::costPrice || f == ImportField::sellPrice) columns.emplace_back(c, true);
        else if (f == ImportField::quantity || f == ImportField::lowStock) columns.emplace_back(c, false);
    }
    qsizetype points = 0, commas = 0, either = 0;
    for (qsizetype r = 1; r < table.rowCount(); ++r) {
        for (const auto& [c, price] : columns) {
            switch (evidenceOf(table.cell(r, c), price)) {
            case Evidence::point: ++points; break;
            case Evidence::comma: ++commas; break;
            case Evidence::either: ++either; break;
            case Evidence::none: break;
            }
        }
    }
    const DecimalMark hint = separator == u';' ? DecimalMark::comma : DecimalMark::point;
    if (points > 0 && commas == 0) return {DecimalMark::point, true};
    if (commas > 0 && points == 0) return {DecimalMark::comma, true};
    if (points > 0 && commas > 0)
        return {points > commas ? DecimalMark::point : commas > points ? DecimalMark::comma : hint, false};
    return {hint, either == 0};
}

void removeControls(QList<QStringList>& rows) {
    for (QStringList& row : rows)
        for (QString& cell : row) cell = cleanCell(cell);
}

QList<ImportField> guessMapping(const QStringList& header) {
    QList<ImportField> out;
    out.reserve(header.size());
    for (const QString& cell : header) out.append(guessOne(cell));
    return out;
}

namespace {
void flagPricesOutOfLine(ImportCheck& check, const QList<ImportField>& mapping);
}  // namespace

ImportCheck checkImport(const ImportTable& table, const QList<ImportField>& mapping, DecimalMark mark,
                        const QSet<QString>& heldCodes, const QSet<QString>& heldNames) {
    // The leftmost column of each field, or -1.
    std::array<qsizetype, kFields.size()> column;
    column.fill(-1);
    for (qsizetype i = 0; i < mapping.size(); ++i) {
        auto& c = column[std::size_t(mapping[i])];
        if (c < 0) c = i;
    }

    ImportCheck out;
    out.good.reserve(table.rowCount());
    out.goodRowNumbers.reserve(table.rowCount());
    // Lines above the header that look like items are never taken as titles:
    // each fails with its reason, in file order before the rows under the header.
    for (qsizetype line = 0; line < table.linesAbove(); ++line)
        if (const QString problem = table.lineAboveProblem(line); !problem.isEmpty())
            out.failures.append({int(line + 1), problem});
    // The names seen so far, by the hash of their folded text: the rows that
    // hold them, so that a list keeps no second copy of its names.
    QMultiHash<std::size_t, qsizetype> seen;
    seen.reserve(table.rowCount());
    // Names are the same when they are after composing (NFC) and case folding:
    // "Ẹ̀wà" typed with a composed or a decomposed Ẹ, in any case.
    const auto nameKey = [](const QString& name) { return foldCase(name); };
    const auto nameAt = [&](qsizetype row) {
        return nameKey(table.cell(row, column[std::size_t(ImportField::name)]).trimmed().toString());
    };
    // The barcodes of the rows so far: one code for two items would sell one for the other.
    QSet<QString> codes;
    // A row of only a name is a section title only where other rows fill the
    // cells it leaves empty: a list of names alone stays a list of items.
    const auto mappedBesidesName = [&](qsizetype p) {
        for (qsizetype c = 0; c < mapping.size() && c < table.cellCount(p); ++c)
            if (mapping[c] != ImportField::name && mapping[c] != ImportField::ignore &&
                !table.cell(p, c).trimmed().isEmpty())
                return true;
        return false;
    };
    bool othersFilled = false;
    for (qsizetype p = 1; p < table.rowCount() && !othersFilled; ++p) othersFilled = mappedBesidesName(p);
    // Total rows: the sums of each number column over the item rows above.
    std::array<ColumnSums, kNumberFields.size()> sums;
    qsizetype sectionRows = 0, wholeRows = 0;
    for (qsizetype p = 1; p < table.rowCount(); ++p) {
        const int rowNumber = int(p + 1 + table.linesAbove());  // as the file counts its rows
        const auto text = [&](ImportField f) { return table.cell(p, column[std::size_t(f)]).trimmed(); };
        const auto cell = [&](ImportField f) { return text(f).toString(); };
        const auto fail = [&](const char* key, qsizetype col = -1) {
            out.failures.append({rowNumber, QString::fromLatin1(key), int(col)});
        };
        const auto columnOf = [&](ImportField f) { return column[std::size_t(f)]; };

        qsizetype tooLong = -1;
        for (qsizetype c = 0; c < table.cellCount(p) && tooLong < 0; ++c)
            if (table.cell(p, c).size() > kMaxImportCellChars) tooLong = c;
        if (tooLong >= 0) {
            fail("import_err_too_long", tooLong);
            continue;
        }
        if (const QString problem = table.rowProblem(p); !problem.isEmpty()) {
            out.failures.append({rowNumber, problem});
            continue;
        }
        // Text past the last title: no column reads it, and the cells before it
        // may have moved (a comma inside a name or an amount, not quoted:
        // "Omi,...,400,1,5" would give quantity 1).
        bool pastTitles = false;
        for (qsizetype c = table.cellCount(0); c < table.cellCount(p) && !pastTitles; ++c)
            pastTitles = !table.cell(p, c).trimmed().isEmpty();
        if (pastTitles) {
            fail("import_err_columns");
            continue;
        }
        const QString name = cell(ImportField::name);
        // A row without a code whose numbers are the sums of the rows above, or
        // named as a total, is the list's total, not an item: its figures would
        // double the stock and the worth of the list.
        // The row's figures: absent where a cell does not read, 0 where it is empty.
        std::array<std::optional<std::int64_t>, kNumberFields.size()> values;
        bool anyFigure = false, anyTyped = false;
        for (std::size_t i = 0; i < kNumberFields.size(); ++i) {
            const QStringView typed = text(kNumberFields[i]);
            values[i] = 0;
            if (typed.isEmpty()) continue;
            anyTyped = true;
            const TypedNumber n = readImportNumber(typed, kNumberFields[i], mark);
            values[i] = n.isValue() ? std::optional(n.checked()) : std::nullopt;
            anyFigure = anyFigure || (n.isValue() && n.checked() != 0);
        }
        if (cell(ImportField::barcode).isEmpty()) {
            bool matchSection = sectionRows >= 2, matchWhole = wholeRows >= 2;
            for (std::size_t i = 0; i < kNumberFields.size(); ++i) {
                if (text(kNumberFields[i]).isEmpty()) continue;
                matchSection = matchSection && values[i] && sums[i].section == values[i];
                matchWhole = matchWhole && values[i] && sums[i].whole == values[i];
            }
            if ((anyFigure && (matchSection || matchWhole)) || isTotalWord(name)) {
                for (ColumnSums& s : sums) s.section = 0;
                sectionRows = 0;
                fail("import_err_total_row", columnOf(ImportField::name));
                continue;
            }
        }
        // Every other row with figures counts toward the sums, flagged or not:
        // the list's own total counts every row it shows.
        if (anyTyped) {
            for (std::size_t i = 0; i < kNumberFields.size(); ++i) {
                ColumnSums::add(sums[i].section, values[i]);
                ColumnSums::add(sums[i].whole, values[i]);
            }
            ++sectionRows;
            ++wholeRows;
        }
        if (name.isEmpty()) {
            fail("import_err_no_name", columnOf(ImportField::name));
            continue;
        }
        const QString folded = nameKey(name);
        const std::size_t key = qHash(folded);
        bool duplicate = false;
        for (auto it = seen.constFind(key); it != seen.cend() && it.key() == key && !duplicate; ++it)
            duplicate = nameAt(it.value()) == folded;
        if (duplicate) {
            fail("import_err_duplicate", columnOf(ImportField::name));
            continue;
        }
        seen.insert(key, p);
        if (othersFilled && !mappedBesidesName(p)) {
            fail("import_err_name_only", columnOf(ImportField::name));
            continue;
        }
        QString code;
        if (const QString typed = cell(ImportField::barcode); !typed.isEmpty()) {
            const ScannedCode scanned = scannedCode(typed);
            if (scanned.failure) {
                fail(scanned.failure, columnOf(ImportField::barcode));
                continue;
            }
            code = scanned.code;
            if (codes.contains(code)) {
                fail("import_err_duplicate_barcode", columnOf(ImportField::barcode));
                continue;
            }
            if (heldCodes.contains(code)) {
                fail("barcode_held_by_other", columnOf(ImportField::barcode));
                continue;
            }
            codes.insert(code);
        }

        if (const auto narrow = std::find_if(kNumberFields.begin(), kNumberFields.end(),
                                             [&](ImportField f) { return hashesOnly(text(f)); });
            narrow != kNumberFields.end()) {
            fail("import_err_too_narrow", columnOf(*narrow));
            continue;
        }
        const auto number = [&](ImportField f) { return readImportNumber(text(f), f, mark); };
        const TypedNumber cost = number(ImportField::costPrice), sell = number(ImportField::sellPrice);
        const TypedNumber quantity = number(ImportField::quantity), low = number(ImportField::lowStock);
        using Kind = TypedNumber::Kind;
        // The column of the first of these numbers that is of that kind, or none.
        const auto first = [&](Kind kind, std::initializer_list<std::pair<ImportField, const TypedNumber*>> numbers) {
            for (const auto& [f, n] : numbers)
                if (n->kind() == kind) return std::optional<qsizetype>(columnOf(f));
            return std::optional<qsizetype>();
        };
        using F = ImportField;
        if (const auto c = first(Kind::notANumber, {{F::costPrice, &cost}, {F::sellPrice, &sell}})) {
            fail("import_err_price", *c);
            continue;
        }
        if (const auto c = first(Kind::notANumber, {{F::quantity, &quantity}, {F::lowStock, &low}})) {
            fail("import_err_qty", *c);
            continue;
        }
        if (const auto c =
                first(Kind::tooLarge,
                      {{F::costPrice, &cost}, {F::sellPrice, &sell}, {F::quantity, &quantity}, {F::lowStock, &low}})) {
            fail("import_err_too_large", *c);
            continue;
        }
        // Last: a row left out for its name alone is one that adding it anyway imports.
        if (heldNames.contains(folded)) {
            fail("import_err_name_held", columnOf(ImportField::name));
            continue;
        }
        const QString unit = cell(ImportField::unit).toLower();
        // What the checks above leave is a number or an empty cell, which is 0.
        const auto figure = [](const TypedNumber& n) { return n.kind() == Kind::blank ? 0 : n.checked(); };
        out.good.append(ImportRow{storedName(name), presentOrNone(cell(ImportField::category)), presentOrNone(code),
                                  figure(cost), figure(sell), figure(quantity),
                                  unit.isEmpty() ? QStringLiteral("piece") : unit, figure(low)});
        out.goodRowNumbers.append(rowNumber);
    }
    // Of a print, a price far out of line with its column is checked on every
    // check of the table, whatever the columns are read as.
    if (table.printed()) flagPricesOutOfLine(out, mapping);
    out.good.squeeze();
    out.goodRowNumbers.squeeze();
    return out;
}

ImportCheck checkImport(const QList<QStringList>& rows, const QList<ImportField>& mapping, DecimalMark mark) {
    return checkImport(ImportTable::fromRows(rows), mapping, mark);
}

namespace {

void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Rows of a printed list whose name ends in a barcode's run of digits while
// the row has no barcode of its own (its cell empty, or no column titled for
// codes): a name that fills its column stands closer to the barcode beside it
// than two cells stand apart, and the two read as one cell. Such rows are
// flagged as not lining up with the titles, never stored with the code in the
// name.
bool isAsciiDigitAt(const QString& s, qsizetype i) { return s[i] >= u'0' && s[i] <= u'9'; }

void flagCodesRunIntoNames(const QList<QStringList>& rows, QStringList& problems) {
    if (rows.isEmpty()) return;
    const QList<ImportField> mapping = guessMapping(rows.front());
    const qsizetype nameAt = mapping.indexOf(ImportField::name), codeAt = mapping.indexOf(ImportField::barcode);
    if (nameAt < 0) return;
    constexpr qsizetype kShortestCode = 8;  // EAN-8; UPC-A, EAN-13 and GTIN-14 are longer
    problems.resize(rows.size());
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        if (!problems[r].isEmpty() || nameAt >= row.size()) continue;
        if (codeAt >= 0 && codeAt < row.size() && !row[codeAt].trimmed().isEmpty()) continue;
        const QString name = row[nameAt].trimmed();
        qsizetype digits = 0;
        while (digits < name.size() && isAsciiDigitAt(name, name.size() - 1 - digits)) ++digits;
        if (digits >= kShortestCode && digits < name.size() && name[name.size() - 1 - digits].isSpace())
            problems[r] = QStringLiteral("import_err_columns");
    }
}

// A price ten thousand times the middle price of its column, on a list of five
// rows or more: what two numbers run together in a print become (a row joined
// to the next, a price glued to a quantity), never stored as read. The row
// fails with "import_err_price_check" and keeps its place in table order.
void flagPricesOutOfLine(ImportCheck& check, const QList<ImportField>& mapping) {
    constexpr std::int64_t kOutOfLine = 10000;
    constexpr qsizetype kFewest = 5;
    if (check.good.size() < kFewest) return;
    std::vector<bool> flagged(std::size_t(check.good.size()), false);
    std::vector<int> columns(std::size_t(check.good.size()), -1);
    for (const ImportField field : {ImportField::costPrice, ImportField::sellPrice}) {
        const auto value = [&](const ImportRow& r) {
            return field == ImportField::costPrice ? r.costKobo : r.sellKobo;
        };
        std::vector<std::int64_t> values;
        for (const ImportRow& r : check.good)
            if (value(r) > 0) values.push_back(value(r));
        if (qsizetype(values.size()) < kFewest) continue;
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
        const std::int64_t middle = values[values.size() / 2];
        for (qsizetype i = 0; i < check.good.size(); ++i) {
            if (flagged[std::size_t(i)] || value(check.good[i]) / kOutOfLine <= middle) continue;
            flagged[std::size_t(i)] = true;
            columns[std::size_t(i)] = int(mapping.indexOf(field));
        }
    }
    if (std::none_of(flagged.begin(), flagged.end(), [](bool f) { return f; })) return;
    ImportCheck out;
    qsizetype f = 0;
    for (qsizetype i = 0; i < check.good.size(); ++i) {
        const int row = check.goodRowNumbers[i];
        if (!flagged[std::size_t(i)]) {
            out.good.append(check.good[i]);
            out.goodRowNumbers.append(row);
            continue;
        }
        while (f < check.failures.size() && check.failures[f].rowNumber < row) out.failures.append(check.failures[f++]);
        out.failures.append({row, QStringLiteral("import_err_price_check"), columns[std::size_t(i)]});
    }
    while (f < check.failures.size()) out.failures.append(check.failures[f++]);
    check = std::move(out);
}

// A code cell without a digit in a column of digit codes (five or more cells
// with a run of six digits or more, three in four of the filled ones): the end of the name beside it, run on over an
// empty code cell ("Tomatoes big | basket"), not a code. Its row is flagged as
// not lining up with the titles.
void flagWordsInCodeColumn(const QList<QStringList>& rows, QStringList& problems) {
    if (rows.isEmpty()) return;
    const qsizetype codeAt = guessMapping(rows.front()).indexOf(ImportField::barcode);
    if (codeAt < 0) return;
    const auto digitsOnly = [](const QString& t) {
        qsizetype run = 0, longest = 0;
        for (const QChar c : t) run = (c >= u'0' && c <= u'9') ? run + 1 : 0, longest = std::max(longest, run);
        return longest >= 6;
    };
    qsizetype filled = 0, digits = 0;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        if (codeAt >= rows[r].size() || rows[r][codeAt].trimmed().isEmpty()) continue;
        ++filled;
        digits += digitsOnly(rows[r][codeAt].trimmed());
    }
    if (digits < 5 || digits * 4 < filled * 3) return;
    problems.resize(rows.size());
    for (qsizetype r = 1; r < rows.size(); ++r) {
        if (codeAt >= rows[r].size() || !problems[r].isEmpty()) continue;
        const QString code = rows[r][codeAt].trimmed();
        if (!code.isEmpty() && std::none_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            problems[r] = QStringLiteral("import_err_columns");
    }
}

// A cell that holds a number or a code rather than words: digits, with a
// sign, a naira sign, marks or spaces between them ("1,250.00", "-₦5", "6151234600154").
bool numberLike(QStringView cell) {
    cell = cell.trimmed();
    bool digit = false;
    for (const QChar c : cell) {
        if (isAsciiDigit(c)) digit = true;
        else if (c != u'.' && c != u',' && c != u'\'' && c != u'-' && c != u'+' && c != QChar(0x2212) &&
                 c != QChar(0x20A6) && c != u'%' && !isSpaceMark(c))
            return false;
    }
    return digit;
}

// Whether a row reads as column names: two cells or more that the header
// check (guessMapping) gives different fields, and no cell holding a number.
// A title line, one cell across the sheet ("Price list, December"), never does.
bool readsAsHeader(const ImportTable& table, qsizetype row) {
    QSet<ImportField> fields;
    for (qsizetype c = 0; c < table.cellCount(row); ++c) {
        const QStringView cell = table.cell(row, c);
        if (cell.trimmed().isEmpty()) continue;
        if (numberLike(cell)) return false;
        if (const ImportField f = guessOne(cell.toString()); f != ImportField::ignore) fields.insert(f);
    }
    return fields.size() >= 2;
}

bool blankRow(const ImportTable& table, qsizetype row) {
    for (qsizetype c = 0; c < table.cellCount(row); ++c)
        if (!table.cell(row, c).trimmed().isEmpty()) return false;
    return true;
}

// Whether a row looks like an item under these column fields: a number in
// any cell, or two cells filled or more in columns of an item's fields where
// words may stand ("Sugar", "", "bag"). Words in a column of numbers ("Date:
// 18/12/2026" over the quantities) are no item's.
bool looksLikeData(const ImportTable& table, qsizetype row, const QList<ImportField>& mapping) {
    qsizetype filled = 0;
    bool wordsInNumbers = false;
    for (qsizetype c = 0; c < table.cellCount(row); ++c) {
        const QStringView cell = table.cell(row, c);
        if (cell.trimmed().isEmpty()) continue;
        if (numberLike(cell)) return true;
        if (c >= mapping.size() || mapping[c] == ImportField::ignore) continue;
        ++filled;
        wordsInNumbers =
            wordsInNumbers || std::find(kNumberFields.begin(), kNumberFields.end(), mapping[c]) != kNumberFields.end();
    }
    return filled >= 2 && !wordsInNumbers;
}

QList<ImportField> withoutTrailingIgnored(QList<ImportField> mapping) {
    while (!mapping.isEmpty() && mapping.back() == ImportField::ignore) mapping.removeLast();
    return mapping;
}

}  // namespace

ImportTable findHeader(const ImportTable& table) {
    const qsizetype look = std::min<qsizetype>(table.rowCount(), kMostLinesAboveHeader + 1);
    qsizetype header = 0;
    while (header < look && !readsAsHeader(table, header)) ++header;
    if (header == look) return table;  // no row reads as column names: the first row stays the header
    const QList<ImportField> mapping = guessMapping(table.row(header));
    QStringList problems;
    const auto flag = [&](qsizetype row, const char* key) {
        problems.resize(table.rowCount());
        problems[row] = QString::fromLatin1(key);
    };
    // Above the header: titles and empty lines are left out (the page names
    // them); a line that looks like an item is flagged, never dropped unseen.
    for (qsizetype r = 0; r < header; ++r)
        if (!blankRow(table, r) && looksLikeData(table, r, mapping)) flag(r, "import_err_above_header");
    // Under it, before the first item: a second row of column names. The same
    // names again are no item; other names leave it unsure which row names
    // the columns, and no row is read by either.
    for (qsizetype r = header + 1; r < table.rowCount() && r <= header + kMostLinesAboveHeader; ++r) {
        if (readsAsHeader(table, r)) {
            if (withoutTrailingIgnored(guessMapping(table.row(r))) == withoutTrailingIgnored(mapping)) {
                flag(r, "import_err_header_again");
                continue;
            }
            for (qsizetype d = header + 1; d < table.rowCount(); ++d) flag(d, "import_err_two_headers");
            break;
        }
        if (!blankRow(table, r) && looksLikeData(table, r, mapping)) break;
    }
    return table.headedAt(header, problems);
}

ImportFile readImportBytes(const QByteArray& bytes, bool pdf, const QSet<QString>& heldCodes,
                           const QSet<QString>& heldNames) {
    ImportFile out;
    if (pdf) {
        // The reader's pieces are many and small: hand the freed memory back
        // when the reading ends, whether the file was read or refused.
        const struct GiveBack {
            ~GiveBack() { releaseFreedMemory(); }
        } giveBack;
        QList<QStringList> rows;
        QStringList problems;
        try {
            rows = pdfTable(bytes, &problems);
        } catch (const PdfReadError& e) {
            out.errorKey = QStringLiteral("pdf_") + e.code;
            return out;
        } catch (const PdfLimitError&) {
            out.errorKey = QStringLiteral("pdf_too_large");
            return out;
        } catch (const std::exception&) {
            out.errorKey = QStringLiteral("pdf_not_pdf");
            return out;
        }
        if (rows.size() > kMaxImportRows + 1) {
            out.errorKey = QStringLiteral("import_file_too_many_rows");
            return out;
        }
        for (const QStringList& row : std::as_const(rows)) {
            if (row.size() > kMaxImportColumns) {
                out.errorKey = QStringLiteral("import_file_too_many_columns");
                return out;
            }
        }
        if (!rows.isEmpty())
            for (QString& title : rows.front()) title = joinBrokenTitle(title);
        flagCodesRunIntoNames(rows, problems);
        flagWordsInCodeColumn(rows, problems);
        // A header whose titles do not line up with the columns maps no
        // column for sure, nor does one with a title cut off that no field
        // reads (a column of numbers under "ua nt it y" would be left out of
        // every row): no row is taken by it.
        const bool headerUnread =
            !problems.isEmpty() && !rows.isEmpty() &&
            (problems.front() == u"import_err_columns" ||
             (problems.front() == u"import_err_cut_off" && guessMapping(rows.front()).contains(ImportField::ignore)));
        if (!problems.isEmpty()) problems.front().clear();
        if (headerUnread) {
            for (qsizetype r = 1; r < problems.size(); ++r)
                if (problems[r].isEmpty()) problems[r] = QStringLiteral("import_err_columns");
        }
        out.table = ImportTable::fromRows(rows, problems, true);
    } else {
        TextTable text = readTextTable(bytes);
        switch (text.refusal) {
        case TableRefusal::tooManyRows: out.errorKey = QStringLiteral("import_file_too_many_rows"); return out;
        case TableRefusal::tooManyColumns: out.errorKey = QStringLiteral("import_file_too_many_columns"); return out;
        case TableRefusal::none: break;
        }
        out.table = findHeader(text.table);
        out.separator = text.separator;
    }
    if (!out.table.isEmpty()) {
        out.mapping = guessMapping(out.table.row(0));
        out.marks = guessDecimalMark(out.table, out.mapping, out.separator);
        out.check = checkImport(out.table, out.mapping, out.marks.mark, heldCodes, heldNames);
    }
    return out;
}

}  // namespace tavo
