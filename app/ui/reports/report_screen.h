// The shop's report: the money of a chosen period, what went missing at the
// last count, what to buy again and what does not sell; the report as PDF or
// CSV, a WhatsApp summary, the restock order and reading the figures aloud.
#pragma once

#include "ui/kit/bar_page.h"
#include "data/setup_repo.h"
#include "ui/reports/documents.h"
#include "ui/reports/report_data.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QAbstractButton;
class QMenu;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;
class QPushButton;

namespace tavo {

class ReportScreen : public BarPage {
    Q_OBJECT
public:
    explicit ReportScreen(ProviderContainer& container, QWidget* parent = nullptr);

    /// The figures shown: both halves once loaded.
    bool hasData() const { return _period.has_value() && _stock.has_value(); }

protected:
    void retranslate() override;
    void refresh() override;

private:
    void rebuild();
    void rebuildSummary();
    void fillSummary(QVBoxLayout* box, const PeriodData& period, const StockData& stock);
    void fillMissing(QVBoxLayout* box, const StockData& stock);
    void fillRestock(QVBoxLayout* box, const StockData& stock);
    void fillSlow(QVBoxLayout* box, const StockData& stock);
    QCoro::Task<> shareReport(bool pdf);
    QCoro::Task<> sendSummary();
    QCoro::Task<> sendRestock();
    QCoro::Task<> readAloud();
    std::int64_t missingCount() const;
    ReportPack pack(const std::optional<Business>& business, const Tr& tr, const PeriodData& period,
                    const StockData& stock) const;
    QString summaryText(const std::optional<Business>& business, const Tr& tr, const PeriodData& period,
                        const StockData& stock) const;
    QString speechText(const Tr& tr, const PeriodData& period) const;

    QStackedWidget* _stack = nullptr;
    QTabWidget* _tabs = nullptr;
    QWidget* _chips = nullptr;
    std::vector<QPushButton*> _chipButtons;
    std::vector<QVBoxLayout*> _bodies;
    QAbstractButton* _fileMenu = nullptr;
    QMenu* _menu = nullptr;
    QAbstractButton* _speak = nullptr;
    QAbstractButton* _whatsApp = nullptr;
    std::optional<PeriodData> _period;
    std::optional<StockData> _stock;
    FixLeads _fixes;
    bool _seeProfit = false;
    bool _countStock = false;
    bool _spoke = false;
    bool _focused = false;
    bool _built = false;
    Range _range = Range::today;
};

/// The page, for the home destinations table.
QWidget* makeReportScreen(ProviderContainer& container, const QVariant& arg);

}  // namespace tavo
