// Item-list import: which column holds which item field, and the check of every
// row of a table read from a CSV, text or PDF file.
#pragma once

#include "domain/bounds.h"
#include "domain/intake/csv.h"
#include "domain/intake/import_table.h"

#include <QList>
#include <QSet>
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
    QString name;                            // trimmed, composed (NFC), never empty
    std::optional<QString> category;         // trimmed; absent when empty
    std::optional<QString> barcode;          // trimmed; absent when empty
    std::int64_t costKobo = 0;               // never negative
    std::int64_t sellKobo = 0;               // never negative
    std::int64_t qtyMilli = 0;               // never negative
    QString unit = QStringLiteral("piece");  // lower-case
    std::int64_t lowStockMilli = 0;          // never negative

    bool operator==(const ImportRow&) const = default;
};

/// A row that failed: its 1-based row number as the file counts its rows (the
/// header is row 1, or the row after the lines above it: ImportTable::linesAbove),
/// the translation key of its first problem and the column (0-based) whose cell
/// it is in, or -1 when it is the row's as a whole.
struct ImportFailure {
    int rowNumber = 0;
    QString key;
    int column = -1;

    bool operator==(const ImportFailure&) const = default;
};

/// Every data row gives exactly one good row or one failure, in table order.
struct ImportCheck {
    QList<ImportRow> good;
    QList<ImportFailure> failures;
    /// The file's row number of each good row (as ImportFailure::rowNumber), in step with `good`.
    QList<int> goodRowNumbers;
};

/// The decimal mark a table's numbers show, and whether they show it.
struct DecimalMarkGuess {
    DecimalMark mark = DecimalMark::point;
    /// The numbers decide the mark: some can be read only with it and none only
    /// with the other. Otherwise (only numbers like "1,000", or some of each)
    /// the mark is the likelier one and the shopkeeper should see it and may
    /// switch it.
    bool decided = false;

    bool operator==(const DecimalMarkGuess&) const = default;
};

/// The decimal mark of the number cells of a table (the columns that the
/// mapping reads as prices or quantities, header row excluded), whatever the
/// file's separator: a comma followed by one, two or four or more digits at the
/// end of a number is a decimal comma; a mark between groups of exactly three
/// digits is a thousands mark (so is a mark that comes twice, or before the
/// other one); a single mark before three digits in a price is a thousands
/// mark too, a price having at most two decimals. When the cells decide
/// nothing, a ";" separator (what a spreadsheet in a decimal-comma locale
/// saves) gives the comma, any other the point.
DecimalMarkGuess guessDecimalMark(const ImportTable& table, const QList<ImportField>& mapping, QChar separator);

/// The number in a price cell (kobo) or a quantity cell (thousandths),
/// read with the file's decimal mark by the one reader of typed numbers
/// (readTypedKobo, readTypedMilli) within the field's bound; a naira sign may
/// stand after the number as well as before it ("1.500,00 ₦").
TypedNumber readImportNumber(QStringView cell, ImportField field, DecimalMark mark);

/// Every text cell cleaned as cleanCell cleans it.
void removeControls(QList<QStringList>& rows);

/// A first guess of each header cell's field, from words such as "name", "price",
/// "qty" and "unit".
QList<ImportField> guessMapping(const QStringList& header);

