// The documents that leave the app: the report of a period (PDF and CSV), the
// sales list (PDF and CSV) and a customer's statement (PDF). The builders only
// read what they are given; labels come from the Tr passed in, so a document is
// written in the language of the page that asked for it.
//
// PDF builders read the two font assets ("assets/fonts/Roboto-Regular.ttf" and
// "assets/fonts/Roboto-Bold.ttf") from the bundle at every call, before any page
// is laid out: a missing or unreadable one gives a failed future and no bytes.
// The layout and painting run on a worker thread.
#pragma once

#include "data/report_repo.h"
#include "data/sales_repo.h"
#include "domain/debts.h"
#include "domain/report.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavo {

class AssetBundle;
class Tr;

/// A font asset that could not be read or loaded.
class FontAssetError : public std::runtime_error {
public:
    explicit FontAssetError(const QString& asset);
};

/// What the report documents show.
struct ReportPack {
    QString title;   ///< the business name, or "Tavo"
    QString period;  ///< the translated label of the period
    DayReport report;
    std::optional<MissingReport> missing;
    std::vector<ItemActivity> activity;
    std::vector<PartyBalance> balances;  ///< customers who owe, largest first
    std::int64_t owedToYouKobo = 0;
    std::int64_t youOweKobo = 0;

    /// moneyTiedUp(activity): the cost value of the stock on hand.
    std::int64_t stockValueKobo() const;
};

/// The gross profit and its margin ("₦3,000 (30%)"), or `fixText` alone when
/// the gross profit is held.
QString grossProfitText(const DayReport& report, const QString& fixText);

/// The report's headline in the shop's language: the profit or loss made
/// today (or in the chosen period), that nothing was sold yet, or that some
/// figures need a fix when the money made is held, then how many
/// items may be missing when that is not zero.
QString reportHeadline(const DayReport& report, std::int64_t missingCount, bool today, const Tr& tr);

/// The profit-and-loss rows (label, value) that both report files carry:
/// 15 rows, plus VAT and fees when they are not zero.
QList<QPair<QString, QString>> reportRows(const ReportPack& pack, const Tr& tr);

/// The report as CSV text (title row, empty row, the rows, empty row, the stock table).
QString reportCsv(const ReportPack& pack, const Tr& tr);

/// The report as an A4 portrait PDF.
QFuture<QByteArray> buildReportPdf(const AssetBundle& assets, const ReportPack& pack, const Tr& tr);

/// The sales table: header row, one row per input row, the total row. Amounts
/// carry "₦" unless forCsv. The VAT column only when a row has VAT; the gain
/// column only when showGain.
QList<QStringList> salesExportRows(const std::vector<SaleExportRow>& rows, const Tr& tr, bool showGain,
                                   bool forCsv = false);

/// The sales list as CSV text (business and period row, empty row, the table).
QString salesCsv(const QString& businessName, const QString& periodLabel, const std::vector<SaleExportRow>& rows,
                 const Tr& tr, bool showGain);

/// The sales list as an A4 landscape PDF.
QFuture<QByteArray> buildSalesPdf(const AssetBundle& assets, const QString& businessName, const QString& periodLabel,
                                  const std::vector<SaleExportRow>& rows, const Tr& tr, bool showGain);

/// A customer's statement as an A4 portrait PDF; the closing balance is the
/// last row's running balance (0 without rows).
QFuture<QByteArray> buildStatementPdf(const AssetBundle& assets, const QString& businessName,
                                      const QString& customerName, const std::vector<StatementRow>& rows, const Tr& tr);

/// The translation key of a payment method's name ("method_cash", ...).
const char* methodKey(PaymentMethod method);

/// The bytes of a CSV file: UTF-8 with a byte-order mark, so that spreadsheet
/// programs read "₦" and accented names right.
QByteArray csvFileBytes(const QString& csvText);

/// "statement-" + the name (in Unicode form C) with its letters, their marks and
/// its digits kept, every run of other characters as one "-", cut between two
/// letters (never inside a letter's marks) so that the file name takes at most
/// 249 bytes of UTF-8, room for " (n)" within 255 + ".pdf". Names that differ in
/// any letter get different files.
QString statementFileName(const QString& customerName);

/// "tavo-report-" + the local date of nowMs as YYYY-MM-DD + "." + extension.
QString reportFileName(std::int64_t nowMs, const QString& extension);

}  // namespace tavo
