// The repositories of the shop's growing records:
//   DebtsRepo    customers, suppliers and the one ledger of debts between them
//                and the shop, with statements;
//   StaffRepo    cash-drawer shifts with their expected cash, and the activity list;
//   TransferRepo stock sent from one location to another and received there.
//
// Every operation runs on the database worker and answers through a QFuture;
// a failure (a guard error or a database error) reaches the future, and an
// operation that writes several rows writes them all or none. The current
// user, device, location and clock are read from the Ctx on the calling
// thread when the operation is called.
#pragma once

#include "data/ctx.h"
#include "domain/debts.h"
#include "domain/report.h"
#include "domain/shift.h"
#include "domain/transfer.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tavo {

/// The party types of debt_entries.party_type (also the activity-log entity).
inline const QString kCustomer = QStringLiteral("customer");
inline const QString kSupplier = QStringLiteral("supplier");

/// An activity-log row with the figures and names of what it records, read
/// from the rows of the thing it names (the delivery's movements, the count's
/// lines, the transfer's lines, the shift, the expense, the staff member, the
/// price set here), never from the row's detail text, which is kept for the
/// record in fixed English. A fact is none when the action has none or its
/// rows are not in this store.
/// What of one item (or variant) did not arrive with a transfer: its name, its
/// base unit and the quantity short in thousandths (kHeldFigure past every bound).
struct MissingItem {
    QString name;
    QString unit;
    std::int64_t qtyMilli = 0;

    bool operator==(const MissingItem&) const = default;
};

struct ActivityEntry {
    ActivityRow row;
    /// Lines received, items counted or sent, units found missing by a serial
    /// count, lines of a transfer that arrived short.
    std::optional<std::int64_t> count;
    /// What did not arrive with a transfer, item by item in the order sent.
    std::vector<MissingItem> missing;
    /// A closed shift's expected cash and the cash counted.
    std::optional<std::int64_t> expectedKobo;
    std::optional<std::int64_t> countedKobo;
    /// An expense's category word, as stored, and its amount.
    QString category;
    std::optional<std::int64_t> amountKobo;
    /// A price set at this location; priceCleared when it was taken away.
    std::optional<std::int64_t> priceKobo;
    bool priceCleared = false;
    /// A staff member added: their name and role word, as stored.
    QString staffName;
    QString staffRole;

    bool operator==(const ActivityEntry&) const = default;
};

/// A customer's statement: their name and their live entries, oldest first,
/// each with the running balance after it.
struct CustomerStatement {
    QString name;
    std::vector<StatementRow> rows;

    bool operator==(const CustomerStatement&) const = default;
};

class DebtsRepo {
public:
    /// The repository works on the process's one context, which must outlive it.
    explicit DebtsRepo(Ctx& ctx) : ctx_(ctx) {}

    /// Adds a customer with the name and phone trimmed; 0 as the limit means
    /// none. An opening balance above 0 is booked as a debt ("Debt", logged
    /// "debt_added") in the same transaction, so the customer is never saved
    /// without it. Answers the new id. A negative opening balance fails with
    /// std::invalid_argument("amount") and writes nothing.
    QFuture<QString> addCustomer(const QString& name, const QString& phone, std::int64_t creditLimitKobo,
                                 std::int64_t openingKobo = 0) const;
    /// Adds a supplier with the name and phone trimmed, with an opening balance
    /// (what the shop owes) booked like addCustomer's. Answers the new id.
    QFuture<QString> addSupplier(const QString& name, const QString& phone, std::int64_t openingKobo = 0) const;
    /// Books a debt (the party owes more, or the shop owes the supplier more)
    /// with the trimmed note, "Debt" when blank; logs "debt_added". An amount
    /// below 1 kobo fails with std::invalid_argument("amount").
    QFuture<void> addDebt(const QString& partyType, const QString& partyId, std::int64_t amountKobo,
                          const QString& note = QString()) const;
    /// Books a payment ("Payment", minus the amount, with the method: "cash",
    /// "transfer" or "pos"). A customer's payment also writes a "debt_payment"
    /// row of payments tagged with the shift, so that a cash payment counts in
    /// that shift's drawer; a supplier payment writes none. Logs
    /// "debt_payment". An amount below 1 kobo fails with
    /// std::invalid_argument("amount").
    QFuture<void> recordPayment(const QString& partyType, const QString& partyId, std::int64_t amountKobo,
                                const QString& method, const std::optional<QString>& shiftId) const;

