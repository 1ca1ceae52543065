// libFuzzer target for CSV reading and writing and the import checks.
#include "domain/intake/csv_import.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace tavo;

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
    for (const QStringList& row : rows)
        for (const QString& cell : row)
            for (const QChar c : cell)
                if (c.unicode() < 0x20) std::abort();  // no control character is left in a cell

    if (!rows.isEmpty()) {
        const DecimalMark mark = decimalMarkFor(csvSeparator(text));
        const ImportCheck check = checkImport(rows, guessMapping(rows.front()), mark);
        if (check.good.size() + check.failures.size() != rows.size() - 1) std::abort();  // one outcome per row
        for (const ImportRow& r : check.good)
            if (r.name.isEmpty() || r.name.size() > kMaxImportCellChars || r.costKobo < 0 || r.sellKobo < 0 ||
                r.qtyMilli < 0 || r.lowStockMilli < 0)
                std::abort();
    }
    return 0;
}
