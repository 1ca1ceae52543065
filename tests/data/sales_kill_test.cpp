// A sale is stored whole or not at all, even when the process dies in the
// middle of recording it: a child process records a sale and aborts at a
// random statement; the parent then opens the file and looks.
#include "data/sales_fixture.h"

#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tavo::test {
namespace {

/// Counts statements on a connection and aborts the process at the given one
/// (never when it is 0).
struct StatementTrap {
    std::int64_t abortAt = 0;
    std::int64_t seen = 0;

    static int onStatement(unsigned, void* self, void*, void*) {
        auto* trap = static_cast<StatementTrap*>(self);
        if (++trap->seen == trap->abortAt) std::abort();
        return 0;
    }
    void install(Db& db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &StatementTrap::onStatement, this); }
};

class SaleKill : public SalesTest {
protected:
    QString phone, rice, unit, ada, templateFile;

    void SetUp() override {
        rice = addProduct("Rice", 100);
        addStock(rice, 50'000);
        phone = addProduct("Tecno Spark", 0, "serial");
        unit = addUnit(phone, "356938035643809");
        ada = addCustomer("Ada");
        // Everything the sale starts from, in one closed file.
        templateFile = folder.file("template.sqlite");
        onDb(*db, [this](Db& d) { d.execute("VACUUM INTO ?", {templateFile}); });
    }

    /// A sale that writes every kind of row: lines with a discount, a serial,
    /// a fee, a trade-in, a credit part and the receipt counter.
    NewSale fullSale() const {
        CartLine sold = line(phone, "Tecno Spark", 1000, 15'000'000, 0, 9'000'000);
        sold.serialId = unit;
        sold.serialLabel = QStringLiteral("356938035643809");
        return {.lines = {line(rice, "Rice", 2000, 5000, 500, 100), sold, line(rice, "Rice", 500, 5000)},
                .customerId = ada,
                .feeKobo = 1000,
                .feeNote = "delivery",
                .payments = {{PaymentMethod::cash, 5'000'000}, {PaymentMethod::credit, 6'014'000}},
                .saleDiscountKobo = 1000,
                .tradeIns = {{phone, "352099001761481", 4'000'000}}};
    }

    /// Records fullSale on the file at path in this process, with the trap set.
    void recordOn(const QString& path, StatementTrap& trap) {
        auto store = TavoDb::open(path);
        Ctx c(store, ctx.deviceId, ctx.userId, ctx.locationId, [] { return kJan15; });
        wait(store->run([&trap](Db& d) { trap.install(d); }));
        wait(SalesRepo(c).recordSale(fullSale()));
    }

    struct Counts {
        std::int64_t sales, lines, sold, received, payments, debts, units, unitsSold, log;
        std::optional<QString> counter;
        bool operator==(const Counts&) const = default;
    };
    static Counts countsIn(const QString& path) {
        auto store = TavoDb::open(path);
        return wait(store->run([](Db& d) {
            auto n = [&d](const char* sql) {
                return d.queryOne(QString::fromLatin1(sql)).integer(QStringLiteral("n"));
            };
            EXPECT_EQ(d.queryOne("PRAGMA integrity_check").text("integrity_check"), "ok");
            return Counts{n("SELECT COUNT(*) AS n FROM sales"),
                          n("SELECT COUNT(*) AS n FROM sale_lines"),
                          n("SELECT COUNT(*) AS n FROM stock_movements WHERE type = 'sold'"),
                          n("SELECT COUNT(*) AS n FROM stock_movements WHERE reason = 'trade-in'"),
                          n("SELECT COUNT(*) AS n FROM payments"),
                          n("SELECT COUNT(*) AS n FROM debt_entries"),
                          n("SELECT COUNT(*) AS n FROM serial_items"),
                          n("SELECT COUNT(*) AS n FROM serial_items WHERE status = 'sold'"),
                          n("SELECT COUNT(*) AS n FROM activity_log"),
                          d.getSetting(QStringLiteral("receipt_seq_260115"))};
        }));
    }
};

TEST_F(SaleKill, AbortAtAnyStatementLeavesAllOrNothing) {
    // A run without abort tells how many statements a sale takes and what a
    // whole sale leaves behind.
    const QString dry = folder.file("dry.sqlite");
    ASSERT_TRUE(QFile::copy(templateFile, dry));
    StatementTrap counter;
    recordOn(dry, counter);
    const std::int64_t statements = counter.seen;
    ASSERT_GT(statements, 20);
    const Counts none = countsIn(templateFile);
    const Counts whole = countsIn(dry);
    ASSERT_EQ(whole.sales, 1);
    ASSERT_EQ(whole.lines, 3);
    ASSERT_EQ(whole.counter, "1");
    ASSERT_EQ(none.sales, 0);

    constexpr int kRuns = 24;
    int aborted = 0, finished = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The first and last statements always, the rest at random (one past
        // the last lets the sale finish).
        const std::int64_t at = run == 0   ? 1
                                : run == 1 ? statements
                                : run == 2 ? statements + 1
                                           : QRandomGenerator::global()->bounded(qint64{1}, qint64{statements + 2});
        const QString path = folder.file(QStringLiteral("run%1.sqlite").arg(run));
        ASSERT_TRUE(QFile::copy(templateFile, path));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StatementTrap trap{at, 0};
            try {
                recordOn(path, trap);
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "run " << run << " at " << at;
        killed ? ++aborted : ++finished;
        const Counts after = countsIn(path);
        EXPECT_TRUE(after == none || after == whole)
            << "run " << run << " stopped at statement " << at << " of " << statements << ": " << after.sales
            << " sales, " << after.lines << " lines, " << after.payments << " payments, " << after.log << " log rows";
    }
    EXPECT_GT(aborted, 0);
    EXPECT_GT(finished, 0);
}

}  // namespace
}  // namespace tavo::test