    /// Live customers by name.
    QFuture<std::vector<Customer>> customers() const;
    /// Live suppliers by name.
    QFuture<std::vector<Supplier>> suppliers() const;
    /// The party's live ledger entries, oldest first.
    QFuture<std::vector<DebtRow>> entries(const QString& partyId) const;
    /// The debtors of one party type (balance above 0) by balance, then by days
    /// overdue, descending; with `everyone` followed by the parties whose
    /// balance is below 1 kobo, in name order.
    QFuture<std::vector<PartyBalance>> balances(const QString& partyType, bool everyone = false) const;
    /// Up to 10 distinct names of products the party took on credit.
    QFuture<QStringList> creditItems(const QString& partyId) const;
    /// Takes out (retires) the live debt entry of no sale when a number of it
    /// is past its bound (written before the store refused such numbers),
    /// with those numbers at 0 and an activity row: an entry of 0 is none, so
    /// it goes, to be added again with its real amount. An entry of a sale is
    /// mended with its sale. Gives whether it was taken out.
    QFuture<bool> mendEntry(const QString& entryId) const;
    /// Takes out (retires) the live payment when a number of it is past its
    /// bound and nothing else mends it: a debt payment (its debt entry goes
    /// with it, or the balance would keep a payment the drawer no longer
    /// has) or a payment of a sale the store does not have. Figures past
    /// their bounds go to 0; an activity row per row taken out. Gives whether
    /// it was taken out.
    QFuture<bool> mendPayment(const QString& paymentId) const;

    /// The customer's name and statement rows. Fails with RowCountError when no
    /// customer has that id.
    QFuture<CustomerStatement> statementRows(const QString& customerId) const;
    /// The statement text to share (see statementText). Fails like statementRows.
    QFuture<QString> statement(const QString& customerId, const QString& businessName) const;

private:
    Ctx& ctx_;
};

class StaffRepo {
public:
    /// The repository works on the process's one context, which must outlive it.
    explicit StaffRepo(Ctx& ctx) : ctx_(ctx) {}

    /// The current user's open shift (live, not closed), or none.
    QFuture<std::optional<Shift>> openShift() const;
    /// Opens a shift of the current user at the current location with the cash
    /// counted into the drawer; logs "shift_open". Answers the new id. Fails
    /// with std::logic_error("shift already open") while the user has one open.
    QFuture<QString> startShift(std::int64_t openingCashKobo) const;
    /// The cash summary of the shift. A cash refund counts against the shift in
    /// which its sale was made, whenever it was paid out.
    QFuture<ShiftCash> shiftCash(const Shift& shift) const;
    /// The rows behind the shift's drawer figures that are past their
    /// bounds, the same rows shiftCash counts, oldest first: a sale by its
    /// number, a debt payment (or a payment of a sale the store does not
    /// have) by its payer, an expense by its category.
    QFuture<FixLeads> shiftFixLeads(const Shift& shift) const;
    /// Closes the shift with the counted cash, storing it with the expected
    /// cash; logs "shift_close". Answers counted minus expected (below 0:
    /// short; above 0: over). Fails with std::logic_error("shift already
    /// closed") for a shift that is closed already.
    QFuture<std::int64_t> closeShift(const Shift& shift, std::int64_t countedKobo) const;
    /// The 200 newest live activity-log rows of every user and device, newest
    /// first, each with the facts of what it names read from that thing's own rows.
    QFuture<std::vector<ActivityEntry>> activity() const;

private:
    Ctx& ctx_;
};

/// A serial unit a transfer sent, as it stands now: a unit on a standing sale
/// is sold, whatever its row says; else it is where its last movement put it.
/// Only a unit on this transfer's way can arrive.
struct SentUnit {
    enum class Place {
        onTheWay,   ///< in transit on this transfer
        sold,       ///< sold before it could arrive (saleId, saleNumber)
        arrived,    ///< for sale at the destination, brought by this transfer
        onShelf,    ///< for sale at `locationId`, never carried (back where it was)
        missing,    ///< found missing by a count or an arrival
        elsewhere,  ///< on another transfer's way
    };
    SerialItem unit;
    Place place = Place::onTheWay;
    /// sold: the sale that has it; its number when that sale is in this store.
    QString saleId;
    QString saleNumber;
    /// onShelf: where it is for sale.
    QString locationId;
    /// elsewhere: the transfer it is on the way with (sent on two devices).
    QString otherTransferId;

