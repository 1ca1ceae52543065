// The sales history: the 100 newest sales the user may see (everybody's with
// seeAllSales, else the user's own), newest first; a sale opens its detail.
// The bar's "export" writes a period's sales as PDF or CSV.
#pragma once

#include "data/sales_repo.h"
#include "ui/kit/bar_page.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QStyledItemDelegate>

class QListView;
class QPushButton;

namespace tavo {

class BusyBar;
class EmptyState;
class InfoBanner;

/// One row per sale: its number, its local time as "5/3 09:07", its total.
class SalesListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { numberRole = Qt::UserRole + 1, timeRole, totalRole, idRole };
    using QAbstractListModel::QAbstractListModel;
    void setSales(std::vector<Sale> sales);
    const std::vector<Sale>& sales() const { return _sales; }
    /// What shows in place of a total past its bound ("Needs a fix"), translated.
    void setFixText(const QString& text) { _fixText = text; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    /// "5/3 09:07": day and month without leading zeros, hours and minutes with.
    static QString shortTime(std::int64_t epochMs);

private:
    std::vector<Sale> _sales;
    QString _fixText;
};

class SalesHistoryScreen : public BarPage {
    Q_OBJECT
public:
    explicit SalesHistoryScreen(ProviderContainer& container, QWidget* parent = nullptr);
    SalesListModel* model() const { return _model; }
    bool isLoading() const { return _loading; }
    bool isExporting() const { return _exporting; }

protected:
    void retranslate() override;
    void refresh() override;

private:
    void load();
    void openSale(const QModelIndex& index);
    /// Asks for a period and a format, then writes that period's sales and
    /// shares the file; an empty period or a failure shows an error toast and
    /// shares nothing.
    QCoro::Task<> exportSales();
    void showBusy();

    SalesListModel* _model;
    QListView* _list;
    BusyBar* _busy;
    EmptyState* _empty;
    InfoBanner* _error;
    QPushButton* _export;
    bool _loading = false;
    bool _exporting = false;
    bool _loadedOnce = false;
    std::uint64_t _generation = 0;
};

/// The sales history page, for the home destinations table.
QWidget* makeSalesHistoryScreen(ProviderContainer& container, const QVariant& arg);

}  // namespace tavo
