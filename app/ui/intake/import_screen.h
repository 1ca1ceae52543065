// The import page: an item list from a CSV, text or PDF file becomes new items
// in one step. The file is read and checked off the UI thread; the owner
// corrects the guessed column fields, sees the good rows and every failed row,
// and imports the good rows with a running count. The item-list template is
// shared from the program's private temporary folder.
#pragma once

#include "domain/intake/csv_import.h"
#include "ui/kit/bar_page.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QCheckBox>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace tavo {

class BusyBar;
class DropDown;
class InfoBanner;
class SectionTitle;
class ImportFailuresModel;

/// The largest item-list file the page reads; a larger one is refused before it
/// is read. (The most rows and columns, kMaxImportRows and kMaxImportColumns,
/// are counted while the file is parsed.)
inline constexpr qint64 kMaxImportFileBytes = 32LL * 1024 * 1024;

/// Reads the file at `path` with readImportBytes: a name ending in ".pdf" (any
/// case) through the PDF reader, anything else as CSV text. Its error keys
/// besides readImportBytes' are "import_file_too_big" and
/// "import_file_unreadable". `heldCodes` are the barcodes the shop's items
/// hold (checkImport). Safe to run off the UI thread.
ImportFile readImportFile(const QString& path, const QSet<QString>& heldCodes = {},
                          const QSet<QString>& heldNames = {});

/// The bytes of "tavo-items-template.csv".
QByteArray itemListTemplate();

class ImportScreen : public BarPage {
    Q_OBJECT
public:
    explicit ImportScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~ImportScreen() override;

protected:
    void retranslate() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> pick();
    QCoro::Task<> shareTemplate();
    QCoro::Task<> runImport();
    void load(ImportFile file, QSet<QString> heldCodes, QSet<QString> heldNames);
    void recheck();
    void rebuildColumns();
    void placeColumns();
    void showMarks();
    void showCheck();
    void showImportButton();
    void showProgress();

    // state
    std::optional<ImportTable> _table;
    QList<ImportField> _mapping;
    QChar _separator = u',';
    DecimalMarkGuess _marks;
    bool _markChosen = false;  ///< the shopkeeper chose how the numbers read
    std::optional<ImportCheck> _check;
    QSet<QString> _heldCodes;    ///< the barcodes of the shop's items when the file was picked
    QSet<QString> _heldNames;    ///< their names, folded (foldCase)
    bool _addHeldNames = false;  ///< rows whose names the shop has are added anyway
    bool _busy = false;
    bool _reading = false;
    std::optional<int> _imported;
    std::optional<QString> _failure;  ///< the text of the last failed import
    std::shared_ptr<std::atomic<int>> _progress;
    int _progressTotal = 0;

    // widgets
    BusyBar* _busyBar;
    InfoBanner* _how;
    QPushButton* _templateButton;
    QPushButton* _pickButton;
    QWidget* _loaded;
    SectionTitle* _matchTitle;
    QLabel* _matchHint;
    QLabel* _skippedAbove;  ///< the lines left out above the column names
    QWidget* _columns;
    QGridLayout* _columnsLayout;
    QList<QWidget*> _columnLines;  ///< one per column of the file: its heading and its choice
    QWidget* _marksLine;
    QLabel* _marksLabel;
    DropDown* _marksDrop;
    QLabel* _marksExamples;
    SectionTitle* _previewTitle;
    QWidget* _preview;
    QVBoxLayout* _previewLayout;
    SectionTitle* _failedTitle;
    QListView* _failedList;
    ImportFailuresModel* _failuresModel;
    QCheckBox* _addHeldBox;
    QPushButton* _importButton;
    QProgressBar* _progressBar;
    QLabel* _progressText;
    InfoBanner* _errorBanner;
    InfoBanner* _doneBanner;
    QTimer* _poll;
};

/// The home destinations' factory of the "import" row.
QWidget* makeImportScreen(ProviderContainer& container, const QVariant& arg);

}  // namespace tavo
