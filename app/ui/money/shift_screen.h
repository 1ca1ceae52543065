// The cashier's cash drawer: open a shift with the cash counted in, see what
// the drawer should hold while it is open, and close it with the cash counted
// out; the page then says whether the cash was correct, short or over.
// The page loads again after every change of the store (Tick): a Fix made on
// the page a lead opened shows here at once.
#pragma once

#include "data/tavo_db.h"
#include "domain/report.h"
#include "domain/shift.h"
#include "ui/kit/bar_page.h"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tavo {

class InfoBanner;
class KV;
class MoneyField;
class MoneyText;

class ShiftScreen : public BarPage {
    Q_OBJECT
public:
    explicit ShiftScreen(ProviderContainer& container, QWidget* parent = nullptr);

    const std::optional<Shift>& shift() const { return _shift; }
    const std::optional<ShiftCash>& cash() const { return _cash; }
    const std::optional<std::int64_t>& lastResult() const { return _result; }
    /// True once the first load has finished.
    bool loaded() const { return _loaded; }
    InfoBanner* resultBanner() const { return _banner; }
    MoneyField* openingField() const { return _opening; }
    MoneyField* countedField() const { return _counted; }
    MoneyText* expected() const { return _expected; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void retranslate() override;
    /// A change elsewhere (a Fix on the page a lead opened) loads the drawer again.
    void refresh() override;
    /// The cash typed in the form shown, while its action is not running.
    std::optional<LeaveQuestion> workToLose() override;

private:
    void load();
    void show();
    QCoro::Task<> openShift();
    QCoro::Task<> closeShift();
    /// The owner's Fix of a held payment the banner names, after asking.
    QCoro::Task<> mendPayment(FixLead lead);
    /// Shows the refusal of a shift that changed under the page and loads again.
    void changedElsewhere(const char* key);

    InfoBanner* _banner;
    class FixLeadBanner* _fixLead;  ///< names the row behind a held drawer, and opens or mends it
    QStackedWidget* _forms;
    QLabel* _hint;
    MoneyField* _opening;
    QPushButton* _open;
    KV* _rows[5];
    MoneyText* _amounts[5];
    KV* _expectedRow;
    MoneyText* _expected;
    MoneyField* _counted;
    QPushButton* _close;

    std::optional<Shift> _shift;
    std::optional<ShiftCash> _cash;
    FixLeads _leads;  ///< the rows behind a held drawer
    std::optional<std::int64_t> _result;
    bool _loaded = false;
};

}  // namespace tavo
