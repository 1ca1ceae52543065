// Money paid out of the till for running costs: a category chip, the amount
// and an optional note, saved as a cash expense in the user's open shift; and
// the expenses of the last 30 days, newest first.
#pragma once

#include "data/tavo_db.h"
#include "ui/kit/bar_page.h"

#include <QCoro/QCoroTask>

#include <vector>

class QPushButton;
class QStackedWidget;
class QLabel;

namespace tavo {

class CardListView;
class InfoBanner;
class ChoiceChips;
class MoneyField;
class SectionTitle;
class TextField;

/// The categories in the order of the chips; each is stored as this word and
/// shown through the key "exp_" + the word.
const QStringList& expenseCategories();
/// The shown name of a stored category word: the text of "exp_" + the word,
/// or the word itself when the files have no such key.
QString expenseCategoryLabel(const Tr& tr, const QString& word);

/// The live expenses from local midnight 30 calendar days back, newest first;
/// loaded again (with a fresh start) after every Tick.bump.
extern const FutureProvider<std::vector<Expense>> recentExpensesProvider;

/// The start of the expenses list: local midnight of the day 30 calendar days
/// before the day of `nowMs`.
std::int64_t expensesWindowStart(std::int64_t nowMs);

class ExpensesScreen : public BarPage {
    Q_OBJECT
public:
    /// With `fixId`, the expense a figure that needs a fix leads to: named in
    /// a banner with its Fix (the owner's; anyone else is told who can mend it),
    /// and chosen on the list, while it needs one. A row of the list that needs
    /// a fix, chosen, is named so too.
    explicit ExpensesScreen(ProviderContainer& container, QString fixId = {}, QWidget* parent = nullptr);

    ChoiceChips* categories() const { return _chips; }
    MoneyField* amount() const { return _amount; }
    TextField* note() const { return _note; }
    QPushButton* saveButton() const { return _save; }
    CardListView* list() const { return _list; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void retranslate() override;
    void refresh() override;
    /// The amount or note typed and not saved.
    std::optional<LeaveQuestion> workToLose() override;

private:
    QCoro::Task<> save();
    /// Asks, then takes out the expense to fix.
    void mend();
    /// A row of the list that needs a fix becomes the one named with its Fix.
    void choose(int row);

    QStackedWidget* _body;
    QLabel* _deniedText;
    ChoiceChips* _chips;
    MoneyField* _amount;
    TextField* _note;
    QPushButton* _save;
    SectionTitle* _listTitle;
    CardListView* _list;
    QString _fixId;
    std::vector<Expense> _shown;  ///< the expenses listed, in the list's order
    InfoBanner* _fix;
    bool _justSaved = false;  ///< the last Enter saved, and nothing was typed since
};

}  // namespace tavo
