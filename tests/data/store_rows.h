// What a store holds, read as text for tests that check a step wrote nothing
// or left nothing past a bound. Each runs on the store's worker (inside
// TavoDb::run).
#pragma once

#include "data/db.h"
#include "domain/bounds.h"

#include <QString>
#include <QStringList>

namespace tavo::test {

/// Every row of `table`, oldest first, as "table|cell|cell|…" (NULL for none).
inline QStringList tableRows(Db& d, const QString& table) {
    QStringList out;
    for (const ResultRow& r : d.query(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table))) {
        QStringList cells{table};
        for (int i = 0; i < r.size(); ++i) cells << r.at(i).toText().value_or(QStringLiteral("NULL"));
        out << cells.join(u'|');
    }
    return out;
}

/// Every row of every table the schema declares.
inline QStringList schemaRows(Db& d) {
    QStringList out;
    for (const TableMeta* m : meta::allTables) out << tableRows(d, QString::fromLatin1(m->name));
    return out;
}

/// Every row of every table in the file (the schema's and any other), tables
/// by name.
inline QStringList fileRows(Db& d) {
    QStringList out;
    for (const ResultRow& table : d.query(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")))
        out << tableRows(d, table.at(0).toText().value_or(QString()));
    return out;
}

/// Which rows pastBounds() reads: all of them, or those not deleted.
enum class RowsRead { all, live };

/// What the store holds past a bound: "table.column" of each value past its
/// column's bound, and "stock" for each product and location whose stock is.
inline QStringList pastBounds(Db& d, RowsRead rows) {
    QStringList out;
    const QString live = rows == RowsRead::live ? QStringLiteral("deleted = 0 AND ") : QString();
    for (const TableMeta* m : meta::allTables)
        for (int i = 0; i < m->columnCount; ++i) {
            const ColumnMeta& c = m->columns[i];
            if (c.bound == Bound::none) continue;
            const QString sql = QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE %2(%3 > ? OR %3 < ?)")
                                    .arg(QLatin1String(m->name), live, QLatin1String(c.name));
            if (d.queryOne(sql, {boundMax(c.bound), -boundMax(c.bound)}).integer("n") > 0)
                out << QString::fromLatin1(m->name) + u'.' + QString::fromLatin1(c.name);
        }
    for (const ResultRow& r : d.query(QStringLiteral(
             "SELECT SUM(qty_milli) AS q FROM stock_movements WHERE deleted = 0 GROUP BY product_id, location_id")))
        if (!withinBound(Bound::quantity, r.integer("q"))) out << QStringLiteral("stock");
    return out;
}

}  // namespace tavo::test
