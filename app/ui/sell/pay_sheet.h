// The payment sheet: what the customer pays for the cart (discounts, VAT, fee,
// trade-ins), split over cash, transfer, POS and credit, the change, and the
// confirmation that records the sale.
//
// From the first press of "approve_payment" until the recording ends, further
// presses and Enter do nothing and the sheet cannot be dismissed, so one
// sheet records at most one sale.
#pragma once

#include "data/sales_repo.h"
#include "ui/kit/page.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tavo {

class ExpandableCard;
class InfoBanner;
class KeyHold;
class KV;
class MoneyField;
class MoneyText;
class TextField;
class FieldValue;

/// Whether the user may give a discount of the second amount on the first;
/// tells the user when not.
using DiscountCheck = std::function<bool(std::int64_t baseKobo, std::int64_t discountKobo)>;

class PaySheet : public Page {
    Q_OBJECT
public:
    PaySheet(ProviderContainer& container, std::vector<CartLine> cart, DiscountCheck discountOk,
             QWidget* parent = nullptr);
    ~PaySheet() override;

    /// The amount to pay, or none while an amount cannot be read or counted.
    std::optional<std::int64_t> amountToPay() const;
    bool isSaving() const { return _saving; }
    const std::vector<TradeIn>& tradeIns() const { return _tradeIns; }
    /// Whether closing the sheet now would lose work typed on it: a trade-in,
    /// a split over two or more ways of paying, a fee or a discount.
    bool holdsWork() const;
    std::optional<QString> customerId() const { return _customerId; }
    /// The keys held while the approved sale is recorded; none otherwise.
    std::shared_ptr<KeyHold> keysHeld() const { return _keysHeld; }

signals:
    /// The sale was recorded.
    void recorded(const SavedSale& sale);

protected:
    void retranslate() override;
    void showEvent(QShowEvent* event) override;
    /// Takes away text that names no customer when the keyboard leaves the field.
    void leaveCustomer(QWidget* old, QWidget* now);

private:
    struct Figures {
        SaleTotals totals;
        std::int64_t tradeInKobo = 0;
        std::int64_t toPay = 0;
        std::vector<PaymentPart> parts;
    };
    /// The figures as typed; none while a field is unreadable or a sum does not fit.
    std::optional<Figures> figures() const;
    VatRule vat() const;
    void write(PaymentMethod method, std::int64_t kobo);
    void retotal(std::optional<std::int64_t> previous);
    void only(PaymentMethod method);
    void changeVat(std::function<void()> apply);
    void show();
    void setErrorText(const QString& text);
    bool checkFields();
    /// The customer the customer field names, if any.
    void pickCustomer();
    QCoro::Task<> addTradeIn();
    QCoro::Task<bool> approve(const Figures& f);
    QCoro::Task<> confirm();
    QCoro::Task<> askRate();

    std::vector<CartLine> _cart;
    DiscountCheck _discountOk;
    QMap<PaymentMethod, MoneyField*> _methods;
    MoneyField* _fee;
    TextField* _feeNote;
    MoneyField* _discount;
    TextField* _discountReason;
    ExpandableCard* _discountCard;
    QComboBox* _customers;
    QWidget* _customerRow;
    std::vector<Customer> _customerRows;
    std::optional<QString> _customerId;
    std::vector<TradeIn> _tradeIns;
    QVBoxLayout* _tradeInRows;
    bool _vatOn = false;
    std::int64_t _vatBp = 750;
    bool _vatInclusive = false;
    std::int64_t _lastToPay = 0;
    bool _saving = false;
    std::shared_ptr<KeyHold> _keysHeld;
    bool _confirming = false;
    bool _focusedOnce = false;

    QLabel* _toPayLabel;
    MoneyText* _toPay;
    KV* _itemsRow;
    KV* _vatRow;
    KV* _feeRow;
    KV* _paidRow;
    KV* _changeRow;
    QCheckBox* _vatSwitch;
    QPushButton* _rateButton;
    QList<QPushButton*> _feeChips;
    QList<QPushButton*> _allChips;
    QPushButton* _addTradeIn;
    InfoBanner* _error;
    InfoBanner* _tooLarge;
    QString _errorKey;
    QPushButton* _approve;
};

/// A recorded sale with the trade-ins taken in part payment.
struct PaidSale {
    SavedSale saved;
    std::vector<TradeIn> tradeIns;
    /// The keys typed since the cashier said the money was received, held
    /// until whoever takes the sale releases them (once the next page shows);
    /// copies of the sale share the one hold.
    std::shared_ptr<KeyHold> keysHeld;
};

/// Opens the payment sheet over `context`'s window for `cart` and gives the
/// recorded sale, or none when the sheet was dismissed.
QFuture<std::optional<PaidSale>> openPaySheet(QWidget* context, ProviderContainer& container,
                                              const std::vector<CartLine>& cart, DiscountCheck discountOk);

}  // namespace tavo
