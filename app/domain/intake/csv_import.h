// Item-list import: which column holds which item field, and the check of every
// row of a table read from a CSV, text or PDF file.
#pragma once

#include "domain/intake/csv.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tavo {

/// The item field a column holds, in the order the import screen lists them; the
/// label of each is the translation of "field_" + importFieldName.
enum class ImportField { name, category, barcode, costPrice, sellPrice, quantity, unit, lowStock, ignore };

/// Every field in declared order.
QList<ImportField> allImportFields();
/// "name", "category", "barcode", "costPrice", "sellPrice", "quantity", "unit", "lowStock", "ignore".
QString importFieldName(ImportField f);

/// One row that passed the checks.
struct ImportRow {
    QString name;                     // trimmed, never empty
    std::optional<QString> category;  // trimmed; absent when empty
    std::optional<QString> barcode;   // trimmed; absent when empty
    std::int64_t costKobo = 0;        // never negative
    std::int64_t sellKobo = 0;        // never negative
    std::int64_t qtyMilli = 0;        // never negative
    QString unit = QStringLiteral("piece");  // lower-case
    std::int64_t lowStockMilli = 0;   // never negative

    bool operator==(const ImportRow&) const = default;
};

/// A row that failed: its 1-based position in the table (the header is row 1)
/// and the translation key of its first problem.
struct ImportFailure {
    int rowNumber = 0;
    QString key;

    bool operator==(const ImportFailure&) const = default;
};

/// Every data row gives exactly one good row or one failure, in table order.
struct ImportCheck {
    QList<ImportRow> good;
    QList<ImportFailure> failures;
    /// The table row number of each good row (the header is row 1), in step with `good`.
    QList<int> goodRowNumbers;
};

/// The longest cell a row may hold; a longer one fails its row.
inline constexpr qsizetype kMaxImportCellChars = 1000;

/// How a file writes the fraction of its numbers.
enum class DecimalMark {
    point,  ///< "1,200.50": "." before the fraction, "," between thousands
    comma,  ///< "1.200,50" or "1 200,50": "," before the fraction, "." or a space between thousands
};

/// The decimal mark of a CSV file with this separator: a file separated by ";"
/// is what a spreadsheet in a decimal-comma locale saves, so its numbers use ",".
DecimalMark decimalMarkFor(QChar separator);

/// Every text cell read from a file, cleaned of control characters: tab, LF, VT,
/// FF and CR inside a cell become a space, and the other C0 controls (NUL among
/// them) are removed.
void removeControls(QList<QStringList>& rows);

/// A first guess of each header cell's field, from words such as "name", "price",
/// "qty" and "unit".
QList<ImportField> guessMapping(const QStringList& header);

/// Checks every row after the header against the mapping (one field per header
/// column; of several columns with one field only the leftmost is read).
/// Problems: "import_err_too_long" (a cell longer than kMaxImportCellChars),
/// "import_err_no_name", "import_err_duplicate" (a name that came earlier,
/// ignoring case), "import_err_price", "import_err_qty". Prices and quantities
/// are read with the file's decimal mark.
ImportCheck checkImport(const QList<QStringList>& rows, const QList<ImportField>& mapping,
                        DecimalMark mark = DecimalMark::point);

}  // namespace tavo
