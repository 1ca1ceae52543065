// Serial numbers: search a unit by the end of its serial or IMEI and see its
// whole story; and the phone count, which marks the phones of this location
// that were not scanned as missing and the missing ones scanned as back.
#pragma once

#include "data/items_types.h"
#include "ui/kit/bar_page.h"
#include "ui/kit/loader.h"

#include <QSet>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tavo {

class BusyBar;
class InfoBanner;
class TextField;

/// "5/3/2025": the local date of epoch milliseconds.
QString dateText(std::int64_t ms);

class ImeiSearchScreen : public BarPage {
    Q_OBJECT
public:
    /// Opens on `serial` when one is given: that unit's story (a refused
    /// serial's existing unit).
    explicit ImeiSearchScreen(ProviderContainer& container, QWidget* parent = nullptr, const QString& serial = {});
    ~ImeiSearchScreen() override;
    int shownCount() const { return static_cast<int>(_results.size()); }

protected:
    void retranslate() override;

private:
    void show(const std::vector<UnitHistory>& results);

    TextField* _field;
    BusyBar* _busy;
    QVBoxLayout* _list;
    std::vector<UnitHistory> _results;
    std::unique_ptr<LatestLoader<QString, std::shared_ptr<std::vector<UnitHistory>>>> _loader;
};

class SerialCountScreen : public BarPage {
    Q_OBJECT
public:
    explicit SerialCountScreen(ProviderContainer& container, QWidget* parent = nullptr);
    const QStringList& counted() const { return _counted; }
    /// Entries that are not whole serials as written, until kept or mended.
    const QStringList& unsure() const { return _unsure; }
    bool finished() const { return _result.has_value(); }

protected:
    void retranslate() override;
    /// The serials counted (or typed in the field), until the count is finished.
    std::optional<LeaveQuestion> workToLose() override;

private:
    void add(const QString& text);
    /// Counts the serials of `text` (typed or scanned).
    void count(const QString& text);
    void finish();
    void showResult(const std::vector<SerialItem>& missing);
    /// The notes of the unsure entries, each to keep or mend.
    void showUnsure();

    QStringList _counted;
    QStringList _unsure;
    QString _mending;          ///< the text an entry's Edit put back in the field: a scan is its mend
    QStringList _unsureShown;  ///< the texts of the notes shown
    QSet<QString> _known;      ///< serials in the store, so a known one with spaces stays whole
    std::optional<std::vector<SerialItem>> _result;
    QWidget* _counting;
    InfoBanner* _hint;
    TextField* _field;
    QLabel* _count;
    QVBoxLayout* _unsureLayout;
    QPushButton* _finish;
    QWidget* _done;
    QVBoxLayout* _doneLayout;
};

}  // namespace tavo
