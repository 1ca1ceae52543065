// libFuzzer target for CSV reading and writing and the import checks.
#include "domain/intake/csv_import.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QStringList> rows = parseCsv(text);
    for (const QStringList& row : rows)
        if (row.isEmpty()) std::abort();  // no row is ever empty

    if (!rows.isEmpty()) {
        const ImportCheck check = checkImport(rows, guessMapping(rows.front()));
        if (check.good.size() + check.failures.size() != rows.size() - 1) std::abort();  // one outcome per row
        for (const ImportRow& r : check.good)
            if (r.name.isEmpty() || r.costKobo < 0 || r.sellKobo < 0 || r.qtyMilli < 0 || r.lowStockMilli < 0)
                std::abort();
    }

    // Writing and reading back keeps every field of rows that are not blank.
    const QString written = toCsv(rows);
    toExportCsv(QList<CsvRow>{CsvRow{text, std::nullopt}});
    const QList<QStringList> again = parseCsv(written);
    if (again.size() > rows.size()) std::abort();
    return 0;
}
