// One sale: its lines with what was returned of each, its payments and
// refunds, its total; a line can be returned for a refund, and the receipt
// shown again. Loads again after every change of data (Tick).
#pragma once

#include "data/sales_repo.h"
#include "ui/kit/bar_page.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>

class QPushButton;
class QVBoxLayout;

namespace tavo {

class BusySpinner;
class InfoBanner;

/// The method a return of the sale refunds by unless the cashier picks
/// another: the first method the sale was paid with that still has money
/// left after the refunds already made (credit for a sale on credit); none
/// when no such method is left.
std::optional<PaymentMethod> refundMethodFor(const std::vector<Payment>& payments);

class SaleDetailScreen : public BarPage {
    Q_OBJECT
public:
    SaleDetailScreen(ProviderContainer& container, QString saleId, QWidget* parent = nullptr);
    bool isLoaded() const { return _sale.has_value(); }
    bool isLoading() const { return _loading; }
    /// A return was answered and the sale is not read again yet.
    bool returnRunning() const { return _returning; }
    const QString& saleId() const { return _saleId; }

protected:
    void retranslate() override;
    void refresh() override;

private:
    struct Detail {
        std::optional<SavedSale> sale;
        QHash<QString, std::int64_t> returned;
    };
    QCoro::Task<> load();
    void show();
    QCoro::Task<> returnLine(SaleLine line, std::int64_t returnedBase);
    /// Asks, then sets the sale's numbers past their bounds to 0.
    void mend();
    void focusReturnButton();

    QString _saleId;
    std::optional<SavedSale> _sale;
    QHash<QString, std::int64_t> _returned;
    bool _needsFix = false;    ///< a row of the sale holds a number past its bound, or it no longer adds up
    bool _off = false;         ///< the sale no longer adds up: its Fix retires it whole
    bool _fixOffered = false;  ///< the Fix has had the keyboard once, as the page opened
    bool _loading = false;
    /// A return was answered and the page has not read the sale again since:
    /// a second press of a line's Return opens nothing.
    bool _returning = false;
    bool _failed = false;
    std::uint64_t _generation = 0;
    std::vector<QPointer<QPushButton>> _returnButtons;  ///< in line order
    QString _focusLine;  ///< the line whose return button keeps the keyboard; empty for none
    BusySpinner* _spinner;
    InfoBanner* _error;
    QWidget* _body;
    QVBoxLayout* _rows;
    QAbstractButton* _receipt;
};

}  // namespace tavo
