// The sync outbox: bookkeeping tables and the triggers that queue every insert
// and update of a synchronised table for the cloud sync.
#pragma once

#include <QFuture>
#include <QStringList>

namespace tavo {

class Db;
class TavoDb;

/// The 25 synchronised tables in the fixed order that push and pull walk.
const QStringList& syncedTables();

/// Creates, where missing, sync_outbox, sync_flag with its one row (applying 0)
/// and the AFTER INSERT and AFTER UPDATE trigger of each synchronised table.
/// A second call changes nothing; a failing statement throws.
void installSyncTriggers(Db& db);
QFuture<void> installSyncTriggers(TavoDb& db);

}  // namespace tavo