/// Checks every row after the header against the mapping (one field per header
/// column; of several columns with one field only the leftmost is read).
/// Problems: "import_err_too_long" (a cell longer than kMaxImportCellChars),
/// the table's own problem of the row (ImportTable::rowProblem),
/// "import_err_total_row" (a row without a barcode named as a total, "Total",
/// "Sub-total:", "Àpapọ̀", or whose every figure is the sum of its column over
/// the item rows above, since the last total row or over the whole list),
/// "import_err_no_name", "import_err_duplicate" (a name that came earlier,
/// after NFC and case folding), "import_err_name_only" (a name and no other
/// cell the mapping reads, where other rows fill such cells: a section title), "import_err_code_shortened" (a barcode a
/// spreadsheet shortened: "6.15123E+12", "###"), "import_err_code_shape" (a
/// barcode no scanner types: white space or a line break inside, full-width
/// digits; a spreadsheet's "=\"…\"", leading apostrophe, ".0" or exact
/// exponent are taken off and the digits stored), "import_err_code_dressed" (a
/// number's dress or a formula around the digits: a sign, brackets, a trailing
/// mark, a decimal part, "x10^", Indian grouping, "=…", a second apostrophe;
/// "…E0" keeps its digits), "import_err_two_codes" (two codes or more in one
/// cell parted by "/", "," or ";", or GS1 codes run together by "-", "+", "&"
/// or "_"), "import_err_code_zero" (seven or eleven digits
/// that are a valid EAN-8 or UPC-A with a leading 0),
/// "import_err_duplicate_barcode" (a barcode that
/// came earlier), "barcode_held_by_other" (a barcode among `heldCodes`, the
/// codes the shop's items already hold), "import_err_name_held" (a name among
/// `heldNames`, the shop's item names as foldCase folds them; pass none to add
/// such rows anyway), "import_err_too_narrow" (a price or
/// quantity shown as "###"), "import_err_price", "import_err_qty".
/// Prices and quantities are read with the file's decimal mark
/// (readImportNumber); a number past its bound fails its row as too large.
/// Of a printed table (ImportTable::printed), a price ten thousand times the
/// middle of its column fails with "import_err_price_check", on every check.
ImportCheck checkImport(const ImportTable& table, const QList<ImportField>& mapping,
                        DecimalMark mark = DecimalMark::point, const QSet<QString>& heldCodes = {},
                        const QSet<QString>& heldNames = {});
/// checkImport of the table of these rows (ImportTable::fromRows).
ImportCheck checkImport(const QList<QStringList>& rows, const QList<ImportField>& mapping,
                        DecimalMark mark = DecimalMark::point);

/// The most lines a CSV or text file may hold above its column names.
inline constexpr qsizetype kMostLinesAboveHeader = 20;

/// The table of a CSV or text file headed by its column names: the first row
/// among its first kMostLinesAboveHeader + 1 that reads as column names (two
/// cells or more that guessMapping gives different fields, no number among
/// its cells). The lines above it (a title, an empty line) are kept apart
/// (ImportTable::linesAbove); one that looks like an item (a number, or two
/// cells of the header's fields) fails with "import_err_above_header". Under
/// the header, before the first item, the same column names again fail with
/// "import_err_header_again", and other column names make it unsure which row
/// names the columns: every row then fails with "import_err_two_headers".
/// When no row reads as column names, the first row stays the header.
ImportTable findHeader(const ImportTable& table);

/// What reading an item-list file gives: its table with the guessed mapping,
/// the decimal mark of its numbers and the check of every row, or the
/// translation key of why it could not be read.
struct ImportFile {
    ImportTable table;
    QList<ImportField> mapping;
    DecimalMarkGuess marks;
    ImportCheck check;
    QChar separator = u',';  ///< of a CSV or text file; "," for a PDF
    /// "pdf_" + code, "import_file_too_many_rows" or "import_file_too_many_columns"
    QString errorKey;
};

/// Reads an item list from the bytes of a file: through the PDF reader when
/// `pdf`, else as CSV text (readTextTable). A table with more than
/// kMaxImportRows rows after its header or kMaxImportColumns columns is refused;
/// cells are cleaned and cut as ImportTable keeps them. The rows are checked
/// against the shop's `heldCodes` and `heldNames` (checkImport). Of a PDF, a
/// row is also flagged when a word stands in its column of digit codes or the
/// header's titles do not line up ("import_err_columns"), and a price ten
/// thousand times the middle of its column fails with "import_err_price_check".
/// Never throws.
ImportFile readImportBytes(const QByteArray& bytes, bool pdf, const QSet<QString>& heldCodes = {},
                           const QSet<QString>& heldNames = {});

}  // namespace tavo
