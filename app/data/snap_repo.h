// SnapRepo: photographed stock-book and invoice pages, queued and read.
//
// A snap is one or more page pictures of one kind ("book" or "invoice"). It is
// queued in the setting "snap_queue" (a JSON array, oldest first) with copies
// of its pictures in the folder "snaps" of the support folder, and stays there
// until the rows read from it are saved (the snap page removes it then), so
// pages photographed without a connection can be read later.
//
// Reading sends the pictures to the backend's reading function through
// AccountRepo and matches every row read against the shop's items by name.
// Tokens and pictures are never logged.
#pragma once

#include "data/account_repo.h"
#include "data/ctx.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavo {

/// One row read from a snap; the review page edits it in place.
struct SnapRow {
    QString name;        ///< as read (not trimmed)
    QString quantity;    ///< as read, trimmed
    QString unit;        ///< lower-cased
    QString unitPrice;   ///< naira of one unit, without the naira sign
    QString confidence;  ///< "high" or another word; "low" when missing
    QString note;
    std::optional<QString> productId;  ///< the shop's item this row is

    /// A row object of the reply. Members that are strings, numbers or
    /// booleans read as text; null or missing as absent. Throws AccountError
    /// "acct_failed" for a member of any other kind.
    static SnapRow fromJson(const QJsonObject& row);
    /// Whether the row needs the user's attention: not "high", an unreadable
    /// quantity or a blank name.
    bool low() const;

    bool operator==(const SnapRow&) const = default;
};

/// The item whose name shares the most words with `name` (words: lower-case
/// runs of a-z and 0-9 of 2 or more characters; score: shared / all distinct
/// words of both), when that score is 0.5 or more; the first of equal scores.
/// `known` holds (id, name) pairs in query order.
std::optional<QString> matchItem(const QString& name, const QList<QPair<QString, QString>>& known);

/// process() on an id that is no longer queued (deleted meanwhile).
class SnapGone : public std::runtime_error {
public:
    SnapGone() : std::runtime_error("the snap is no longer queued") {}
};

class SnapRepo {
public:
    static constexpr int kReadTimeoutMs = 180000;
    static constexpr auto kPath = "/functions/v1/snap-stock-book";

    /// `folder` holds the picture copies; empty: "snaps" in the support folder.
    SnapRepo(std::shared_ptr<Ctx> ctx, std::shared_ptr<AccountRepo> account, QString folder = {});

    /// The folder of the picture copies (made when missing).
    QString folder() const;

    /// Whether the shop is backed up to an account (reading needs it).
    QCoro::Task<bool> hasBackup();
    /// The queued snaps, oldest first: objects with "id", "kind", "paths", "at".
    QCoro::Task<QJsonArray> queue();
    /// Copies the pictures (as id-position.jpg) and queues them; the new id.
    /// A picture that cannot be copied fails the whole snap and leaves no copy.
    QCoro::Task<QString> enqueue(QStringList pages, QString kind);
    /// Reads the snap through the backend: its rows, each matched. The snap
    /// stays queued; AccountError with the key of why it could not be read.
    QCoro::Task<std::vector<SnapRow>> process(QString id);
    /// Deletes the snap's picture copies (only inside the folder) and its entry.
    QCoro::Task<> remove(QString id);

    /// The request body, members in the order the reading function reads them.
    static QByteArray requestBody(const QString& businessId, const QString& kind,
                                  const QList<QPair<QString, QByteArray>>& images, const QStringList& knownItems);

private:
    std::shared_ptr<Ctx> ctx_;
    std::shared_ptr<AccountRepo> account_;
    QString folder_;
};

}  // namespace tavo
