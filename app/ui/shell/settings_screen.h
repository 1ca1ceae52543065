// The owner's settings: the business name and phone, this device's language,
// the selling rules (negative stock, the largest staff discount), VAT, and the
// location this device works at, with new locations. Shop-wide options are
// written to the business row one change at a time; a change that fails shows
// an error and the page goes back to the stored values.
#pragma once

#include "data/ctx.h"
#include "ui/kit/bar_page.h"

#include <QFuture>
#include <QList>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace tavo {

class DropDown;
class ListRow;
class SwitchRow;

/// The live locations, oldest first; made again after every Tick.bump.
extern const FutureProvider<std::vector<Location>> locationsProvider;

/// Asks for one line of text in a modal dialog titled `title`, starting with
/// `start`: "Save" gives the text as typed, "Cancel" or closing gives none.
/// `number` asks for a number (a numeric keyboard with a decimal point).
/// With `problem`, text it finds a problem with keeps the dialog open with the
/// message under the field ("dialogProblem").
QFuture<std::optional<QString>> askText(QWidget* parent, const Tr& tr, const QString& title, const QString& start,
                                        bool number = false, std::function<QString(const QString&)> problem = {});

class SettingsScreen : public BarPage {
    Q_OBJECT
public:
    explicit SettingsScreen(ProviderContainer& container, QWidget* parent = nullptr);

protected:
    void retranslate() override;
    void refresh() override;

private:
    /// Writes `changes`; with `stored`, nothing is written when the stored business already
    /// holds them (the page's copy may not have caught up with the last save yet).
    void save(const BusinessesCompanion& changes, std::function<bool(const Business&)> stored = {});
    void editName();
    void editPhone();
    void editDiscount();
    void editVatRate();
    void chooseLocation(const QString& id);
    void addLocation();
    void showLocations(const std::vector<Location>& locations);

    QStackedWidget* _pages;
    ListRow* _name;
    ListRow* _phone;
    QLabel* _languageTitle;
    DropDown* _language;
    SwitchRow* _negativeStock;
    ListRow* _discount;
    QLabel* _discountValue;
    SwitchRow* _vatOn;
    ListRow* _vatRate;
    QLabel* _vatRateValue;
    ListRow* _vatInclusive;
    ListRow* _vatExclusive;
    QVBoxLayout* _locationRows;
    QList<ListRow*> _locations;
    ListRow* _addLocation;
    QLabel* _sellingTitle;
    QLabel* _vatTitle;
    QLabel* _locationsTitle;
    QLabel* _footer;
    std::optional<Business> _business;
};

}  // namespace tavo
