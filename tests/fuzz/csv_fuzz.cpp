// libFuzzer target for CSV reading and writing, the item-list table and the
// import checks.
#include "domain/intake/csv_import.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace tavo;

namespace {

bool isControl(QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); }

// A number text is "-"? digits, then "." and digits or nothing.
void checkRows(const ImportCheck& check, qsizetype dataRows) {
    if (check.good.size() + check.failures.size() != dataRows) std::abort();  // one outcome per row
    for (const ImportRow& r : check.good)
        if (r.name.isEmpty() || r.name.size() > kMaxImportCellChars || r.costKobo < 0 || r.sellKobo < 0 ||
            r.qtyMilli < 0 || r.lowStockMilli < 0)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = decodeTextFile(bytes);
    QList<QStringList> rows = parseCsv(text);
    for (const QStringList& row : rows)
        if (row.isEmpty()) std::abort();  // no row is ever empty

    // Writing and reading back gives every row, field for field.
    const QString written = toCsv(rows);
    toExportCsv(QList<CsvRow>{CsvRow{text, std::nullopt}});
    if (parseCsv(written) != rows) std::abort();

    removeControls(rows);
    bool wide = false;
    for (QStringList& row : rows) {
        wide = wide || row.size() > kMaxImportColumns;
        for (QString& cell : row) {
            for (const QChar c : cell)
                if (isControl(c)) std::abort();  // no control character is left in a cell
            cell.truncate(kMaxImportCellChars + 1);
        }
    }

    // The file's table is what parseCsv reads, cleaned and cut, or refused for its width.
    const ImportFile file = readImportBytes(bytes, false);
    if (!file.errorKey.isEmpty()) {
        if (!wide || file.errorKey != QStringLiteral("import_file_too_many_columns")) std::abort();
        return 0;
    }
    if (wide || file.table.rows() != rows) std::abort();
    if (!rows.isEmpty()) {
        checkRows(file.check, rows.size() - 1);
        if (file.check.good != checkImport(file.table, file.mapping, file.marks.mark).good) std::abort();
        for (const DecimalMark mark : {DecimalMark::point, DecimalMark::comma}) {
            checkRows(checkImport(file.table, file.mapping, mark), rows.size() - 1);
            for (const QStringList& row : rows)
                for (const QString& cell : row)
                    for (const ImportField f : {ImportField::sellPrice, ImportField::quantity})
                        if (const auto n = readImportNumber(cell, f, mark).number(); n && *n < 0) std::abort();
        }
    }
    return 0;
}
