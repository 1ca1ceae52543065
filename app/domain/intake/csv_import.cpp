#include "domain/intake/csv_import.h"

#include "domain/fold.h"
#include "domain/money.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace tavo {

namespace {

constexpr std::array kFields{ImportField::name,     ImportField::category, ImportField::barcode,
                             ImportField::costPrice, ImportField::sellPrice, ImportField::quantity,
                             ImportField::unit,     ImportField::lowStock, ImportField::ignore};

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

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isGroupMark(QChar c) { return c == u'.' || c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F); }

// A number written with a decimal comma ("1.234,50", "1 234,5", "-₦800,50") in the
// form parseNaira and parseQtyMilli read ("1234.50"); nothing when a thousands mark
// does not stand between digit groups of three, or a second comma follows.
std::optional<QString> withDecimalPoint(const QString& cell) {
    QString out;
    out.reserve(cell.size());
    bool comma = false;
    bool grouped = false;
    int digits = 0;  // digits just before position i
    const qsizetype n = cell.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = cell[i];
        if (isAsciiDigit(c)) {
            ++digits;
            out += c;
            continue;
        }
        if (c == u',') {
            if (comma) return std::nullopt;
            comma = true;
            out += u'.';
        } else if (isGroupMark(c) && digits > 0 && i + 1 < n && isAsciiDigit(cell[i + 1])) {
            // Thousands: up to three digits before the first mark, then groups of exactly three.
            if (comma || digits > 3 || (grouped && digits != 3)) return std::nullopt;
            const bool three = i + 3 < n && isAsciiDigit(cell[i + 2]) && isAsciiDigit(cell[i + 3]);
            if (!three || (i + 4 < n && isAsciiDigit(cell[i + 4]))) return std::nullopt;
            grouped = true;
        } else if (c == u'.') {
            return std::nullopt;
        } else {
            out += c;
        }
        digits = 0;
    }
    return out;
}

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

DecimalMark decimalMarkFor(QChar separator) { return separator == u';' ? DecimalMark::comma : DecimalMark::point; }

void removeControls(QList<QStringList>& rows) {
    const auto isControl = [](QChar c) { return c.unicode() < 0x20; };
    for (QStringList& row : rows) {
        for (QString& cell : row) {
            if (std::none_of(cell.cbegin(), cell.cend(), isControl)) continue;
            QString clean;
            clean.reserve(cell.size());
            for (const QChar c : cell) {
                if (!isControl(c)) clean += c;
                else if (c >= u'\t' && c <= u'\r') clean += u' ';
            }
            cell = std::move(clean);
        }
    }
}

QList<ImportField> guessMapping(const QStringList& header) {
    QList<ImportField> out;
    out.reserve(header.size());
    for (const QString& cell : header) out.append(guessOne(cell));
    return out;
}

ImportCheck checkImport(const QList<QStringList>& rows, const QList<ImportField>& mapping, DecimalMark mark) {
    // The leftmost column of each field, or -1.
    std::array<qsizetype, kFields.size()> column;
    column.fill(-1);
    for (qsizetype i = 0; i < mapping.size(); ++i) {
        auto& c = column[std::size_t(mapping[i])];
        if (c < 0) c = i;
    }

    ImportCheck out;
    QSet<QString> seen;
    for (qsizetype p = 1; p < rows.size(); ++p) {
        const QStringList& row = rows[p];
        const int rowNumber = int(p + 1);
        const auto cell = [&](ImportField f) {
            const qsizetype c = column[std::size_t(f)];
            return c >= 0 && c < row.size() ? row[c].trimmed() : QString();
        };
        const auto fail = [&](const char* key) { out.failures.append({rowNumber, QString::fromLatin1(key)}); };

        if (std::any_of(row.cbegin(), row.cend(), [](const QString& s) { return s.size() > kMaxImportCellChars; })) {
            fail("import_err_too_long");
            continue;
        }
        const QString name = cell(ImportField::name);
        if (name.isEmpty()) {
            fail("import_err_no_name");
            continue;
        }
        const QString lower = foldCase(name);
        if (seen.contains(lower)) {
            fail("import_err_duplicate");
            continue;
        }
        seen.insert(lower);

        // A number cell in the form the parsers read; nothing when its marks are wrong.
        const auto number = [&](ImportField f) -> std::optional<QString> {
            const QString s = cell(f);
            return mark == DecimalMark::comma ? withDecimalPoint(s) : std::optional(s);
        };
        const auto money = [&](ImportField f) -> std::optional<std::int64_t> {
            const std::optional<QString> s = number(f);
            if (!s) return std::nullopt;
            return s->isEmpty() ? std::optional<std::int64_t>(0) : parseNaira(*s);
        };
        const auto qty = [&](ImportField f) -> std::optional<std::int64_t> {
            const std::optional<QString> s = number(f);
            if (!s) return std::nullopt;
            return s->isEmpty() ? std::optional<std::int64_t>(0) : parseQtyMilli(*s);
        };
        const auto cost = money(ImportField::costPrice), sell = money(ImportField::sellPrice);
        const auto quantity = qty(ImportField::quantity), low = qty(ImportField::lowStock);
        if (!cost || !sell || *cost < 0 || *sell < 0) {
            fail("import_err_price");
            continue;
        }
        if (!quantity || !low) {
            fail("import_err_qty");
            continue;
        }
        const QString unit = cell(ImportField::unit).toLower();
        out.good.append(ImportRow{name, presentOrNone(cell(ImportField::category)), presentOrNone(cell(ImportField::barcode)),
                                  *cost, *sell, *quantity, unit.isEmpty() ? QStringLiteral("piece") : unit, *low});
        out.goodRowNumbers.append(rowNumber);
    }
    return out;
}

}  // namespace tavo
