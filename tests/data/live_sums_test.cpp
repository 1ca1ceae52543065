// Every sum and count the program makes over a synchronised table counts its
// live rows only: a row retired by a fix or by a peer (deleted = 1) stays in
// the store for sync, and must drop out of every figure. The SQL the source
// writes is read from its string literals, statement by statement, and each
// SELECT that adds up or counts (directly, or through a held sum's "%N") is
// checked to filter each synchronised table it reads on its own `deleted`.
#include "data/tables.g.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace tavo {
namespace {

/// The SQL text of each C++ statement of `source`: its string literals joined,
/// comments left out. A statement ends at a ';', '{' or '}' outside literals.
QStringList statementsOf(const QString& source) {
    QStringList out;
    QString current;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source[i];
        if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            while (i < n && source[i] != u'\n') ++i;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            i = source.indexOf(QStringLiteral("*/"), i + 2);
            if (i < 0) break;
            ++i;
        } else if (c == u'\'') {
            // a character literal: ';' or '"' inside it is no code
            for (++i; i < n && source[i] != u'\''; ++i)
                if (source[i] == u'\\') ++i;
        } else if (c == u'"') {
            QString literal;
            for (++i; i < n && source[i] != u'"'; ++i) {
                if (source[i] == u'\\' && i + 1 < n) ++i;
                literal += source[i];
            }
            current += literal + u' ';
        } else if (c == u';' || c == u'{' || c == u'}') {
            if (current.contains(QLatin1String("SELECT"), Qt::CaseInsensitive)) out << current;
            current.clear();
        }
    }
    if (!current.isEmpty()) out << current;
    return out;
}

/// One SELECT of a statement: its own text (nested SELECTs blanked out) and
/// whether it or a SELECT around it adds up or counts.
struct Scope {
    QString own;
    bool aggregates = false;
};

