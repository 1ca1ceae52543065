// The sync engine: pushes the outbox to the backend table by table, 500 rows
// a batch, then pulls every table's new rows above its cursor, 500 a page,
// each page applied in one transaction with the outbox muted. Newest wins.
#pragma once

#include "data/account_repo.h"
#include "data/ctx.h"
#include "data/sync_conflicts.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tavo {

class TavoDb;

/// The backend could not be reached, did not answer in time, refused the
/// request, or no access token could be had.
class SyncOffline : public std::runtime_error {
public:
    SyncOffline() : std::runtime_error("SyncOffline") {}
};

/// A local row that the backend refused to store (a text it cannot hold, a
/// value out of range). It stays in the local store, out of the outbox, until
/// it changes again; the account page lists it. Also a pulled row that was
/// not taken in (a figure past its bound, or a row it belongs to was kept
/// out), until it is pulled again fit to take in.
struct HeldRow {
    QString table;
    QString id;
    /// What the row is called: its name, a sale's number, a line's or a stock
    /// change's item, a unit's serial; empty when it has none (never its id).
    QString label;
    /// The backend's reason: "bad_text" (a character it cannot store) or
    /// another code (a value it cannot store); for a pulled row kept out,
    /// "too_large" or "parent_kept_out", and "waits_for_cause" for one that
    /// moves stock while what moved it (its sale, count or transfer) is not
    /// here yet.
    QString reason;
    /// For a pulled row kept out: the number of the sale it belongs to (a
    /// line, a payment, a stock movement), when there is one.
    QString saleNumber;
    /// For a payment kept out: its amount.
    std::optional<std::int64_t> amountKobo;
    friend bool operator==(const HeldRow&, const HeldRow&) = default;
};

struct SyncResult {
    int pulled = 0;
    /// Rows pushed; a pull of no more rows than that brought back only this
    /// device's own (each pushed row comes back numbered).
    int sent = 0;
    /// This device's rows the backend refused, held aside after this run.
    QList<HeldRow> held;
    /// The pulled rows kept out after this run (they came from another device).
    QList<HeldRow> keptOut;
};

/// What the backend did with a pushed batch besides storing it.
struct PushReply {
    /// Rows it could not store, by id, with its reason code; the rest are stored.
    QHash<QString, QString> refused;
    /// Rows whose updated_at lay too far ahead of its clock, by id, with the
    /// time it stored instead.
    QHash<QString, std::int64_t> clamped;
};

/// The table interface of the backend, over AccountRepo's client.
class SupabaseRemote {
public:
    explicit SupabaseRemote(AccountRepo* repo) : repo_(repo) {}
    static constexpr int kTimeoutMs = 30000;

    /// Upserts the rows; no request for an empty list. A batch of which the
    /// backend refused some rows (422 naming them) is no failure: the reply
    /// names them, and the others are stored.
    QCoro::Task<PushReply> push(QString table, QJsonArray rows);
    /// The shop's rows of the table above the cursor, in server order.
    QCoro::Task<QJsonArray> pull(QString table, std::int64_t cursor);

    /// The backend's own time for the requests so far, as it reports it.
    double serverMs() const { return serverMs_; }

private:
    QCoro::Task<HttpReply> exchange(QByteArray method, QString path, QByteArray body, bool prefer);
    QCoro::Task<QByteArray> send(QByteArray method, QString path, QByteArray body, bool prefer);
    AccountRepo* repo_;
    double serverMs_ = 0;
};

/// The table whose rows a column names ("sale_id": "sales"); empty for a
/// column that may name a row of any table (a movement's reference_id, an
/// activity's entity_id, a debt's party_id).
QString tableNamedBy(const QString& column);
/// Every (table, column) of the synchronised tables that may name a row of
/// `table`. SyncEngine::settle() looks through them, each by its index, for
/// the pulled rows that name a row of `table` it keeps out.
QList<std::pair<QString, QString>> columnsNaming(const QString& table);

class SyncEngine {
public:
    static constexpr int kPageSize = 500;

    SyncEngine(std::shared_ptr<TavoDb> db, std::shared_ptr<SupabaseRemote> remote, QString businessId,
               Clock clock = {});

    QCoro::Task<SyncResult> syncNow();
    /// Rows sent.
    QCoro::Task<int> push();
    /// Rows received.
    QCoro::Task<int> pull();
    /// Entries waiting in the outbox.
    QCoro::Task<int> pending();
    /// This device's rows held aside because the backend refused them.
    QCoro::Task<QList<HeldRow>> held();
    /// The pulled rows kept out, waiting to be taken in.
    QCoro::Task<QList<HeldRow>> keptOut();
    /// What the store holds that two devices contradict (a phone sold twice,
    /// stock below zero, ...), less what was marked as looked at.
    QCoro::Task<QList<SyncConflict>> conflicts();
    /// Applies pulled rows (newest wins, outbox muted) in one transaction, and
    /// when cursor is given stores it in the same transaction. A row with a
    /// number past its column's bound (domain/bounds.h), or one that names a
    /// row kept out (a payment of a sale kept out), is not taken in: the local
    /// row stays as it was, and the row waits in the kept-out list (keptOut())
    /// until it fits or the row it names is taken in (settle()); a newer copy
    /// takes its place, and one deleted is taken in, whatever it holds. A copy
    /// no newer than the row here is never kept out. A row that moves stock
    /// (a movement, a unit sold) waits, listed with those kept out, while
    /// what moved it (its sale, count or transfer) is not here, and comes in
    /// with it, in the transaction that brings it. Returns how many rows were
    /// kept out.
    QCoro::Task<int> applyRemote(QString table, QJsonArray rows, std::optional<std::int64_t> cursor = std::nullopt);

    /// Takes in the rows kept out that fit now (a newer copy came in bound,
    /// or the row they belong to was taken in), and takes out with a row
    /// newly kept out the pulled rows that name it and came before it; ids
    /// kept out before are not looked at again. The pull ends with it.
    /// Returns how many rows were taken in.
    QCoro::Task<int> settle(QSet<QString> keptBefore = {});

    SupabaseRemote& remote() { return *remote_; }
    /// Called after a batch was accepted and before its outbox entries are
    /// removed (tests edit rows here).
    std::function<void(const QString& table)> afterSend;
    /// Called after a pulled page and its cursor were stored and before the
    /// next page is asked for (tests stop the server here).
    std::function<void(const QString& table)> afterApply;

private:
    std::shared_ptr<TavoDb> db_;
    std::shared_ptr<SupabaseRemote> remote_;
    QString businessId_;
    Clock clock_;
};

}  // namespace tavo
