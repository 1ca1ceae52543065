// Stock transfers between the shop's locations: the list with the arrival
// confirmation at the destination, and the page that sends stock from here.
#pragma once

#include "data/grow_repo.h"
#include "data/items_types.h"
#include "ui/kit/bar_page.h"
#include "ui/stock/stock_inputs.h"

#include <QStringList>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tavo {

class DropDown;
class KeyHold;

/// The transfers (newest first), the locations (in creation order), the
/// current location, and what each transfer holds.
struct TransfersData {
    std::vector<Transfer> transfers;
    std::vector<Location> locations;
    QString here;
    QHash<QString, std::vector<TransferItem>> contents;
    bool operator==(const TransfersData&) const = default;
};
extern const FutureProvider<TransfersData> transfersProvider;

class TransfersScreen : public BarPage {
    Q_OBJECT
public:
    /// `show`: a transfer to bring into sight (another page's way to it).
    explicit TransfersScreen(ProviderContainer& container, QWidget* parent = nullptr, QString show = {});

protected:
    void retranslate() override;
    void refresh() override;

private:
    void confirmArrival(const Transfer& transfer);
    std::optional<TransfersData> _shown;
    QString _show;
};

class SendScreen : public BarPage {
    Q_OBJECT
public:
    /// `locations`: the live locations; empty loads them.
    SendScreen(ProviderContainer& container, std::vector<Location> locations, QWidget* parent = nullptr);
    ~SendScreen() override;
    const std::vector<SendDraft>& lines() const { return _lines; }
    bool itemsLoaded() const { return _itemsLoaded; }
    /// Adds a line for the item as choosing it in the item field does (the unit picked first).
    void chooseItem(const ItemView& item);

protected:
    void retranslate() override;
    /// The lines to send, while no send runs.
    std::optional<LeaveQuestion> workToLose() override;

private:
    void setLocations(std::vector<Location> locations);
    /// Adds a line for the item, its unit picked first; a scanned one leaves
    /// the keyboard in the item field for the next code. An item sold by serial
    /// has one line, with its units for sale here to pick from; `unitId` (a
    /// scanned serial) is picked on it.
    void addItem(const ItemView& item, bool scanned, std::optional<QString> unitId = std::nullopt);
    /// Picks the unit on the line of its item (from a scan or a chip).
    void pickSerial(std::size_t line, const QString& unitId, bool picked);
    /// The scanned code is done: the next one runs.
    void codeDone(bool scanned);
    /// A code scanned on the page: its item is added, after the codes before it.
    void takeCode(const QString& code);
    /// Return in the item field on text that names no item: the serials it
    /// holds pick their units, as scanned ones do, or the page says why not.
    void takeTypedSerials(const QString& text);
    void nextCode();
    void rebuildLines();
    void updateSend();
    void send();

    std::vector<Location> _locations;
    std::vector<ItemView> _items;
    std::vector<SendDraft> _lines;
    std::optional<QString> _destination;
    bool _itemsLoaded = false;
    bool _sending = false;
    /// A code waiting for its item: scanned, or a serial typed with Return
    /// (`unsure`: not a whole serial as written, looked for as it stands).
    struct PendingCode {
        QString code;
        bool typed = false;
        bool unsure = false;
    };
    std::vector<PendingCode> _codes;  // scanned or typed, waiting for their items
    bool _codeRunning = false;
    std::unique_ptr<KeyHold> _codeHold;  // the keys after a code wait for its item

    QLabel* _toLabel;
    DropDown* _to;
    QLineEdit* _itemField;
    QVBoxLayout* _linesLayout;
    QPushButton* _send;
};

}  // namespace tavo