bool aggregatesItself(const QString& own) {
    static const QRegularExpression aggregate(QStringLiteral(R"(\b(SUM|COUNT|TOTAL)\s*\()"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (aggregate.match(own).hasMatch()) return true;
    // A held sum (heldSumSql) comes in through a placeholder among the columns.
    static const QRegularExpression select(
        QStringLiteral(R"(\bSELECT\b(.*?)\bFROM\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression placeholder(QStringLiteral(R"(%[1-9])"));
    const auto m = select.match(own);
    return m.hasMatch() && placeholder.match(m.captured(1)).hasMatch();
}

/// The SELECT starting at `from` (just past its opening parenthesis when
/// nested), up to the parenthesis that closes it; nested SELECTs are scopes
/// of their own, reported after their parent.
void scopesOf(const QString& sql, qsizetype from, bool outerAggregates, QList<Scope>& out, qsizetype* end) {
    static const QRegularExpression nestedSelect(QStringLiteral(R"(^\(\s*SELECT\b)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    Scope scope;
    struct Child {
        qsizetype at;
    };
    QList<Child> children;
    int depth = 0;
    qsizetype i = from;
    for (; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == u'(') {
            if (nestedSelect.match(QStringView(sql).mid(i)).hasMatch()) {
                children << Child{i + 1};
                // skip the nested SELECT; it is read below with this one's verdict
                int d = 1;
                for (++i; i < sql.size() && d > 0; ++i) {
                    if (sql[i] == u'(') ++d;
                    if (sql[i] == u')') --d;
                }
                --i;
                scope.own += QStringLiteral(" (…) ");
                continue;
            }
            ++depth;
        } else if (c == u')') {
            if (depth == 0) break;
            --depth;
        }
        scope.own += c;
    }
    if (end) *end = i;
    scope.aggregates = outerAggregates || aggregatesItself(scope.own);
    out << scope;
    for (const Child& child : children) scopesOf(sql, child.at, scope.aggregates, out, nullptr);
}

QList<Scope> scopesOf(const QString& statement) {
    // From the first SELECT to the end of the statement (UNIONs included),
    // again after a stray closing parenthesis.
    static const QRegularExpression select(QStringLiteral(R"(\bSELECT\b)"), QRegularExpression::CaseInsensitiveOption);
    QList<Scope> out;
    for (qsizetype at = 0;;) {
        const auto m = select.match(statement, at);
        if (!m.hasMatch()) break;
        qsizetype end = 0;
        scopesOf(statement, m.capturedStart(), false, out, &end);
        at = std::max(end + 1, m.capturedEnd());
    }
    return out;
}

/// What each SELECT that adds up or counts reads without filtering on its
/// `deleted` column: "table" or "table alias".
QStringList unfilteredSums(const QString& statement, const QSet<QString>& synced) {
    static const QRegularExpression read(
        QStringLiteral(R"(\b(LEFT\s+(?:OUTER\s+)?JOIN|FROM|JOIN)\s+(\w+)(?:\s+(?:AS\s+)?(\w+))?)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QSet<QString> keywords{"where", "on",  "join",    "left",  "inner", "cross",   "group", "order",
                                        "limit", "not", "indexed", "union", "using", "natural", "outer", "having"};
    QStringList out;
    for (const Scope& scope : scopesOf(statement)) {
        if (!scope.aggregates) continue;
        struct Read {
            QString table, alias;
        };
        QList<Read> reads;
        for (auto it = read.globalMatch(scope.own); it.hasNext();) {
            const auto m = it.next();
            // A LEFT JOIN looks up what a row of the sum is (its sale's
            // location, its user's name): it adds or takes away no row.
            if (m.captured(1).startsWith(QLatin1String("LEFT"), Qt::CaseInsensitive)) continue;
            QString alias = m.captured(3);
            if (keywords.contains(alias.toLower())) alias.clear();
            reads << Read{m.captured(2), alias};
        }
        for (const Read& r : reads) {
            if (!synced.contains(r.table)) continue;
            const QString who = r.alias.isEmpty() ? r.table : r.alias;
            const QRegularExpression qualified(QStringLiteral(R"(\b%1\.deleted\s*=\s*(0|false)\b)").arg(who));
            static const QRegularExpression bare(QStringLiteral(R"((?<![.\w])deleted\s*=\s*(0|false)\b)"));
            const bool ok = qualified.match(scope.own).hasMatch() ||
                            ((r.alias.isEmpty() || reads.size() == 1) && bare.match(scope.own).hasMatch());
            if (!ok) out << (r.table + (r.alias.isEmpty() ? QString() : u' ' + r.alias));
        }
    }
    return out;
}

/// What each SELECT reads of a synchronised table (FROM, JOIN and LEFT JOIN
/// alike) without filtering on that table's `deleted`: "table" or "table
/// alias". A read that must see deleted rows is listed with its reason.
QStringList unfilteredReads(const QString& statement, const QSet<QString>& synced) {
    static const QRegularExpression read(
        QStringLiteral(R"(\b(LEFT\s+(?:OUTER\s+)?JOIN|FROM|JOIN)\s+(\w+)(?:\s+(?:AS\s+)?(\w+))?)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QSet<QString> keywords{"where", "on",  "join",    "left",  "inner", "cross",   "group", "order",
                                        "limit", "not", "indexed", "union", "using", "natural", "outer", "having"};
    QStringList out;
    for (const Scope& scope : scopesOf(statement)) {
        struct Read {
            QString table, alias;
        };
        QList<Read> reads;
        for (auto it = read.globalMatch(scope.own); it.hasNext();) {
            const auto m = it.next();
            QString alias = m.captured(3);
            if (keywords.contains(alias.toLower())) alias.clear();
            reads << Read{m.captured(2), alias};
        }
        for (const Read& r : reads) {
            if (!synced.contains(r.table)) continue;
            const QString who = r.alias.isEmpty() ? r.table : r.alias;
            const QRegularExpression qualified(
                QStringLiteral(R"re((?<![\w])"?%1"?\."?deleted"?\s*=\s*(0|false)\b)re").arg(who));
            static const QRegularExpression bare(QStringLiteral(R"re((?<![.\w"])"?deleted"?\s*=\s*(0|false)\b)re"));
            const bool ok = qualified.match(scope.own).hasMatch() ||
                            ((r.alias.isEmpty() || reads.size() == 1) && bare.match(scope.own).hasMatch());
            if (!ok) out << (r.table + (r.alias.isEmpty() ? QString() : u' ' + r.alias));
        }
    }
    return out;
}

QSet<QString> syncedTables() {
    QSet<QString> out;
    for (const TableMeta* t : meta::allTables)
        if (t->synced) out.insert(QString::fromLatin1(t->name));
    return out;
}

// The reader itself, on texts of the shapes the source writes.
TEST(LiveSums, TheReaderFindsASumThatLeavesRetiredRowsIn) {
    const QSet<QString> synced = syncedTables();
    struct Case {
        const char* source;
        QStringList missing;
    };
    const Case cases[] = {
        {R"x(q("SELECT SUM(amount_kobo) AS t FROM payments WHERE shift_id = ?");)x", {"payments"}},
        {R"x(q("SELECT SUM(amount_kobo) AS t FROM payments WHERE shift_id = ? AND deleted = 0");)x", {}},
        {R"x(q("SELECT COALESCE(%1,0) AS t FROM expenses e" " WHERE e.shift_id = ?").arg(held);)x", {"expenses e"}},
        {R"x(q("SELECT COALESCE(%1,0) AS t FROM expenses e" " WHERE e.deleted = 0").arg(held);)x", {}},
        {R"x(q("SELECT %1 FROM payments p JOIN sales s ON s.id = p.sale_id WHERE p.deleted = 0").arg(h);)x",
         {"sales s"}},
        {R"x(q("SELECT %1 FROM payments p LEFT JOIN sales s ON s.id = p.sale_id WHERE p.deleted = 0").arg(h);)x", {}},
        {R"x(q("SELECT count(*) AS n FROM (SELECT DISTINCT m.product_id FROM stock_movements m WHERE m.x = 1)");)x",
         {"stock_movements m"}},
        {R"x(q("SELECT p.id, (SELECT SUM(m.qty_milli) FROM stock_movements m WHERE m.product_id = p.id) AS q"
              " FROM products p WHERE p.deleted = 0");)x",
         {"stock_movements m"}},
        // a plain read is not a sum (sync reads retired rows on purpose)
        {R"x(q("SELECT id, deleted FROM payments WHERE updated_at > ?");)x", {}},
        {R"x(q("SELECT COUNT(*) AS n FROM sync_outbox");)x", {}},
        {R"x(// q("SELECT SUM(x) FROM payments");
            q("SELECT 1");)x",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        QStringList found;
        for (const QString& statement : statementsOf(QString::fromUtf8(c.source)))
            found << unfilteredSums(statement, synced);
        EXPECT_EQ(found, c.missing);
    }
}

TEST(LiveSums, EverySumOverASyncedTableCountsLiveRowsOnly) {
    const QSet<QString> synced = syncedTables();
    ASSERT_TRUE(synced.contains(QStringLiteral("payments")) && synced.contains(QStringLiteral("debt_entries")));
    const QString root = QStringLiteral(TAVO_SOURCE_DIR "/app");
    int sums = 0;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        for (const QString& statement : statementsOf(QString::fromUtf8(file.readAll()))) {
            for (const Scope& s : scopesOf(statement)) sums += s.aggregates;
            const QStringList missing = unfilteredSums(statement, synced);
            EXPECT_TRUE(missing.isEmpty())
                << path.mid(root.size() + 1).toStdString() << ": " << missing.join(QStringLiteral(", ")).toStdString()
                << " counted with retired rows in\n  " << statement.toStdString();
        }
    }
    // The reader found the program's sums (the drawer, the report, stock...).
    EXPECT_GT(sums, 20);
}

}  // namespace
}  // namespace tavo

namespace tavo {
namespace {

/// The hand-written reads that must see deleted rows, each with its reason:
/// a whole file, or one read ("table alias") of the statements of a file that
/// hold a piece of text. Every other SELECT over a synchronised table, in a
/// FROM or a JOIN of any kind, reads its live rows only, as the query layer's
/// typed reads do.
struct SeesDeleted {
    const char* file;
    const char* read;     ///< nullptr: every read of the file
    const char* snippet;  ///< a piece of the statement's SQL
    const char* why;
};
const SeesDeleted kSeesDeletedRows[] = {
    {"app/data/sync.cpp", nullptr, nullptr, "sync sends and takes every row as it stands, deleted ones included"},
    {"app/data/sync_conflicts.cpp", nullptr, nullptr, "a conflict is about rows either side may have retired"},
    {"app/data/sync_triggers.cpp", nullptr, nullptr, "the outbox queues a deleted row as any other"},
    {"app/data/sale_off.h", "sale_lines ol", "ol.deleted = 1",
     "whether a line of the sale was retired: a sale that lost one may no longer add up"},
    {"app/data/sale_off.h", "payments op", "op.deleted = 1",
     "whether a payment of the sale was retired: a sale that lost one may no longer add up"},
    {"app/data/grow_repo.cpp", "sales", "SELECT number FROM sales WHERE id = ?",
     "the receipt number in a unit's history, its sale deleted since or not"},
    {"app/data/grow_repo.cpp", "products p", "l.sent_milli AS sent", "the name of an item sent, deleted since or not"},
    {"app/data/report_repo.cpp", "sales s", "FROM payments p LEFT JOIN sales s",
     "the sale's location and seller that a payment is filtered by; the payment's own flag decides"},
    {"app/data/report_repo.cpp", "stock_count_lines l", "FROM stock_count_lines l",
     "a count's lines are never deleted; the count report reads them all"},
    {"app/data/report_repo.cpp", "products p", "FROM stock_count_lines l",
     "item names of a count, deleted since or not"},
    {"app/data/report_repo.cpp", "users u", "SELECT DISTINCT u.name FROM sales s JOIN users u",
     "the staff who sold, taken off since or not"},
    {"app/data/report_repo.cpp", "sales s", "FROM debt_entries d LEFT JOIN sales s",
     "the Fix's lead names the sale of a held entry"},
    {"app/data/sales_repo.cpp", "users u", "LEFT JOIN users u ON u.id = s.user_id",
     "the seller's name on an exported line, taken off since or not"},
    {"app/data/grow_repo.cpp", "customers cu", "LEFT JOIN customers cu ON cu.id = p.customer_id",
     "the payer's name on a held payment's lead, taken off since or not"},
    {"app/data/items_repo.cpp", "locations l", "FROM stock_movements m JOIN transfers t",
     "the name of the place a phone is on its way to, taken off since or not"},
    {"app/data/items_repo.cpp", "products", "SELECT name FROM products WHERE id = ?",
     "the name of the item a refused serial's unit belongs to, deleted since or not"},
    {"app/data/items_repo.cpp", "stock_movements", "SELECT reason FROM stock_movements WHERE qty_milli > 0",
     "how a unit arrived: its history"},
};

bool listed(const QString& file, const QString& read, const QString& statement) {
    for (const SeesDeleted& s : kSeesDeletedRows) {
        if (file != QLatin1String(s.file)) continue;
        if (!s.read) return true;
        if (read == QLatin1String(s.read) && statement.contains(QLatin1String(s.snippet))) return true;
    }
    return false;
}

TEST(LiveReads, TheReaderFindsAJoinOrAReadThatLeavesDeletedRowsIn) {
    const QSet<QString> synced = syncedTables();
    struct Case {
        const char* source;
        QStringList missing;
    };
    const Case cases[] = {
        // the report's streamed rows: a sale with its lines
        {R"x(q("SELECT s.rowid, l.product_id FROM sales s LEFT JOIN sale_lines l ON l.sale_id = s.id"
              " WHERE s.deleted = 0");)x",
         {"sale_lines l"}},
        {R"x(q("SELECT s.rowid, l.product_id FROM sales s LEFT JOIN sale_lines l ON l.sale_id = s.id"
              " AND l.deleted = 0 WHERE s.deleted = 0");)x",
         {}},
        // the reminder's items
        {R"x(q("SELECT DISTINCT l.product_name FROM debt_entries e JOIN sale_lines l ON l.sale_id = e.sale_id"
              " WHERE e.party_id = ? AND e.deleted = 0");)x",
         {"sale_lines l"}},
        // a greatest value and a CTE are reads like any other
        {R"x(q("SELECT MAX(created_at) AS t FROM payments WHERE shift_id = ?");)x", {"payments"}},
        {R"x(q("WITH d AS (SELECT party_id, amount_kobo FROM debt_entries) SELECT * FROM d");)x", {"debt_entries"}},
        {R"x(q("SELECT id FROM products WHERE \"deleted\" = 0");)x", {}},
        {R"x(q("SELECT 1 FROM sync_outbox");)x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        QStringList found;
        for (const QString& statement : statementsOf(QString::fromUtf8(c.source)))
            found << unfilteredReads(statement, synced);
        EXPECT_EQ(found, c.missing);
    }
}

TEST(LiveReads, EveryHandWrittenReadOfASyncedTableIsLiveOrListed) {
    const QSet<QString> synced = syncedTables();
    const QString root = QStringLiteral(TAVO_SOURCE_DIR);
    int reads = 0;
    QDirIterator it(root + QStringLiteral("/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file = path.mid(root.size() + 1);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        for (const QString& statement : statementsOf(QString::fromUtf8(f.readAll()))) {
            ++reads;
            QStringList missing;
            for (const QString& read : unfilteredReads(statement, synced))
                if (!listed(file, read, statement)) missing << read;
            EXPECT_TRUE(missing.isEmpty())
                << file.toStdString() << ": " << missing.join(QStringLiteral(", ")).toStdString()
                << " read with its deleted rows in\n  " << statement.toStdString();
        }
    }
    EXPECT_GT(reads, 50);
}

}  // namespace
}  // namespace tavo
