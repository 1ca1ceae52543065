// Entering a delivery: find items by name or barcode, one line per item with
// its quantity, unit and cost (serials for items sold by serial), the
// supplier and whether it was bought on credit; saved all at once.
#pragma once

#include "data/items_types.h"
#include "ui/kit/bar_page.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/loader.h"
#include "ui/stock/stock_inputs.h"

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tavo {

class BusyBar;
class DropDown;
class EmptyState;
class SwitchRow;

class ReceiveScreen : public BarPage {
    Q_OBJECT
public:
    explicit ReceiveScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~ReceiveScreen() override;

    const std::vector<ReceiveDraft>& lines() const { return _lines; }
    const std::vector<ItemView>& results() const { return _results; }
    bool suppliersLoaded() const { return _suppliersLoaded; }
    bool searching() const { return _loader->busy(); }

protected:
    void retranslate() override;
    /// The lines of the delivery, while no save runs.
    std::optional<LeaveQuestion> workToLose() override;

private:
    void fillSuppliers();
    void showResults();
    /// Gives the search the keyboard, unless a question shows over the page.
    void focusSearch();
    /// Puts the keyboard in a line's serial field.
    void focusSerialField(int line);
    void addLine(const ItemView& item);
    /// A code scanned on the page: looked up whole in the search, and its item
    /// added; the keys after it wait until then.
    void takeCode(const QString& code);
    /// Shows the lines again; the keyboard goes to the field `focusName` of
    /// line `focusLine`, holding `focusText` when one is given.
    void rebuildLines(int focusLine = -1, const char* focusName = nullptr, const QString& focusText = {});
    QWidget* lineCard(int index);
    void addSerialsFromField(int index, const QString& text);
    /// Takes one entry of the line's serials away (the first with that text).
    void dropSerial(int index, const QString& serial);
    void save();

    QLineEdit* _search;
    BusyBar* _busy;
    QWidget* _resultsCard;
    QVBoxLayout* _resultsLayout;
    QVBoxLayout* _linesLayout;
    QWidget* _footer;
    QLabel* _supplierLabel;
    DropDown* _supplier;
    SwitchRow* _onCredit;
    QPushButton* _save;
    EmptyState* _hint;

    std::vector<ReceiveDraft> _lines;
    std::vector<ItemView> _results;
    std::vector<Supplier> _suppliers;
    std::optional<QString> _supplierId;
    bool _suppliersLoaded = false;
    bool _saving = false;
    bool _addWhenLoaded = false;
    int _lastAdded = -1;  // the line added last, while it is there: a phone's scan in the search goes to it
    std::unique_ptr<KeyHold> _codeHold;  // while a scanned code finds its item
    std::unique_ptr<LatestLoader<QString, std::shared_ptr<std::vector<ItemView>>>> _loader;
};

}  // namespace tavo