    bool operator==(const SentUnit&) const = default;
};

/// One line of a transfer as the list shows it: the item's name (empty when
/// the item is not in this store), its base unit and the quantity sent.
struct TransferItem {
    QString name;
    QString unit;
    std::int64_t sentMilli = 0;

    bool operator==(const TransferItem&) const = default;
};

/// Quantities by product id, in thousandths of each product's base unit, in
/// the order the lines are written.
using ProductQuantities = std::vector<std::pair<QString, std::int64_t>>;
/// The serial units picked to send, by product id: the ids of units for sale
/// at the sending location.
using SerialPicks = QHash<QString, QStringList>;

class TransferRepo {
public:
    /// The repository works on the process's one context, which must outlive it.
    explicit TransferRepo(Ctx& ctx) : ctx_(ctx) {}

    /// Sends stock from the current location to another: one transfer, one line
    /// and one "transfer_out" movement per product, at the product's cost;
    /// logs "transfer_out". Answers the new id. An item sold by serial sends
    /// the units picked for it in `units`, its quantity being 1000 a unit: each
    /// unit goes "in_transit" (for sale nowhere) with its own -1000
    /// "transfer_out" movement at its cost, naming its serial. Fails with
    /// std::invalid_argument for a quantity not above 0 ("quantity"), a product
    /// given twice ("duplicate product"), a destination that is the current
    /// location ("destination"), an item sold by serial without its units or
    /// with a quantity that is not its units ("serial quantity"), units given for
    /// another item ("units"); with std::logic_error("unit not in stock") for a
    /// unit that is not for sale here; with RowCountError for an unknown product.
    /// Nothing is written when it fails.
    QFuture<QString> send(const QString& toLocationId, const ProductQuantities& quantities,
                          const SerialPicks& units = {}) const;
    /// Confirms what arrived: each line gets its received quantity (the sent
    /// quantity when its product is not in `received`) and, when that is above
    /// 0, a "transfer_in" movement at the destination; the transfer becomes
    /// "received"; logs "transfer_in". Answers one result per line. A line of
    /// serial units (sentUnits) arrives unit by unit and takes no quantity from
    /// `received`: each unit on the way arrives but those in `missingUnits`,
    /// "in_stock" at the destination with its +1000 "transfer_in" movement, or
    /// "missing" there (a phone count there that scans it finds it); the line
    /// has received 1000 an arrived unit. A unit this transfer never carried (on
    /// a standing sale, for sale again, gone with or brought by another
    /// transfer that sent it too) does not arrive: its unit stays as it is and
    /// its -1000 is given back where it was sent from ("transfer_in" there),
    /// counted in the line's backMilli, not as missing. Fails with
    /// std::logic_error("already received") for a received transfer, with
    /// std::logic_error("arrived elsewhere") while another device's arrival of
    /// it is here without its record (arrivalOnItsWay), with
    /// std::invalid_argument ("serial quantity") for a quantity given for a
    /// line of units or ("units") for a missing unit that is not on the way,
    /// and with RowCountError for an unknown id; either way nothing changes.
    QFuture<std::vector<TransferLineResult>> receive(const QString& transferId,
                                                     const QHash<QString, std::int64_t>& received,
                                                     const QSet<QString>& missingUnits = {}) const;
    /// The serial units the transfer sent that are still on the way, in the
    /// order they were sent.
    QFuture<std::vector<SerialItem>> unitsOnTheWay(const QString& transferId) const;
    /// Every serial unit the transfer sent, in the order sent, with where it
    /// stands now.
    QFuture<std::vector<SentUnit>> sentUnits(const QString& transferId) const;
    /// What each live transfer holds, by transfer id, its lines in the order sent.
    QFuture<QHash<QString, std::vector<TransferItem>>> contents() const;
    /// Every line of the transfer, in the order sent (the same on every device).
    QFuture<std::vector<TransferLine>> lines(const QString& transferId) const;
    /// Live transfers, newest first.
    QFuture<std::vector<Transfer>> transfers() const;

private:
    Ctx& ctx_;
};

}  // namespace tavo
