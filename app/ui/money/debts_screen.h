// Who owes the shop and whom the shop owes: two tabs (customers, suppliers)
// with the total owed, a card per party in the order of DebtsRepo::balances
// with everyone, an add button for a new customer or supplier with an
// opening balance, and per party an actions sheet: a further debt, a payment
// and, for customers, a WhatsApp reminder and the statement.
#pragma once

#include "data/grow_repo.h"
#include "domain/report.h"
#include "ui/kit/bar_page.h"
#include "ui/reports/documents.h"  // statementFileName

#include <QString>

#include <vector>

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace tavo {

class CardListView;
class FixLeadBanner;
class FloatingButton;
class InfoBanner;
class MoneyText;
class TabPane;

/// The balances of one party type ("customer" or "supplier"), everyone
/// included; loaded again after every Tick.bump.
extern const Family<FutureProvider<std::vector<PartyBalance>>, QString> debtBalancesProvider;

/// The number for a WhatsApp chat from a phone as typed: every character that
/// is not a digit dropped, then a first "0" replaced by "234" (only the first).
QString reminderNumber(const QString& phone);

/// One tab: the total, the banner when nobody owes, and the cards.
class PartyList : public Page {
    Q_OBJECT
public:
    PartyList(ProviderContainer& container, QString partyType, QWidget* parent = nullptr);
    const QString& partyType() const { return _type; }
    CardListView* list() const { return _list; }
    MoneyText* total() const { return _total; }
    InfoBanner* banner() const { return _banner; }
    FixLeadBanner* fixLead() const { return _fix; }
    /// The parties shown, in order.
    const std::vector<PartyBalance>& parties() const { return _parties; }

signals:
    void partyChosen(const PartyBalance& party);

protected:
    void retranslate() override;
    void refresh() override;

private:
    QString _type;
    QLabel* _totalLabel;
    MoneyText* _total;
    InfoBanner* _banner;
    FixLeadBanner* _fix;
    CardListView* _list;
    std::vector<PartyBalance> _parties;
};

class DebtsScreen : public BarPage {
    Q_OBJECT
public:
    /// `initialTab`: 0 customers, 1 suppliers.
    DebtsScreen(ProviderContainer& container, int initialTab = 0, QWidget* parent = nullptr);

    TabPane* tabs() const { return _tabs; }
    PartyList* customers() const { return _customers; }
    PartyList* suppliers() const { return _suppliers; }
    FloatingButton* addButton() const { return _add; }

    /// The add-customer or add-supplier dialog and its saving.
    void addParty(const QString& partyType);
    /// The actions sheet of one party.
    void openActions(const QString& partyType, const PartyBalance& party);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void retranslate() override;
    void refresh() override;

private:
    void addDebt(const QString& partyType, const PartyBalance& party);
    void recordPayment(const QString& partyType, const PartyBalance& party);
    /// Takes out a debt entry past its bound, after asking (the owner's Fix).
    void mendEntry(const FixLead& lead);
    /// True when the party's balance is a figure; else says it needs a fix first.
    bool balanceHolds(const PartyBalance& party);
    void sendReminder(const PartyBalance& party, const QString& businessName);
    void shareStatement(const PartyBalance& party, const QString& businessName);
    /// The statement as a PDF file through the share sheet; `row` waits meanwhile.
    void shareStatementPdf(const PartyBalance& party, const QString& businessName, QAbstractButton* row);

    QStackedWidget* _body;
    QWidget* _denied;
    QLabel* _deniedText;
    TabPane* _tabs;
    PartyList* _customers;
    PartyList* _suppliers;
    FloatingButton* _add;
};

}  // namespace tavo
