// The page on which the owner adds one new item: how it is sold (count,
// sizes and colours, measure, pack or serial) and then the fields of that
// type. The state lives in ItemFormState; saving builds an ItemInput from it
// (buildItemInput) and stores it with ItemsRepo::addItem.
#pragma once

#include <QSet>

#include "ui/kit/bar_page.h"
#include "ui/stock/item_form_state.h"

#include <QPointer>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tavo {

class DropDown;
class MoneyField;
class QtyField;
class TextField;

class ItemFormScreen : public BarPage {
    Q_OBJECT
public:
    explicit ItemFormScreen(ProviderContainer& container, QWidget* parent = nullptr);

    const ItemFormState& state() const { return _s; }
    /// Whether the start-up load has finished (tests wait for it).
    bool loaded() const { return _loaded; }
    const std::vector<MeasureType>& allowed() const { return _allowed; }

protected:
    void retranslate() override;
    /// Typed values, while no save runs ("keep editing" is the safe answer).
    std::optional<LeaveQuestion> workToLose() override;

private:
    void startUp();
    void setType(MeasureType type);
    void showType();
    void updateLabels();
    void rebuildGrid();
    void rebuildSerials();
    void rebuildBaseChoices();
    void addUnitRow();
    void save();
    void showBarcodeHeld();

    ItemFormState _s;
    QSet<QString> _heldCodes;  ///< the barcodes the shop's items hold
    std::vector<MeasureType> _allowed{MeasureType::count};
    QStringList _suggested;
    bool _typePicked = false;
    bool _loaded = false;
    bool _busy = false;

    QLabel* _heading;
    std::vector<QPushButton*> _typeChips;
    TextField* _name;
    TextField* _category;
    TextField* _barcode;
    QLabel* _barcodeHeld;  ///< a note, not an error: one code may name several items
    QWidget* _pricesRow;
    MoneyField* _cost;
    MoneyField* _sell;
    QWidget* _qtyRow;
    QtyField* _qty;
    QtyField* _low;
    // variant
    QWidget* _variantBox;
    TextField* _sizes;
    TextField* _colours;
    QLabel* _gridTitle;
    QWidget* _grid;
    QGridLayout* _gridLayout;
    // measure
    QWidget* _measureBox;
    QWidget* _unitsBox;
    QLabel* _baseLabel;
    DropDown* _base;
    TextField* _custom;
    QLabel* _otherUnits;
    QLabel* _otherHint;
    QVBoxLayout* _unitRows;
    QPushButton* _addUnit;
    struct UnitRowWidgets {
        TextField* name;
        QtyField* factor;
        MoneyField* price;
    };
    std::vector<UnitRowWidgets> _unitWidgets;
    // pack
    QWidget* _packBox;
    QLabel* _packTypeLabel;
    DropDown* _packType;
    QtyField* _packSize;
    MoneyField* _packCost;
    MoneyField* _packPrice;
    QtyField* _packs;
    // serial
    QWidget* _serialBox;
    TextField* _serialEntry;
    QString _mending;  // the text an entry's Edit put back in the entry: a scan is its mend
    QLabel* _serialCount;
    QVBoxLayout* _serialList;

    QPushButton* _save = nullptr;
};

}  // namespace tavo
