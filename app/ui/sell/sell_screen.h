// The sell page at the counter: the item list with its search field (also the
// scanner's field), the cart with its rows and edits, and "pay".
//
// Codes submitted from the search field (typed or scanned, digits then Enter)
// are queued and handled one at a time in order; the field is empty and ready
// for the next code at once, so no keystroke is lost or joined to a code.
#pragma once

#include "data/items_types.h"
#include "domain/sale_calc.h"
#include "ui/kit/bar_page.h"
#include "ui/kit/key_stream.h"
#include "ui/sell/sell_cart.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tavo {

class MoneyText;
class SellItemsModel;

class SellScreen : public BarPage {
    Q_OBJECT
public:
    explicit SellScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~SellScreen() override;

    const std::vector<CartLine>& cart() const { return _cart; }
    SellItemsModel* itemsModel() const { return _model; }
    /// True while items load or codes wait to be handled.
    bool isBusy() const;

    /// Whether the user may give `discountKobo` on `baseKobo`; tells the user
    /// ("discount_needs_owner") when not.
    bool discountOk(std::int64_t baseKobo, std::int64_t discountKobo);

signals:
    /// After every change of the cart.
    void cartChanged();
    /// After each load of the items, and after the rows of a sale's items are read again.
    void itemsLoaded();

protected:
    void retranslate() override;
    /// The cart's lines, while it has any.
    std::optional<LeaveQuestion> workToLose() override;
    bool endRunOnBack() override;
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadItems();
    /// Reads the items of these products again and updates their rows.
    void refreshItems(const QStringList& productIds);
    /// Counts `reading` as a load; once it ends, hands its items to `apply`
    /// (or says the list could not be read) and goes on with waiting codes.
    void applyItems(QFuture<std::vector<ItemView>> reading, std::function<void(std::vector<ItemView>&&)> apply);
    void submitCode();
    /// A code that came as a scan anywhere on the page or over it (not in the
    /// search field), or on the receipt of the sale just made.
    void takeScan(const QString& code);
    /// Queues a code and holds the keys until the codes are all in.
    void queueCode(const QString& code);
    /// Whether a question or sheet is open over the page.
    bool questionOpen() const;
    /// Goes on with waiting codes, unless they wait for the items or a question.
    void startCodes();
    QCoro::Task<> runCodes();
    QCoro::Task<> runCode(QString code);
    void startPay();
    QCoro::Task<bool> tapItem(ItemView item, std::optional<QString> serialId, std::optional<QString> variantId);
    void tapShown(int row);
    bool addLine(const ItemView& item, const UnitDef& unit, std::int64_t qtyMilli, const ProductVariant* variant,
                 const std::optional<QString>& serialId, const std::optional<QString>& serialLabel);
    void clearSearchIf(const QString& textWhenStarted);
    void focusSearch();

    void rebuildCart();
    QWidget* cartRow(int index);
    DiscountPolicy policy();
    void tellFit(DiscountFit fit);
    QCoro::Task<> editQty(int index);
    QCoro::Task<> editPrice(int index);
    QCoro::Task<> editDiscount(int index);
    void showMenu(int index, QWidget* anchor);
    QCoro::Task<> pay();
    QCoro::Task<> sayIt();
    void relayout();

    std::vector<CartLine> _cart;
    SellItemsModel* _model;
    QLineEdit* _search;
    QPushButton* _say;
    QListView* _list;
    QLabel* _noMatch;
    QLabel* _cartEmpty;
    QScrollArea* _cartScroll;
    QWidget* _cartRows;
    QVBoxLayout* _cartLayout;
    QLabel* _totalLabel;
    MoneyText* _total;
    QLabel* _vatLine;
    QPushButton* _pay;
    QAbstractButton* _calc;
    QBoxLayout* _panels;
    QWidget* _itemsPanel;
    QWidget* _cartPanel;

    QStringList _codes;
    std::unique_ptr<KeyHold> _codeHold;  // while codes wait to be handled
    QPointer<QWidget> _receipt;          // the receipt of the last sale, while it shows
    bool _runningCodes = false;
    // The runs of a typed sale's serial or sizes-and-colours item: which run
    // it is ("2 of 5", shown in the choices' titles; empty between runs), and
    // whether a back request (the arrow, Escape, Alt+Left) asked to end them.
    QString _run;
    bool _endRuns = false;
    bool _payWaiting = false;
    int _loads = 0;
    int _taps = 0;
    bool _paying = false;
};

/// The sell page, for the home destinations table.
QWidget* makeSellScreen(ProviderContainer& container, const QVariant& arg);

}  // namespace tavo
